"""Arrow and function keys at the Glimmerwell's menus through the real
telnet client: their escape sequences are no keys, so Right-arrow (ESC [ C)
makes no weapon offer, F2 (ESC O Q) does not leave, Left-arrow at the
pool does not drink and in line input arrows insert nothing; the offer is still there afterwards and the record is
as it was. A lone ESC followed by a key after a pause leaves the key."""

import re
import time

import harness
import flows as f
from harness import check

USERID = "Arrowed"
PASSWORD = "cursor-keys-9"
HERO = "Tamsin"

RIGHT, LEFT, DOWN, F2, HOME = "\x1b[C", "\x1b[D", "\x1b[B", "\x1bOQ", "\x1b[1~"


def nothing_happened(s, since, what):
    """The screen since `since` shows none of the answers a leaked key
    would have drawn."""
    seen = s.text()[since:]
    for pattern in (f.WEAPON_OFFER, f.UNKNOWN_KEY, f.HANDED_BACK, f.POOL_OUTCOMES["d"][0],
                    f.POOL_OUTCOMES["d"][1]):
        check(not re.search(pattern, seen), "%s drew %r:\n%s" % (what, pattern, seen))


def scenario(ctx):
    host = ctx.start_host(channels=4)
    s = ctx.connect(host, USERID)
    # In line input an arrow key neither inserts "[D" nor moves anything:
    # the user-id typed around it is the one the account gets.
    s.expect(f.ASK_USERID)
    s.line("new")
    s.expect(r"Choose a user-id .*?: ")
    s.key(["Arr", LEFT, "ow", HOME, "ed"])
    s.line("")
    s.expect(f.ASK_NEW_PASSWORD)
    s.line(PASSWORD)
    s.expect(f.ASK_AGAIN)
    s.line(PASSWORD)
    s.expect(f.HOST_MENU)
    host.wait_console(r"new account %s\n" % USERID)
    f.create_character(s, HERO)
    check(f.enter_well(s) == "admitted", "a new character was not admitted")
    before = f.record_named(ctx.players(host), HERO)

    since = s.pos
    for sequence in (RIGHT, F2, DOWN, HOME):
        s.key([sequence])  # one write, as a terminal sends it
    s.key("?")
    s.expect(f.WELL_MENU)
    s.expect(f.WELL_PROMPT)
    nothing_happened(s, since, "arrow and function keys at the menu")
    check(f.record_named(ctx.players(host), HERO) == before, "the arrow keys changed the record")

    s.key("d")
    s.expect(f.POOL_PROMPT)
    since = s.pos
    s.key([LEFT])
    s.key("?")
    s.expect(f.POOL_PROMPT)
    nothing_happened(s, since, "Left-arrow at the pool")
    s.key("n")
    s.expect(f.WELL_PROMPT)

    # A lone ESC and, after a pause, a key: the key counts.
    s.key(["\x1b"])
    time.sleep(0.3)
    s.key("?")
    s.expect(f.WELL_MENU)
    s.expect(f.WELL_PROMPT)

    s.key("c")
    i, _ = s.expect_any([f.WEAPON_OFFER, f.ALREADY_DONE])
    check(i == 0, "the weapon offer was used up before it was asked for")
    s.expect(f.WEAPON_PROMPT)
    s.key("n")
    s.expect(f.WELL_PROMPT)
    s.key("r")
    s.expect(f.HANDED_BACK)


if __name__ == "__main__":
    harness.run(scenario)
