"""The level list: 800 picture puzzles chosen from the emoji list, easy to hard.

Every entry is checked against what the game can lay out before it is written, so shipped
data never reaches the screens' limits.
"""

import hashlib
import plistlib
import re

EMOJI_TEST = "/usr/share/unicode/emoji/emoji-test.txt"
LEVEL_COUNT = 800
BUNDLED = 100
PACK_SIZE = 100
PACK_ARCHIVES = ["pack1_v2.zip"] + ["pack%d_v1.zip" % n for n in range(2, 8)]

MAX_LETTERS = 20
MAX_ROW = 10
MAX_FOLDER = 94
MAX_CATEGORY = 20
CATEGORY_CHARS = re.compile(r"[A-Za-z0-9 &!?'.,+:-]+")

# How familiar a group's pictures are; lower comes first.
GROUP_WEIGHT = {
    "Food & Drink": 0.0, "Animals & Nature": 0.3, "Objects": 0.8, "Travel & Places": 0.8,
    "Activities": 0.8, "Smileys & Emotion": 1.6, "People & Body": 1.8, "Flags": 2.6,
    "Symbols": 3.0,
}

# Subgroups whose names are less known than their group's.
SUBGROUP_WEIGHT = {
    "food-asian": 1.2, "dishware": 0.6, "place-religious": 1.0, "person-role": 0.5,
    "science": 0.5, "office": 0.3, "other-object": 0.8, "tool": 0.2, "household": 0.1,
}

CATEGORY = {
    "cat-face": "Cats", "heart": "Hearts", "emotion": "Feelings", "body-parts": "Body",
    "person": "People", "person-gesture": "Gestures", "person-role": "Jobs",
    "person-fantasy": "Fantasy", "person-activity": "On the Move", "person-sport": "Sports",
    "family": "Family", "person-symbol": "People", "animal-mammal": "Mammals",
    "animal-bird": "Birds", "animal-amphibian": "Animals", "animal-reptile": "Reptiles",
    "animal-marine": "Sea Life", "animal-bug": "Bugs", "plant-flower": "Flowers",
    "plant-other": "Plants", "food-fruit": "Fruit", "food-vegetable": "Vegetables",
    "food-prepared": "Food", "food-asian": "Asian Food", "food-marine": "Seafood",
    "food-sweet": "Sweets", "drink": "Drinks", "dishware": "Kitchen", "place-map": "Travel",
    "place-geographic": "Landscapes", "place-building": "Buildings",
    "place-religious": "Landmarks", "place-other": "Places", "transport-ground": "On the Road",
    "transport-water": "On the Water", "transport-air": "In the Air", "hotel": "Travel",
    "time": "Time", "sky & weather": "Sky & Weather", "event": "Celebrations",
    "award-medal": "Awards", "sport": "Sports", "game": "Games", "arts & crafts": "Arts & Crafts",
    "clothing": "Clothing", "sound": "Sound", "music": "Music",
    "musical-instrument": "Instruments", "phone": "Phones", "computer": "Computers",
    "light & video": "Light & Video", "book-paper": "Books & Paper", "money": "Money",
    "mail": "Mail", "writing": "Writing", "office": "Office", "lock": "Locks & Keys",
    "tool": "Tools", "science": "Science", "medical": "Medicine", "household": "Home",
    "other-object": "Objects", "transport-sign": "Signs", "warning": "Warnings",
    "arrow": "Arrows", "av-symbol": "Buttons", "math": "Maths", "currency": "Money",
    "geometric": "Shapes", "flag": "Flags",
}

# Pictures that make poor puzzles here (unclear, unkind, or a near-copy of another).
SKIP = {
    "middle finger", "cigarette", "coffin", "headstone", "funeral urn", "wavy dash",
    "input numbers", "input symbols", "mx claus", "kiss", "family", "hole", "cooking", "fog",
}

STYLES = [("bounce", 10), ("wobble", 12), ("turn", 12), ("pulse", 8), ("slide", 10)]
FRAME_SIZE = (640, 360)
SHEET_MAX = (2048, 1024)


class Puzzle:
    def __init__(self, emoji, answer, group, subgroup, version):
        self.emoji = emoji
        self.answer = answer
        self.group = group
        self.subgroup = subgroup
        self.version = version
        self.category = CATEGORY.get(subgroup) or ("Faces" if subgroup.startswith("face")
                                                  else "Hands" if subgroup.startswith("hand")
                                                  else "Symbols")
        digest = int(hashlib.sha1(answer.encode()).hexdigest(), 16)
        self.style, self.frames = STYLES[digest % len(STYLES)]
        self.folder = None
        self.sheets = None

    def difficulty(self):
        letters = len(self.answer.replace(" ", ""))
        return (GROUP_WEIGHT.get(self.group, 3.0) + SUBGROUP_WEIGHT.get(self.subgroup, 0.0)
                + 0.08 * letters
                + 0.6 * self.answer.count(" ") + 0.8 * (self.version >= 12.0)
                + 0.4 * (self.version >= 13.0))


def parse_emoji_test(path=EMOJI_TEST):
    """(emoji text, short name, group, subgroup, emoji version) of fully-qualified entries."""
    line_re = re.compile(r"^([0-9A-F ]+);\s*fully-qualified\s*#\s*(\S+)\s+E([\d.]+)\s+(.*)$")
    group = subgroup = ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# group:"):
                group = line.split(":", 1)[1].strip()
            elif line.startswith("# subgroup:"):
                subgroup = line.split(":", 1)[1].strip()
            else:
                m = line_re.match(line)
                if m:
                    text = "".join(chr(int(c, 16)) for c in m.group(1).split())
                    yield text, m.group(4), group, subgroup, float(m.group(3))


def usable_answer(name):
    if not re.fullmatch(r"[a-z]+( [a-z]+)?", name):
        return False
    words = name.split()
    return all(len(w) <= MAX_ROW for w in words) and len(name.replace(" ", "")) <= MAX_LETTERS


def candidates(path=EMOJI_TEST):
    seen = set()
    out = []
    for text, name, group, subgroup, version in parse_emoji_test(path):
        if group == "Component" or name in SKIP or name in seen or not usable_answer(name):
            continue
        # "man cook" and "woman cook" next to "cook" only make the puzzle a guess.
        if name.split()[0] in ("man", "woman", "men", "women") and " " in name:
            continue
        seen.add(name)
        out.append(Puzzle(text, name, group, subgroup, version))
    return out


def choose(puzzles, count=LEVEL_COUNT, tiers=10):
    """The `count` most guessable, easy to hard, with categories mixed inside each tier."""
    ranked = sorted(puzzles, key=lambda p: (p.difficulty(), p.answer))[:count]
    if len(ranked) < count:
        raise ValueError("only %d usable pictures, %d needed" % (len(ranked), count))
    size = (count + tiers - 1) // tiers
    ordered = []
    for t in range(0, count, size):
        tier = ranked[t:t + size]
        by_sub = {}
        for p in tier:
            by_sub.setdefault(p.subgroup, []).append(p)
        queues = sorted(by_sub.values(), key=lambda q: (-len(q), q[0].answer))
        while any(queues):
            for q in queues:
                if q:
                    ordered.append(q.pop(0))
    return ordered


def sheets_for(frames):
    """How many sheets the packer needs for `frames` frames of FRAME_SIZE."""
    from . import sheetpack

    class _Size:
        mode = "RGB"
        size = FRAME_SIZE

    stubs = [sheetpack.Frame("%04d" % i, _Size(), trim=False, rotatable=False)
             for i in range(frames)]
    return len(sheetpack.pack(stubs, SHEET_MAX, padding=2, multipack=True, keep_order=True))


def catalogue(path=EMOJI_TEST):
    chosen = choose(candidates(path))
    per_frames = {}
    for i, p in enumerate(chosen):
        p.folder = "q%04d" % i
        if p.frames not in per_frames:
            per_frames[p.frames] = sheets_for(p.frames)
        p.sheets = per_frames[p.frames]
    return chosen


class LevelError(ValueError):
    pass


def check_entry(index, entry):
    """Refuses what the game cannot show: raises LevelError naming the entry and the rule."""
    def fail(why):
        raise LevelError("entry %d (%r): %s" % (index, entry.get("folder"), why))

    for key in ("folder", "sheets", "frames", "category", "answer"):
        if key not in entry:
            fail("missing key %r" % key)
    folder, answer, category = entry["folder"], entry["answer"], entry["category"]
    if not isinstance(folder, str) or not re.fullmatch(r"[a-z0-9_-]+", folder):
        fail("folder must be letters a-z, digits, '_' or '-'")
    if len(folder) > MAX_FOLDER:
        fail("folder longer than %d characters" % MAX_FOLDER)
    for key in ("sheets", "frames"):
        if not isinstance(entry[key], int) or isinstance(entry[key], bool) or entry[key] < 1:
            fail("%s must be a whole number of at least 1" % key)
    if not isinstance(category, str) or not category.strip():
        fail("empty category")
    if len(category) > MAX_CATEGORY or not CATEGORY_CHARS.fullmatch(category):
        fail("category must be at most %d plain characters" % MAX_CATEGORY)
    if not isinstance(answer, str) or not re.fullmatch(r"[a-z^ ]+", answer):
        fail("answer letters must be a-z (gaps '^', one space)")
    if answer.count(" ") > 1:
        fail("answer has more than one space")
    if answer.startswith(" ") or answer.endswith(" "):
        fail("answer starts or ends with a space")
    rows = answer.split(" ")
    if any(not row.strip("^") for row in rows):
        fail("answer row without letters")
    if any(len(row) > MAX_ROW for row in rows):
        fail("answer row longer than %d" % MAX_ROW)
    if len(answer.replace(" ", "").replace("^", "")) > MAX_LETTERS:
        fail("answer has more than %d letters" % MAX_LETTERS)


def check_list(entries, minimum=LEVEL_COUNT):
    if len(entries) < minimum:
        raise LevelError("the list holds %d entries, %d needed" % (len(entries), minimum))
    folders, answers = set(), set()
    for i, e in enumerate(entries):
        check_entry(i, e)
        if e["folder"] in folders:
            raise LevelError("entry %d: folder %r used twice" % (i, e["folder"]))
        if e["answer"] in answers:
            raise LevelError("entry %d: answer %r used twice" % (i, e["answer"]))
        folders.add(e["folder"])
        answers.add(e["answer"])


def entries(puzzles):
    return [{"folder": p.folder, "sheets": p.sheets, "frames": p.frames,
             "category": p.category, "answer": p.answer} for p in puzzles]


def level_list_bytes(puzzles, minimum=LEVEL_COUNT):
    data = entries(puzzles)
    check_list(data, minimum)
    return plistlib.dumps(data, fmt=plistlib.FMT_XML, sort_keys=False)


def pack_of(position):
    """1..7 for positions 100..799, 0 for the bundle."""
    return position // PACK_SIZE
