"""A new user signs up, creates a character, visits the Glimmerwell from
HALDRIM, takes every activity and both exchange offers, and comes back to
figures that the player file holds; the same day the user is turned away,
and after the midnight event admitted again."""

import harness
import flows as f
from harness import check

USERID = "Wanderer"
PASSWORD = "glimmer-42"
HERO = "Ysolde"


def second_visit(s):
    """The other actions of the pool and the falls, and leaving the ledge
    without an offering."""
    s.key("d")
    s.expect(f.POOL_PROMPT)
    s.key("g")
    f.outcome(s, f.POOL_OUTCOMES["g"])
    s.expect(f.WELL_PROMPT)

    s.key("m")
    s.expect(f.LEDGE_PROMPT)
    s.key("n")
    s.expect(f.WELL_MENU)
    s.expect(f.WELL_PROMPT)

    s.key("t")
    s.expect(f.FALLS_PROMPT)
    s.key("l")
    f.outcome(s, f.FALLS_OUTCOMES["l"])
    s.expect(f.WELL_PROMPT)


def back_in_town(ctx, host, s):
    """Leaves the Glimmerwell; the town's figures equal the player file's."""
    s.key("r")
    s.expect(f.HANDED_BACK)
    figures = f.town_figures(s)
    f.check_figures_match(figures, f.record_named(ctx.players(host), HERO))
    return figures


def scenario(ctx):
    host = ctx.start_host(channels=4)
    s = ctx.connect(host, USERID)
    f.sign_up(s, USERID, PASSWORD)
    start = f.create_character(s, HERO)
    check(start["name"] == HERO, "the town names the character %r" % start["name"])
    f.check_figures_match(start, f.record_named(ctx.players(host), HERO))

    check(f.enter_well(s) == "admitted", "a new character was not admitted")
    expected = f.every_activity(s, start)
    after = back_in_town(ctx, host, s)
    for k, v in expected.items():
        check(after[k] == v, "after the visit %s is %r, not %r" % (k, after[k], v))

    check(f.enter_well(s) == "turned away", "a second visit on the same day was admitted")
    s.expect(f.HANDED_BACK)
    check(f.town_figures(s) == after, "being turned away changed the figures")

    host.midnight()
    check(f.enter_well(s) == "admitted", "the midnight event did not open the Glimmerwell again")
    second_visit(s)
    back_in_town(ctx, host, s)

    s.key("q")
    s.expect(f.HOST_MENU)
    s.key("x")
    check(s.closed(), "the host kept the connection open after logging off")


if __name__ == "__main__":
    harness.run(scenario)
