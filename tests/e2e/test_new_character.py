"""A newcomer at HALDRIM's prompts over the real telnet client: Enter alone
at "Name:" asks again and, pressed again, goes back to the host's menu, so
does a lone q there and Q at the other two questions, and nothing is
written to the player file. Every
single-key answer shows where it was typed (M/F, the calling, the town's
list, the grotto's menu), as a telnet user expects."""

import re

import harness
import flows as f
from harness import check

USERID = "Newcomer"
PASSWORD = "first-steps"
HERO = "Brisa"
ASK_NAME = r"Q alone: back to the host\)\n\s*Name: "
BLANK_NAME = r"A name, if you please\.\"\n\s*\(Enter alone again: back to the host\)\n"
ASK_SEX = r"\(M\)ale or \(F\)emale\?\" \[Q back to the host\] "
ASK_CLASS = r"walk\?\" \[Q back to the host\]\n(?:.*\n){3}\s*Choose 1-3: "
LEFT = r"You leave the town behind for now\.\n(?:.*\n)*?" + f.HOST_MENU


def answer(s, prompt, key):
    """Presses key at prompt (not waited for yet); the key shows on the
    prompt's line, the answer begins on the next."""
    s.key(key)
    s.expect(prompt + re.escape(key) + r"\n")


def named(s):
    s.line(HERO)


WAYS_BACK = (
    ("Enter alone twice at the name", lambda s: (s.line(""), s.expect(BLANK_NAME + r"(?:.*\n)*?.*" + ASK_NAME), s.line(""))),
    ("q alone at the name", lambda s: s.line("q")),
    ("Q at M/F", lambda s: (named(s), answer(s, ASK_SEX, "Q"))),
    ("q at the calling", lambda s: (named(s), answer(s, ASK_SEX, "f"), answer(s, ASK_CLASS, "q"))),
)


def scenario(ctx):
    host = ctx.start_host(channels=2)
    s = ctx.connect(host, USERID)
    f.sign_up(s, USERID, PASSWORD)

    for what, way_back in WAYS_BACK:
        s.key("1")
        s.expect(ASK_NAME)
        way_back(s)
        s.expect(LEFT)
        check(ctx.players(host)["records"] == [], "%s wrote to the player file" % what)

    # The character made after all, every key echoed on its prompt's line.
    s.key("1")
    s.expect(ASK_NAME)
    named(s)
    answer(s, ASK_SEX, "m")
    answer(s, ASK_CLASS, "2")
    f.town_figures(s)
    s.key("7")
    s.expect(r"7\n\s*No road goes that way\.")
    answer(s, f.TOWN_PROMPT, "1")
    answer(s, f.WELL_PROMPT, "z")
    s.expect(f.UNKNOWN_KEY)
    answer(s, f.WELL_PROMPT, "r")
    s.expect(f.HANDED_BACK)
    f.town_figures(s)
    check("back to the board" not in s.text(), "a host's caller was told of a board")
    s.key("q")
    s.expect(r"q\n\s*" + LEFT)
    records = ctx.players(host)["records"]
    check([(r["name"], r["owner"]) for r in records] == [(HERO, USERID)],
          "the player file holds %r" % records)
    s.key("x")
    check(s.closed(), "the log-off did not close the connection")


if __name__ == "__main__":
    harness.run(scenario)
