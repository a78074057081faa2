"""The soak's knowledge of one player record: all 236 bytes, each a value or
None where nothing the soak saw tells it, and what one key can do to them.

The layout is the player file's. The changes are those of the Glimmerwell's
activities and of HALDRIM's character creation, as their outcome texts name
them: each function takes a record (a list of 236 bytes or None) and gives
the record after the change; a byte that the change computes from an
unknown byte is unknown too. A record that does not exist is None.
"""

RECORD_SIZE = 236

# name: (offset, width, kind). "text" is a length byte and 20 characters;
# "bytes" the game's zero-padded user-id of the record's owner.
LAYOUT = {
    "name": (0, 21, "text"),
    "owner": (21, 31, "bytes"),
    "hit_points": (72, 2, "i16"),
    "hit_points_max": (78, 2, "i16"),
    "weapon_number": (80, 2, "i16"),
    "weapon_name": (82, 21, "text"),
    "fights_left": (105, 2, "i16"),
    "word_107": (107, 2, "u16"),
    "gold": (109, 4, "i32"),
    "defence": (117, 2, "i16"),
    "strength": (119, 2, "i16"),
    "charm": (121, 2, "i16"),
    "level": (127, 2, "i16"),
    "armour_name": (131, 21, "text"),
    "armour_number": (152, 2, "i16"),
    "gems": (156, 2, "i16"),
    "experience": (158, 4, "i32"),
    "sex": (162, 1, "u8"),
    "class_id": (179, 1, "u8"),
    "flag_180": (180, 2, "u16"),
    "word_210": (210, 2, "u16"),
    "class_counters": (214, 3, "u8x3"),
}

# HALDRIM's figures, in the order its figures message gives them.
FIGURES = ("level", "hit_points", "hit_points_max", "strength", "defence", "charm", "gold",
           "gems", "experience", "fights_left", "weapon_name", "armour_name")

# The two ladders: (name, value); a row's name length is its name's.
WEAPONS = (("Fists!", 0), ("Stick", 5), ("Dagger", 10), ("Short Sword", 20), ("Long Sword", 30),
           ("Huge Axe", 40), ("Bone Cruncher", 60), ("Twin Swords", 80), ("Power Axe", 120),
           ("Able's Sword", 180), ("Wan's Weapon", 250), ("Spear of Gold", 350),
           ("Crystal Shard", 500), ("Niras's Teeth", 800), ("Blood Sword", 1200),
           ("Death Sword", 1800))
ARMOURS = (("Nothing!", 0), ("Coat", 1), ("Heavy Coat", 3), ("Leather Vest", 10),
           ("Bronze Armour", 15), ("Iron Armour", 25), ("Graphite Armour", 35),
           ("Erdrick's Armour", 50), ("Armour of Death", 75), ("Able's Armour", 100),
           ("Full Body Armour", 150), ("Blood Armour", 225), ("Magic Protection", 300),
           ("Belar's Mail", 400), ("Golden Armour", 600), ("Armour of Lore", 1000))
# side: (ladder, number field, name field, the figure the item's worth counts towards)
SIDES = {"weapon": (WEAPONS, "weapon_number", "weapon_name", "strength"),
         "armour": (ARMOURS, "armour_number", "armour_name", "defence")}

PRICES = {"v": 100, "m": 5000, "g": 50000}
BOONS = {"g": ("gems", 10), "s": ("strength", 5), "d": ("defence", 10), "c": ("charm", 5),
         "k": ("word_210", 1), "f": ("fights_left", 3)}
CLASS_TEXTS = ("DEATH KNIGHT", "MYSTICAL", "THIEVING")


def unknown():
    return [None] * RECORD_SIZE


def field_at(offset):
    for name, (start, width, _) in LAYOUT.items():
        if start <= offset < start + width:
            return name
    return None


def get(record, name):
    """A field's value: a number, a text, a list of three counters, or None
    when a byte it needs is unknown."""
    offset, width, kind = LAYOUT[name]
    if kind == "text":
        length = record[offset]
        if length is None:
            return None
        chars = record[offset + 1:offset + 1 + min(length, width - 1)]
        return None if None in chars else bytes(chars).decode("latin-1")
    raw = record[offset:offset + width]
    if None in raw:
        return None
    if kind == "u8x3":
        return list(raw)
    if kind == "bytes":
        return bytes(raw).split(b"\0")[0].decode("latin-1")
    return int.from_bytes(bytes(raw), "little", signed=kind.startswith("i"))


def signed16(record, name):
    """A 16-bit field as the module's arithmetic reads it."""
    value = get(record, name)
    if value is None:
        return None
    return value - 65536 if value >= 32768 else value


def put(record, name, value):
    """The record with a number field set (None: unknown), as its width
    stores it."""
    offset, width, _ = LAYOUT[name]
    out = list(record)
    raw = [None] * width if value is None else list((value % (1 << (8 * width))).to_bytes(width, "little"))
    out[offset:offset + width] = raw
    return out


def put_text(record, name, text):
    """The record with a text field's length byte and characters set and a
    zero byte after them; the field's other bytes as they were."""
    offset, width, _ = LAYOUT[name]
    out = list(record)
    data = text.encode("latin-1")[:width - 1]
    out[offset] = len(data)
    out[offset + 1:offset + 1 + len(data)] = list(data)
    if len(data) < width - 1:
        out[offset + 1 + len(data)] = 0
    return out


def saturated(value, bits):
    low, high = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return max(low, min(high, value))


def add16(record, name, amount):
    value = signed16(record, name)
    return put(record, name, None if value is None else saturated(value + amount, 16))


# ------------------------------------------------------------ the changes


def heal(r):
    return put(r, "hit_points", get(r, "hit_points_max"))


def hurt(r):
    return put(r, "hit_points", 1)


def drained(r, q=None):
    """Hit points to 1; the maximum down by q = level x level when it stays
    10 or more above it."""
    if q is None:
        level = get(r, "level")
        q = None if level is None else saturated(level * level, 16)
    top = get(r, "hit_points_max")
    if top is None or q is None:
        r = put(r, "hit_points_max", None)
    elif top >= q + 10:
        r = put(r, "hit_points_max", top - q)
    return hurt(r)


def class_up(r):
    """The counter of the character's class up by 1, at most 255; nothing
    for a class outside 1 to 3."""
    offset = LAYOUT["class_counters"][0]
    class_id = r[LAYOUT["class_id"][0]]
    out = list(r)
    if class_id is None:
        out[offset:offset + 3] = [None] * 3
    elif 1 <= class_id <= 3:
        count = out[offset + class_id - 1]
        out[offset + class_id - 1] = None if count is None else min(255, count + 1)
    return out


def lower_by_two(name):
    def change(r):
        value = signed16(r, name)
        if value is None:
            return put(r, name, None)
        return put(r, name, value - 2) if value > 2 else r
    return change


def experience_up(r, e=None):
    if e is None:
        level = get(r, "level")
        e = None if level is None else saturated(level * level * 10, 16)
    value = get(r, "experience")
    return put(r, "experience", None if value is None or e is None else saturated(value + e, 32))


def pay(price):
    """A try bought: the price off the gold when it is there; otherwise
    nothing changes."""
    def change(r):
        gold = get(r, "gold")
        if gold is None:
            return put(r, "gold", None)
        return put(r, "gold", gold - price) if gold >= price else r
    return change


def boon(key):
    name, amount = BOONS[key]
    return lambda r: add16(r, name, amount)


def set_flag(value):
    return lambda r: put(r, "flag_180", value)


def turn_flag(r):
    flag = get(r, "flag_180")
    return put(r, "flag_180", None if flag is None else (1 if flag == 0 else 0))


def row_of(side, item):
    for row, (name, _) in enumerate(SIDES[side][0]):
        if name == item:
            return row
    return None


def trade(side, current, offered):
    """The current item (a ladder row) given for the offered one: its name
    and number, and the figure moved by the difference of their worth. A
    row not known leaves what depends on it unknown."""
    ladder, number, name, worth = SIDES[side]

    def change(r):
        if offered is None:
            r = put(r, number, None)
            offset, width, _ = LAYOUT[name]
            r[offset:offset + width] = [None] * width
            return put(r, worth, None)
        r = put_text(r, name, ladder[offered][0])
        r = put(r, number, offered)
        if current is None:
            return put(r, worth, None)
        return add16(r, worth, ladder[offered][1] - ladder[current][1])
    return change


def created(name, owner, sex_key, class_key):
    """A new character as the keys that made it tell: its name, its owner,
    sex and class, every other byte zero but the figures (and the rows of
    the gear they name), which come with the game's next showing."""
    r = put_text([0] * RECORD_SIZE, "name", name)
    for field in FIGURES + ("weapon_number", "armour_number"):
        offset, width, _ = LAYOUT[field]
        r[offset:offset + width] = [None] * width
    offset, width, _ = LAYOUT["owner"]
    data = owner.encode("latin-1")
    r[offset:offset + width] = list(data) + [0] * (width - len(data))
    r = put(r, "sex", 0 if sex_key == "m" else 1)
    return put(r, "class_id", int(class_key))


def with_figures(record, shown):
    """The record with the figures a showing gave; a gear row not known is
    the row of the gear shown."""
    for name in FIGURES:
        if LAYOUT[name][2] == "text":
            record = put_text_shown(record, name, shown[name])
        else:
            record = put(record, name, shown[name])
    for side, (_, number, name, _) in SIDES.items():
        if get(record, number) is None:
            record = put(record, number, row_of(side, shown[name]))
    return record


def put_text_shown(record, name, text):
    """A shown text tells the length byte and the characters, not what
    follows them."""
    offset, _, _ = LAYOUT[name]
    out = list(record)
    data = text.encode("latin-1")
    out[offset] = len(data)
    out[offset + 1:offset + 1 + len(data)] = list(data)
    return out


# ------------------------------------------------- what one key can do


def changes(prompt, key, offers=None):
    """The changes the key can make when the module stands at the prompt
    (its prompt message): one of them happens, or none. `offers` holds the
    rows of the exchange offers last shown: {"weapon": (current, offered)}."""
    offers = offers or {}
    if prompt == "W10":  # activity D
        return {"g": [drained, class_up], "t": [hurt, lambda r: add16(r, "fights_left", 2)],
                "d": [heal]}.get(key, [])
    if prompt == "W21":  # activity T; its third "f" outcome is the offer, no change
        return {"f": [lambda r: add16(r, "hit_points_max", 2), lower_by_two("defence")],
                "b": [lambda r: add16(r, "charm", 1), lambda r: put(r, "word_107", 0)],
                "l": [lower_by_two("strength"), experience_up]}.get(key, [])
    if prompt == "W23":  # the offer after activity T
        return [turn_flag] if key in ("y", "\r") else []
    if prompt == "W35":  # activity M: a try bought
        return [pay(PRICES[key])] if key in PRICES else []
    if prompt == "W38":  # the boon, granted only when the try's draw came out 0
        return [boon(key)] if key in BOONS else []
    if prompt in ("W47", "W53") and key == "y":
        side = "weapon" if prompt == "W47" else "armour"
        current, offered = offers.get(side, (None, None))
        return [trade(side, current, offered)]
    return []


def possible(before, prompt, key, offers=None, creation=None):
    """Every record the key can leave, the one before it first. `creation`
    (name, owner, sex key) when the key answers the game's class question:
    the key makes the character."""
    if prompt == "H7" and creation is not None and before is None and key in "123":
        return [None, created(*creation, key)]
    if before is None:
        return [None]
    out = [before]
    for change in changes(prompt, key, offers):
        after = change(before)
        if after not in out:
            out.append(after)
    return out


# ----------------------------------------------------------- the checks


def fits(candidate, found):
    """True when the record found is the candidate, byte for byte where the
    candidate knows its bytes."""
    if candidate is None or found is None:
        return candidate is None and found is None
    return all(want is None or want == got for want, got in zip(candidate, found))


def differences(candidate, found):
    """The fields (or bytes outside every field) where the record found is
    not the candidate."""
    out = []
    for i, (want, got) in enumerate(zip(candidate, found)):
        if want is not None and want != got:
            label = field_at(i) or "byte %d" % i
            if label not in out:
                out.append(label)
    return out


def shown_value(record, label, whole=False):
    """A field's value for a message; `whole`: every byte of it."""
    if label in LAYOUT and not whole:
        value = get(record, label)
        return "?" if value is None else repr(value)
    if label in LAYOUT:
        offset, width, _ = LAYOUT[label]
        return " ".join("??" if b is None else "%02x" % b for b in record[offset:offset + width])
    offset = int(label.split()[1])
    return "?" if record[offset] is None else str(record[offset])


def check(who, candidates, found):
    """Problems with the record found, which must be one of the candidates
    (the first is the record as it was before the key): each names the
    field, its value before, the value found and what was allowed."""
    if any(fits(c, found) for c in candidates):
        return []
    before = candidates[0]
    if found is None:
        return ["%s: its record is not in the player file" % who]
    if all(c is None for c in candidates):
        return ["%s: the player file holds a record it never made" % who]
    present = [c for c in candidates if c is not None]
    nearest = min(present, key=lambda c: len(differences(c, found)))
    problems = []
    for label in differences(nearest, found):
        # A text whose characters are right may differ behind them.
        whole = shown_value(found, label) == shown_value(nearest, label)
        if len(candidates) == 1:
            problems.append("%s: %s is %s in the player file; it was %s, and no key was on its way"
                            % (who, label, shown_value(found, label, whole),
                               shown_value(before, label, whole)))
            continue
        allowed = []
        for c in present:
            value = shown_value(c, label, whole)
            if value not in allowed:
                allowed.append(value)
        if None in candidates:
            allowed.append("no record")
        problems.append("%s: %s is %s in the player file; before the key on its way %s, allowed %s"
                        % (who, label, shown_value(found, label, whole),
                           shown_value(before, label, whole) if before is not None else "no record",
                           " or ".join(allowed)))
    return problems


def merged(candidates):
    """One record that knows only what all the candidates agree on."""
    out = list(candidates[0])
    for c in candidates[1:]:
        out = [a if a == b else None for a, b in zip(out, c)]
    return out


# ------------------------------------------------- an outcome that was seen

_SEEN = {
    "W13": None, "W14": heal, "W15": hurt, "W16": lambda r: add16(r, "fights_left", 2),
    "W18": class_up, "W22": None, "W24": None, "W26": set_flag(1), "W27": set_flag(0),
    "W28": lambda r: add16(r, "hit_points_max", 2), "W29": lower_by_two("defence"),
    "W30": lambda r: add16(r, "charm", 1), "W31": lambda r: put(r, "word_107", 0),
    "W32": lower_by_two("strength"), "W36": None, "W39": boon("g"), "W40": boon("s"),
    "W41": boon("d"), "W42": boon("c"), "W43": boon("k"), "W44": boon("f"), "W45": None,
    "W50": None, "W55": None,
}


def outcome(token, values, prompt_before, last_key):
    """(acted, change) for an outcome text: acted when the text says the
    key's answer was decided (the module saves before it shows an outcome),
    change the change it names (None for none)."""
    if token in _SEEN:
        return True, _SEEN[token]
    if token == "W17":
        q = int(values[0])
        return True, lambda r: drained(r, q)
    if token == "W33":
        e = int(values[0])
        return True, lambda r: experience_up(r, e)
    if token == "W37" and prompt_before == "W35" and last_key in PRICES:
        price = PRICES[last_key]
        return True, lambda r: put(r, "gold", None if get(r, "gold") is None else get(r, "gold") - price)
    if token in ("W49", "W56"):
        side = "weapon" if token == "W49" else "armour"
        offered, current = values[0], values[1]
        return True, trade(side, row_of(side, current), row_of(side, offered))
    return False, None


# ---------------------------------------------- one connection's knowledge


class Knowledge:
    """What one connection knows of its character's record: the record
    (None while the character does not exist); while a key is on its way,
    the records its answer can leave (`flight`); after a connection went
    with such an answer unseen, the records it can have left (`doubt`),
    until the game shows the figures or the file is read."""

    def __init__(self):
        self.record = None
        self.flight = None
        self.doubt = None

    def allowed(self):
        return self.flight or self.doubt or [self.record]

    def key_sent(self, prompt, key, offers=None, creation=None):
        base = self.doubt or [self.record]
        out = []
        for before in base:
            for after in possible(before, prompt, key, offers, creation):
                if after not in out:
                    out.append(after)
        self.flight = out if out != base else None

    def outcome(self, change):
        """An outcome seen: the change is made, the key's answer decided."""
        if change is not None:
            if self.record is not None:
                self.record = change(self.record)
            if self.doubt:
                self.doubt = [None if c is None else change(c) for c in self.doubt]
        self.flight = None

    def made(self, record):
        """The game says it made the character."""
        self.record, self.flight, self.doubt = record, None, None

    def answered(self):
        self.flight = None

    def lost(self):
        """The connection went before the key's answer came."""
        if self.flight:
            self.doubt = self.flight
        self.flight = None

    def shown(self, who, figures):
        """The game showed the figures: (problems, figures compared). The
        record is one of the allowed that shows them; what those do not
        agree on is unknown from now on."""
        present = [c for c in self.allowed() if c is not None]
        problems, compared = [], 0
        if not present:
            problems.append("%s: the game shows the figures of a character never made" % who)
            present = [unknown()]
        fitting = [c for c in present if all(get(c, f) in (None, figures[f]) for f in FIGURES)]
        if not fitting:
            nearest = min(present, key=lambda c: sum(get(c, f) not in (None, figures[f]) for f in FIGURES))
            for f in FIGURES:
                if get(nearest, f) is not None and get(nearest, f) != figures[f]:
                    problems.append("%s: %s shown %r, its own outcomes say %r"
                                    % (who, f, figures[f], get(nearest, f)))
            fitting = [nearest]
        compared = sum(get(fitting[0], f) is not None for f in FIGURES)
        self.record = with_figures(merged(fitting), figures)
        self.flight = self.doubt = None
        return problems, compared

    def no_character(self, who):
        """The game asks for a new character: there is no record."""
        problems = []
        if None not in self.allowed():
            problems.append("%s: the game asks for a new character, but it has one" % who)
        self.record, self.flight, self.doubt = None, None, None
        return problems

    def settle(self, found):
        """The record as read from the file: the truth from now on."""
        self.record = None if found is None else list(found)
        self.flight = self.doubt = None
