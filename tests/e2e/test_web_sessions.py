"""Web sessions are channels of the same host as telnet's: one channel
count for both, a telnet user and a web user in the Glimmerwell at once
with each record right, and a browser that vanishes mid-visit freeing its
channel for the next caller. A session ends with a normal close that
gives the host's last words, and when the host stops with 1001 (going
away) and its shutdown text, so the page knows to try again."""

import harness
import flows as f
import web
from harness import check

TELNET_USER = ("Halvard", "telnet-pass", "Runa")
WEB_USER = ("Isolde", "browser-pass", "Tovi")
FULL = r"The host is full; please try again later\."


def drink(s):
    """The pool's first action; returns the outcome's index."""
    s.key("d")
    s.expect(f.POOL_PROMPT)
    s.key("d")
    i = f.outcome(s, f.POOL_OUTCOMES["d"])
    s.expect(f.WELL_PROMPT)
    return i


def scenario(ctx):
    host = ctx.start_host(channels=2)
    a = ctx.connect(host, "telnet")
    b = web.WebSession(host.web_port, "web")
    f.sign_up(a, TELNET_USER[0], TELNET_USER[1])
    f.sign_up(b, WEB_USER[0], WEB_USER[1])
    host.wait_console(r"channel \d+: web connection from 127\.0\.0\.1:\d+")
    host.wait_console(r"channel \d+: telnet connection from 127\.0\.0\.1:\d+")

    # Both channels are taken: the next caller of either kind is turned away.
    c = web.WebSession(host.web_port, "third, web")
    c.expect(FULL)
    check(c.closed(), "the web caller past the channel count was not closed")
    d = ctx.raw(host)
    while d.read_some():
        pass  # until the host closes (or goes quiet)
    check("The host is full; please try again later." in d.text(),
          "the telnet caller past the channel count saw %r" % d.text())

    # Both create characters and walk into the Glimmerwell; the web user's
    # name has a character the host's character set lacks, which is dropped.
    start_a = f.create_character(a, TELNET_USER[2])
    b.key("1")
    b.expect(r"Name: ")
    b.line("To\u20acvi")
    b.expect(r"\(M\)ale or \(F\)emale\?")
    b.key("f")
    b.expect(r"Choose 1-3: ")
    b.key("1")
    start_b = f.town_figures(b)
    check(start_b["name"] == WEB_USER[2], "the web user's character is named %r" % start_b["name"])
    for s in (a, b):
        check(f.enter_well(s) == "admitted", "%s was not admitted" % s.name)
    outcomes = [drink(s) for s in (a, b)]

    # Right-arrow at the grotto's menu is one key sequence, not three keys.
    b.send_bytes(b"\x1b[C")
    b.key("?")
    b.expect(f.WELL_MENU)
    b.expect(f.WELL_PROMPT)
    for text in ("The water does not answer to that key.", "offers you a weapon"):
        check(text not in b.text(), "an arrow key reached the menu as keys: %r" % text)

    records = ctx.players(host)
    for s, start, hero, i in ((a, start_a, TELNET_USER[2], outcomes[0]), (b, start_b, WEB_USER[2], outcomes[1])):
        record = f.record_named(records, hero)
        if i == 1:  # restored to full
            check(record["hit_points"] == record["hit_points_max"], "%s: %r" % (s.name, record))
        else:
            check(record["hit_points"] == start["hit_points"], "%s: the pool changed %r" % (s.name, record))
        check(record["gold"] == start["gold"], "%s: gold %d, not %d" % (s.name, record["gold"], start["gold"]))

    # The browser vanishes mid-visit: its channel goes back to the host,
    # and the telnet user plays on.
    since = host.mark()
    b.drop()
    host.wait_console(r"channel \d+: closed: the caller left", since)
    e = web.WebSession(host.web_port, "after the drop")
    e.expect(f.ASK_USERID)
    a.key("r")
    a.expect(f.HANDED_BACK)
    f.check_figures_match(f.town_figures(a), f.record_named(ctx.players(host), TELNET_USER[2]))
    a.key("q")
    a.expect(f.HOST_MENU)
    a.key("x")
    check(a.closed(), "the telnet user's log-off did not close the connection")
    e.line(WEB_USER[0])
    e.expect(f.ASK_PASSWORD)
    e.line(WEB_USER[1])
    e.expect(f.HOST_MENU)
    e.key("x")
    check(e.closed(), "the web user's log-off did not end the session")
    check(e.close_code == 1000, "the session ended with code %r, not a normal close" % e.close_code)
    check(e.close_reason == "Goodbye, %s." % WEB_USER[0], "the log-off's close says %r" % e.close_reason)

    g = web.WebSession(host.web_port, "at the shutdown")
    g.expect(f.ASK_USERID)
    host.stop()
    g.expect(r"The host is shutting down\.")
    check(g.closed(), "the session outlived the host")
    check((g.close_code, g.close_reason) == (1001, "The host is shutting down."),
          "the shutdown's close is %r %r" % (g.close_code, g.close_reason))


if __name__ == "__main__":
    harness.run(scenario)
