"""Two users on two channels at once: each sees only their own screen and
their own character's figures, though the Glimmerwell works on one shared
copy of a player record at a time."""

import harness
import flows as f
from harness import check

USERS = [("Corwen", "first-pass", "Maelis"), ("Dunstan", "second-pass", "Brannoc")]


def enter(s):
    check(f.enter_well(s) == "admitted", "%s was not admitted" % s.name)


def trade_weapon(s, start):
    """Answers the weapon offer the menu has just made; returns the weapon
    the player now carries."""
    offered = s.expect(f.WEAPON_OFFER).group("offered")
    check(s.expect(f.WEAPON_PROMPT).group("current") == start["weapon_name"],
          "%s was offered a trade for someone else's weapon" % s.name)
    return offered


def scenario(ctx):
    host = ctx.start_host(channels=2)
    a, b = (ctx.connect(host, userid) for userid, _, _ in USERS)
    # Both connections stay open from here to the end.
    for s, (userid, password, _) in zip((a, b), USERS):
        f.sign_up(s, userid, password)
    starts = [f.create_character(s, hero) for s, (_, _, hero) in zip((a, b), USERS)]
    enter(a)
    enter(b)

    # Both at the ledge at once; A pays, then B pays, then both wish.
    for s in (a, b):
        s.key("m")
        s.expect(f.LEDGE_PROMPT)
    for s in (a, b):
        s.key("v")
        s.expect(f.WISH_PROMPT)
    for s in (a, b):
        s.key("s")
        f.outcome(s, [f.WISH_OUTCOMES["s"], f.WISH_REFUSED])
        s.expect(f.WELL_PROMPT)

    # Both weapon offers open before either is answered: each answer must
    # trade the answering player's own weapon.
    a.key("c")
    offered_a = trade_weapon(a, starts[0])
    b.key("c")
    offered_b = trade_weapon(b, starts[1])
    b.key("y")
    b.expect(f.WEAPON_TRADED)
    b.expect(f.WELL_PROMPT)
    a.key("y")
    a.expect(f.WEAPON_TRADED)
    a.expect(f.WELL_PROMPT)

    records = ctx.players(host)
    for s, start, offered, (_, _, hero) in zip((a, b), starts, (offered_a, offered_b), USERS):
        s.key("r")
        s.expect(f.HANDED_BACK)
        figures = f.town_figures(s)
        check(figures["name"] == hero, "%s's town shows %r" % (s.name, figures["name"]))
        f.check_figures_match(figures, f.record_named(records, hero))
        check(figures["gold"] == start["gold"] - 100, "%s paid %d" % (s.name, start["gold"] - figures["gold"]))
        check(figures["weapon_name"] == offered, "%s carries %r, not the %r taken"
              % (s.name, figures["weapon_name"], offered))
    check(len(records["records"]) == 2, "the player file holds %d records" % len(records["records"]))

    # Neither screen ever showed the other's user-id or character.
    for s, (other_userid, _, other_hero) in ((a, USERS[1]), (b, USERS[0])):
        text = s.text()
        for word in (other_userid, other_hero):
            check(word not in text, "%s saw %r" % (s.name, word))


if __name__ == "__main__":
    harness.run(scenario)
