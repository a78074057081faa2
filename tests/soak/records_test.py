"""The soak's record knowledge: what each key can leave, and the check of a
record found after a kill against it.

    /usr/bin/python3 tests/soak/records_test.py
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import records  # noqa: E402
from records import get, put, put_text  # noqa: E402


def character(**figures):
    """A character as the game makes it, with figures changed."""
    r = records.created("Soak001", "soak001", "f", "2")
    shown = {"level": 3, "hit_points": 45, "hit_points_max": 45, "strength": 30, "defence": 15,
             "charm": 5, "gold": 6000, "gems": 3, "experience": 0, "fights_left": 10,
             "weapon_name": "Short Sword", "armour_name": "Leather Vest"}
    r = records.with_figures(r, shown)
    for field, value in figures.items():
        if isinstance(value, list):
            offset = records.LAYOUT[field][0]
            r[offset:offset + len(value)] = value
        else:
            r = put_text(r, field, value) if isinstance(value, str) else put(r, field, value)
    return r


def changed_fields(before, after):
    return {f: get(after, f) for f in records.LAYOUT if get(before, f) != get(after, f)}


class PossibleTest(unittest.TestCase):
    def test_each_key_leaves_the_record_before_it_or_what_its_action_makes(self):
        weapon_offer = {"weapon": (3, 4)}
        cases = [
            # (what the record holds, prompt, key, the changes each outcome makes)
            ({}, "W8", "d", []),
            ({}, "W8", "c", []),
            ({}, "W8", "q", []),
            ({}, "H13", "1", []),
            ({}, "W10", "t", [{"hit_points": 1}, {"fights_left": 12}]),
            ({"hit_points": 20}, "W10", "d", [{"hit_points": 45}]),
            # level 3: 9 off the maximum, and hit points to 1; or the class counter
            ({}, "W10", "g", [{"hit_points": 1, "hit_points_max": 36}, {"class_counters": [0, 1, 0]}]),
            # the maximum too low to lose 9
            ({"hit_points_max": 18, "hit_points": 18}, "W10", "g",
             [{"hit_points": 1}, {"class_counters": [0, 1, 0]}]),
            ({"class_counters": [0, 255, 0]}, "W10", "g", [{"hit_points": 1, "hit_points_max": 36}]),
            ({"word_107": 7}, "W21", "b", [{"charm": 6}, {"word_107": 0}]),
            ({}, "W21", "f", [{"hit_points_max": 47}, {"defence": 13}]),
            ({"strength": 2}, "W21", "l", [{"experience": 90}]),
            ({"flag_180": 1}, "W23", "\r", [{"flag_180": 0}]),
            ({}, "W23", "n", []),
            ({"gold": 99}, "W35", "v", []),
            ({"gold": 100}, "W35", "v", [{"gold": 0}]),
            ({}, "W35", "g", []),
            ({"word_210": 32767}, "W38", "k", []),
            ({"gems": 32760}, "W38", "g", [{"gems": 32767}]),
            ({}, "W38", "n", []),
            ({}, "W47", "y", [{"weapon_number": 4, "weapon_name": "Long Sword", "strength": 40}]),
            ({}, "W47", "n", []),
        ]
        for figures, prompt, key, outcomes in cases:
            with self.subTest(prompt=prompt, key=key, figures=figures):
                before = character(**figures)
                out = records.possible(before, prompt, key, weapon_offer)
                self.assertEqual(out[0], before)
                self.assertEqual([changed_fields(before, r) for r in out[1:]], outcomes)

    def test_a_trade_keeps_the_bytes_behind_the_new_name(self):
        before = character(weapon_number=6, weapon_name="Bone Cruncher", strength=70)
        after = records.possible(before, "W47", "y", {"weapon": (6, 2)})[1]
        offset = records.LAYOUT["weapon_name"][0]
        self.assertEqual(bytes(after[offset:offset + 8]), b"\x06Dagger\x00")
        self.assertEqual(after[offset + 8:offset + 21], before[offset + 8:offset + 21])
        self.assertEqual((get(after, "strength"), get(after, "weapon_number")), (20, 2))

    def test_the_class_key_makes_the_character_or_nothing(self):
        out = records.possible(None, "H7", "3", creation=("Soak001", "soak001", "m"))
        self.assertEqual(out[0], None)
        made = out[1]
        self.assertEqual((get(made, "name"), get(made, "owner"), get(made, "sex"), get(made, "class_id")),
                         ("Soak001", "soak001", 0, 3))
        self.assertIsNone(get(made, "gold"))  # until the game shows it
        self.assertEqual(made[200], 0)
        self.assertEqual(records.possible(None, "H2", "x"), [None])


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.before = character()
        self.allowed = records.possible(self.before, "W10", "t")

    def test_a_record_before_or_after_the_key_passes(self):
        for found in self.allowed:
            self.assertEqual(records.check("soak001", self.allowed, list(found)), [])

    def test_a_record_no_outcome_gives_fails_naming_field_values_and_what_was_allowed(self):
        found = put(self.before, "hit_points", 17)
        self.assertEqual(records.check("soak001", self.allowed, found),
                         ["soak001: hit_points is 17 in the player file; before the key on its way 45, "
                          "allowed 45 or 1"])

    def test_the_change_of_one_outcome_with_a_field_of_another_fails(self):
        found = put(put(self.before, "hit_points", 1), "fights_left", 12)
        problems = records.check("soak001", self.allowed, found)
        self.assertEqual(len(problems), 1)
        self.assertIn("fights_left is 12", problems[0])

    def test_a_byte_outside_every_field_must_stay(self):
        found = list(self.before)
        found[190] ^= 1
        self.assertEqual(records.check("soak001", [self.before], found),
                         ["soak001: byte 190 is 1 in the player file; it was 0, and no key was on its way"])
        self.assertNotEqual(records.check("soak001", self.allowed, found), [])

    def test_a_torn_record_fails(self):
        other = character(strength=999, gold=1)
        found = self.before[:118] + other[118:]
        problems = records.check("soak001", [self.before], found)
        self.assertTrue(any("strength is 999" in p for p in problems), problems)

    def test_an_unknown_byte_takes_any_value(self):
        known = list(self.before)
        known[200] = None
        found = list(self.before)
        found[200] = 9
        self.assertEqual(records.check("soak001", [known], found), [])

    def test_records_that_should_not_or_should_be_there(self):
        self.assertEqual(records.check("soak001", [None], None), [])
        self.assertEqual(records.check("soak001", [None], self.before),
                         ["soak001: the player file holds a record it never made"])
        self.assertEqual(records.check("soak001", [self.before], None),
                         ["soak001: its record is not in the player file"])


class KnowledgeTest(unittest.TestCase):
    def test_a_key_answered_leaves_one_record_and_a_drop_keeps_the_choice(self):
        k = records.Knowledge()
        k.record = character()
        k.key_sent("W10", "t")
        self.assertEqual(len(k.allowed()), 3)
        acted, change = records.outcome("W16", [""], "W10", "t")
        self.assertTrue(acted)
        k.outcome(change)
        self.assertEqual(k.allowed(), [character(fights_left=12)])

        k.key_sent("W10", "t")
        k.lost()  # the answer never seen
        self.assertEqual(len(k.allowed()), 3)
        after = character(fights_left=12, hit_points=1)
        problems, _ = k.shown("soak001", {f: get(after, f) for f in records.FIGURES})
        self.assertEqual(problems, [])
        self.assertEqual(k.allowed(), [after])

    def test_a_showing_no_allowed_record_gives_is_a_problem(self):
        k = records.Knowledge()
        k.record = character()
        k.key_sent("W10", "t")
        k.lost()
        shown = {f: get(character(hit_points=7), f) for f in records.FIGURES}
        problems, _ = k.shown("soak001", shown)
        self.assertEqual(problems, ["soak001: hit_points shown 7, its own outcomes say 45"])

    def test_what_the_allowed_showing_the_same_figures_differ_in_is_unknown_after(self):
        k = records.Knowledge()
        k.record = character(hit_points=45)
        k.key_sent("W10", "g")  # drained, or the class counter up, or neither
        k.lost()
        shown = {f: get(character(), f) for f in records.FIGURES}
        k.shown("soak001", shown)  # not drained; the counter the figures do not show
        counter = records.LAYOUT["class_counters"][0] + 1
        self.assertIsNone(k.record[counter])
        for found in (character(), records.class_up(character())):
            self.assertEqual(records.check("soak001", k.allowed(), found), [])
        self.assertNotEqual(records.check("soak001", k.allowed(), character(hit_points=1)), [])


if __name__ == "__main__":
    unittest.main()
