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


def first_visit(s, start):
    """Every activity once, both exchanges accepted. Returns what the
    figures must show afterwards, as far as the outcomes decide them."""
    s.key("?")
    s.expect(f.WELL_MENU)
    s.expect(f.WELL_PROMPT)
    s.key("z")
    s.expect(f.UNKNOWN_KEY)
    s.expect(f.WELL_PROMPT)

    s.key("d")
    s.expect(r"The Deep Pool")
    s.expect(f.POOL_PROMPT)
    s.key("d")
    f.outcome(s, f.POOL_OUTCOMES["d"])
    s.expect(f.WELL_PROMPT)
    s.key("D")
    s.expect(f.ALREADY_DONE)
    s.expect(f.WELL_PROMPT)

    s.key("t")
    s.expect(r"The Tumbling Falls")
    s.expect(f.FALLS_PROMPT)
    s.key("f")
    if f.outcome(s, f.FALLS_OUTCOMES["f"]) == 2:
        s.expect(f.SPRITE_QUESTION)
        s.key("y")
        f.outcome(s, f.SPRITE_ANSWERS)
    s.expect(f.WELL_PROMPT)

    s.key("m")
    s.expect(r"The Wishing Ledge")
    s.expect(f.LEDGE_PROMPT)
    s.key("v")
    s.expect(r"Make your wish:")
    s.expect(f.WISH_PROMPT)
    s.key("g")
    granted = f.outcome(s, [f.WISH_OUTCOMES["g"], f.WISH_REFUSED]) == 0
    s.expect(f.WELL_PROMPT)

    s.key("c")
    weapon = s.expect(f.WEAPON_OFFER).group("offered")
    check(s.expect(f.WEAPON_PROMPT).group("current") == start["weapon_name"],
          "the weapon offer does not name the weapon the character carries")
    s.key("y")
    traded = s.expect(f.WEAPON_TRADED)
    check((traded.group("new"), traded.group("old")) == (weapon, start["weapon_name"]),
          "the weapon trade names %r for %r" % (traded.group("new"), traded.group("old")))
    s.expect(f.WELL_PROMPT)

    s.key("l")
    armour = s.expect(f.ARMOUR_OFFER).group("offered")
    check(s.expect(f.ARMOUR_PROMPT).group("current") == start["armour_name"],
          "the armour offer does not name the armour the character wears")
    s.key("y")
    traded = s.expect(f.ARMOUR_TRADED)
    check((traded.group("new"), traded.group("old")) == (armour, start["armour_name"]),
          "the armour trade names %r for %r" % (traded.group("new"), traded.group("old")))
    s.expect(f.WELL_PROMPT)

    return {"gold": start["gold"] - 100,
            "gems": start["gems"] + (10 if granted else 0),
            "weapon_name": weapon,
            "armour_name": armour}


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
    expected = first_visit(s, start)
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
