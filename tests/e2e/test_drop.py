"""A caller who drops the connection in the middle of a visit frees the
channel: the next user on it arrives cleanly, and the one who dropped can
log on again and finds what was paid before the drop written."""

import harness
import flows as f
from harness import check

FIRST = ("Fenwick", "dropped-1", "Oriel")
SECOND = ("Galen", "arrives-2", "Tamsin")


def scenario(ctx):
    host = ctx.start_host(channels=1)  # one channel: the next user must get the same one
    a = ctx.connect(host, "dropped")
    f.sign_up(a, FIRST[0], FIRST[1])
    start = f.create_character(a, FIRST[2])
    check(f.enter_well(a) == "admitted", "the first user was not admitted")
    a.key("m")
    a.expect(f.LEDGE_PROMPT)
    a.key("v")
    a.expect(f.WISH_PROMPT)  # paid, and waiting for a wish
    since = host.mark()
    a.drop()
    host.wait_console(r"closed: the caller left", since)

    b = ctx.connect(host, "next")
    f.sign_up(b, SECOND[0], SECOND[1])
    f.create_character(b, SECOND[2])
    check(f.enter_well(b) == "admitted", "the next user on the channel was not admitted")
    b.key("d")
    b.expect(f.POOL_PROMPT)
    b.key("d")
    f.outcome(b, f.POOL_OUTCOMES["d"])
    b.expect(f.WELL_PROMPT)
    b.key("r")
    b.expect(f.HANDED_BACK)
    figures = f.town_figures(b)
    check(figures["name"] == SECOND[2], "the next user's town shows %r" % figures["name"])
    f.check_figures_match(figures, f.record_named(ctx.players(host), SECOND[2]))
    b.key("q")
    b.expect(f.HOST_MENU)
    b.key("x")
    check(b.closed(), "logging off did not close the connection")
    for word in (FIRST[0], FIRST[2]):
        check(word not in b.text(), "the next user saw %r from the dropped visit" % word)

    a = ctx.connect(host, "back again")
    f.log_on(a, FIRST[0], FIRST[1])
    a.key("1")
    figures = f.town_figures(a)
    f.check_figures_match(figures, f.record_named(ctx.players(host), FIRST[2]))
    check(figures["gold"] == start["gold"] - 100, "the offering paid before the drop was not kept")
    check(f.enter_well(a) == "turned away", "the dropped visit was not counted for the day")


if __name__ == "__main__":
    harness.run(scenario)
