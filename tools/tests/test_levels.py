import unittest

from resgen import build, levels


def entry(**kw):
    e = {"folder": "q0001", "sheets": 2, "frames": 10, "category": "Fruit", "answer": "lemon"}
    e.update(kw)
    return e


class Refusals(unittest.TestCase):
    """The generator refuses what the screens cannot lay out."""

    def test_bad_entries_are_refused(self):
        cases = {
            "21 letters": entry(answer="abcdefghij abcdefghijk"),
            "row of 11": entry(answer="abcdefghijk"),
            "two spaces": entry(answer="new york city"),
            "leading space": entry(answer=" york"),
            "upper case": entry(answer="Lemon"),
            "digit": entry(answer="r2d2"),
            "accent": entry(answer="pi\u00f1ata"),
            "empty row": entry(answer="^^ ab"),
            "folder of 95": entry(folder="a" * 95),
            "slash in folder": entry(folder="a/b"),
            "no sheets": entry(sheets=0),
            "frames as text": entry(frames="10"),
            "long category": entry(category="A category far too long"),
            "missing key": {k: v for k, v in entry().items() if k != "answer"},
        }
        for why, e in cases.items():
            with self.subTest(why), self.assertRaises(levels.LevelError):
                levels.check_entry(0, e)

    def test_the_limits_themselves_pass(self):
        for e in (entry(answer="abcdefghij abcdefghij"), entry(folder="a" * 94),
                  entry(answer="ab^cd"), entry(answer="x"), entry(category="Sky & Weather")):
            levels.check_entry(0, e)

    def test_duplicates_and_short_lists_are_refused(self):
        good = [entry(folder="q%04d" % i, answer="a" * (1 + i % 10) + "b" * (i // 10))
                for i in range(3)]
        levels.check_list(good, minimum=3)
        with self.assertRaises(levels.LevelError):
            levels.check_list(good + [dict(good[0], answer="other")], minimum=3)
        with self.assertRaises(levels.LevelError):
            levels.check_list(good + [dict(good[0], folder="q9999")], minimum=3)
        with self.assertRaises(levels.LevelError):
            levels.check_list(good, minimum=4)


class Catalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.puzzles = build.catalogue()

    def test_800_valid_entries_easy_to_hard(self):
        data = levels.entries(self.puzzles)
        self.assertEqual(len(data), 800)
        levels.check_list(data)
        first = sum(p.difficulty() for p in self.puzzles[:100]) / 100
        last = sum(p.difficulty() for p in self.puzzles[700:]) / 100
        self.assertLess(first, last)
        groups = {p.group for p in self.puzzles[:100]}
        self.assertTrue(groups <= {"Food & Drink", "Animals & Nature", "Objects",
                                   "Travel & Places", "Activities"}, groups)

    def test_sheet_counts_match_the_packer(self):
        for p in self.puzzles[:5]:
            self.assertEqual(p.sheets, levels.sheets_for(p.frames))
            self.assertGreaterEqual(p.frames, 1)

    def test_pack_archives_cover_positions_100_to_799(self):
        self.assertEqual(levels.PACK_ARCHIVES[0], "pack1_v2.zip")
        self.assertEqual(levels.PACK_ARCHIVES[6], "pack7_v1.zip")
        self.assertEqual([levels.pack_of(p) for p in (99, 100, 199, 200, 799)], [0, 1, 1, 2, 7])


if __name__ == "__main__":
    unittest.main()
