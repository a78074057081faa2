"""The ways a user walks through the host, as the end-to-end tests take
them: log-on and sign-up, the host's main menu, HALDRIM's town and the
Glimmerwell. Each step waits for the text that shows it arrived."""

import re

from harness import check

# The host's log-on dialog and main menu.
ASK_USERID = r"User-id \(or NEW to sign up\): "
ASK_PASSWORD = r"Password: "
# The sign-up's password prompts: what is asked on one line, the prompt below.
ASK_NEW_PASSWORD = r"Choose a password .*\r?\nPassword: "
ASK_AGAIN = r"The same password again .*\r?\nPassword: "
WRONG_PASSWORD = r"Wrong user-id or password\."
HOST_MENU = r"Your choice: "
HOST_FULL = r"(?i)full"

# HALDRIM.
# Q leads back to the host's menu, or to the board for a door's caller.
TOWN_PROMPT = r"Where to, .*?\? \[1-\d+, Q back to the (?:host|board)\] "
FIGURES = (r"(?P<name>[^\n]*), level (?P<level>-?\d+)\n"
           r"\s*Hit points (?P<hit_points>-?\d+) of (?P<hit_points_max>-?\d+)\n"
           r"\s*Strength\s+(?P<strength>-?\d+)\s+Defence\s+(?P<defence>-?\d+)\s+Charm (?P<charm>-?\d+)\n"
           r"\s*Gold\s+(?P<gold>-?\d+)\s+Gems\s+(?P<gems>-?\d+)\s+Experience (?P<experience>-?\d+)\n"
           r"\s*Fights left today (?P<fights_left>-?\d+)\n"
           r"\s*Weapon\s+(?P<weapon_name>[^\n]*?)\s*\n"
           r"\s*Armour\s+(?P<armour_name>[^\n]*?)\s*\n")
HANDED_BACK = r"comes back through the gate"

# The Glimmerwell (texts of data/defaults/obrix.mcv).
WELL_MENU = r"T H E   G L I M M E R W E L L"
WELL_PROMPT = r"What will you do, .*?\? \[D T M C L \? R Q\] "
VISITED_TODAY = r"already drunk of its"
UNKNOWN_KEY = r"The water does not answer to that key\."
ALREADY_DONE = r"has already answered you there on this visit"

POOL_PROMPT = r"The pool waits, .*?\. \[G T D \? N\] "
POOL_OUTCOMES = {
    "d": [r"tastes of stone and nothing more", r"hit points are restored to full"],
    "t": [r"Your hit points drop to 1\.", r"you gain 2 more fights today"],
    "g": [r"maximum hit points fall by \d+ if at least 10 would remain",
          r"arts\.\nYour class skill rises by 1\."],
}

FALLS_PROMPT = r"The falls roar on, .*?\. \[F B L \? N\] "
SPRITE_QUESTION = r"Will you take the sprite's hand\? \[Y N\] "
FALLS_OUTCOMES = {
    "f": [r"maximum hit points rise by 2", r"Your defence falls by 2", r"water-sprite"],
    "b": [r"than before!\nYour charm rises by 1\.", r"Your grudges are cleared\."],
    "l": [r"Your strength\nfalls by 2", r"you gain -?\d+ experience"],
}
SPRITE_ANSWERS = [r"You now bear the sprite's mark\.", r"You bear it no longer\."]

LEDGE_PROMPT = r"Your offering\? \[V M G \? N\] "
WISH_PROMPT = r"Speak your wish, .*?\. \[G S D C K F \?\] "
TOO_POOR = r"Your purse is too light for that offering\."
WISH_OUTCOMES = {
    "g": r"you gain 10 gems",
    "s": r"your strength rises by 5",
    "d": r"your defence rises by 10",
    "c": r"your charm rises by 5",
    "k": r"you gain 1 keepsake",
    "f": r"you gain 3 more fights today",
}
WISH_REFUSED = r"keeps your gold and grants nothing"

WEAPON_OFFER = r"offers you a weapon: (?P<offered>[^\n]*)\.\n"
WEAPON_PROMPT = r"Trade your (?P<current>.*?) for it\? \[Y N\] "
WEAPON_TRADED = r"You take up the (?P<new>.*?) and let the (?P<old>.*?) sink\."
ARMOUR_OFFER = r"offers you armour: (?P<offered>[^\n]*)\.\n"
ARMOUR_PROMPT = r"Trade your (?P<current>.*?) for it\? \[Y N\] "
ARMOUR_TRADED = r"You put on the (?P<new>.*?) and the (?P<old>.*?) sinks away\."

NUMBERS = ("level", "hit_points", "hit_points_max", "strength", "defence", "charm", "gold",
           "gems", "experience", "fights_left")


def sign_up(s, userid, password):
    s.expect(ASK_USERID)
    s.line("new")
    choose_account(s, userid, password)


def choose_account(s, userid, password):
    """The sign-up dialog from its first question to the host's menu (an SSH
    log-on as `new` starts there)."""
    s.expect(r"Choose a user-id .*?: ")
    s.line(userid)
    s.expect(ASK_NEW_PASSWORD)
    s.line(password)
    s.expect(ASK_AGAIN)
    s.line(password)
    s.expect(HOST_MENU)


def log_on(s, userid, password):
    s.expect(ASK_USERID)
    s.line(userid)
    s.expect(ASK_PASSWORD)
    s.line(password)
    s.expect(HOST_MENU)


def create_character(s, name, sex="m", road="1"):
    """First entry into HALDRIM from the host's menu: names the character
    and waits for the town's list; returns the figures shown."""
    s.key("1")
    s.expect(r"Name: ")
    s.line(name)
    s.expect(r"\(M\)ale or \(F\)emale\?")
    s.key(sex)
    s.expect(r"Choose 1-3: ")
    s.key(road)
    return town_figures(s)


def town_figures(s):
    """Waits for HALDRIM's figures and the list's prompt; returns the
    figures as a dict of the player file's field names."""
    m = s.expect(FIGURES)
    s.expect(TOWN_PROMPT)
    figures = {k: int(m.group(k)) for k in NUMBERS}
    figures.update(name=m.group("name").strip(), weapon_name=m.group("weapon_name"),
                   armour_name=m.group("armour_name"))
    return figures


def enter_well(s):
    """From HALDRIM's list into the Glimmerwell (its one entry); returns
    which of the admission and the turning-away it saw."""
    s.key("1")
    i, _ = s.expect_any([WELL_PROMPT, VISITED_TODAY])
    return "admitted" if i == 0 else "turned away"


def every_activity(s, start):
    """Inside the Glimmerwell: every activity once, both exchanges
    accepted. Returns what the figures must show afterwards, as far as the
    outcomes decide them."""
    s.key("?")
    s.expect(WELL_MENU)
    s.expect(WELL_PROMPT)
    s.key("z")
    s.expect(UNKNOWN_KEY)
    s.expect(WELL_PROMPT)

    s.key("d")
    s.expect(r"The Deep Pool")
    s.expect(POOL_PROMPT)
    s.key("d")
    outcome(s, POOL_OUTCOMES["d"])
    s.expect(WELL_PROMPT)
    s.key("D")
    s.expect(ALREADY_DONE)
    s.expect(WELL_PROMPT)

    s.key("t")
    s.expect(r"The Tumbling Falls")
    s.expect(FALLS_PROMPT)
    s.key("f")
    if outcome(s, FALLS_OUTCOMES["f"]) == 2:
        s.expect(SPRITE_QUESTION)
        s.key("y")
        outcome(s, SPRITE_ANSWERS)
    s.expect(WELL_PROMPT)

    s.key("m")
    s.expect(r"The Wishing Ledge")
    s.expect(LEDGE_PROMPT)
    s.key("v")
    s.expect(r"Make your wish:")
    s.expect(WISH_PROMPT)
    s.key("g")
    granted = outcome(s, [WISH_OUTCOMES["g"], WISH_REFUSED]) == 0
    s.expect(WELL_PROMPT)

    s.key("c")
    weapon = s.expect(WEAPON_OFFER).group("offered")
    check(s.expect(WEAPON_PROMPT).group("current") == start["weapon_name"],
          "the weapon offer does not name the weapon the character carries")
    s.key("y")
    traded = s.expect(WEAPON_TRADED)
    check((traded.group("new"), traded.group("old")) == (weapon, start["weapon_name"]),
          "the weapon trade names %r for %r" % (traded.group("new"), traded.group("old")))
    s.expect(WELL_PROMPT)

    s.key("l")
    armour = s.expect(ARMOUR_OFFER).group("offered")
    check(s.expect(ARMOUR_PROMPT).group("current") == start["armour_name"],
          "the armour offer does not name the armour the character wears")
    s.key("y")
    traded = s.expect(ARMOUR_TRADED)
    check((traded.group("new"), traded.group("old")) == (armour, start["armour_name"]),
          "the armour trade names %r for %r" % (traded.group("new"), traded.group("old")))
    s.expect(WELL_PROMPT)

    return {"gold": start["gold"] - 100,
            "gems": start["gems"] + (10 if granted else 0),
            "weapon_name": weapon,
            "armour_name": armour}


def offer_at_ledge(s):
    """From the Glimmerwell's prompt, an offering of gold at the Wishing
    Ledge, up to the question of the wish."""
    s.key("m")
    s.expect(LEDGE_PROMPT)
    s.key("v")
    s.expect(WISH_PROMPT)


def wish_for_gems(s):
    """An offering at the ledge and a wish for gems, back to the
    Glimmerwell's prompt; True when the wish was granted."""
    offer_at_ledge(s)
    s.key("g")
    granted = outcome(s, [WISH_OUTCOMES["g"], WISH_REFUSED]) == 0
    s.expect(WELL_PROMPT)
    return granted


def outcome(s, patterns):
    """Waits for whichever of the outcome texts comes; returns its index."""
    i, _ = s.expect_any(patterns)
    return i


def check_figures_match(figures, record):
    """The figures HALDRIM showed equal the player file's record."""
    for k in NUMBERS + ("weapon_name", "armour_name"):
        check(figures[k] == record[k],
              "the town shows %s = %r but the player file holds %r" % (k, figures[k], record[k]))


def record_named(records, name):
    """The record of the player file whose character has this name."""
    found = [r for r in records["records"] if r["name"] == name]
    check(len(found) == 1, "expected one record named %r, found %d" % (name, len(found)))
    return found[0]


def plain_name(name):
    """A character name as the player reads it (colour codes removed)."""
    return re.sub(r"`r.|`.", "", name)
