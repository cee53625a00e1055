import os
import subprocess
import tempfile
import unittest
from unittest import mock

from resgen import audio, build, cache, levels, verify

RUNS = []


def write_text(root, name, text):
    RUNS.append(name)
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return [path]


class Cache(unittest.TestCase):
    def units(self, text="a"):
        return [cache.Unit("one", write_text, ("x/one.txt", text), ["levels"]),
                cache.Unit("two", write_text, ("two.txt", "b"), ["levels"])]

    def test_unchanged_units_are_skipped_and_changed_ones_redone(self):
        with tempfile.TemporaryDirectory() as root:
            RUNS.clear()
            r = cache.generate(root, self.units(), jobs=1)
            self.assertEqual(len(r.ran), 2)
            r = cache.generate(root, self.units(), jobs=1)
            self.assertEqual((len(r.ran), len(r.cached)), (0, 2))
            r = cache.generate(root, self.units("changed"), jobs=1)
            self.assertEqual(r.ran, ["one"])
            os.remove(os.path.join(root, "two.txt"))
            self.assertEqual(cache.generate(root, self.units("changed"), jobs=1).ran, ["two"])

    def test_outputs_of_dropped_units_are_removed(self):
        with tempfile.TemporaryDirectory() as root:
            cache.generate(root, self.units(), jobs=1)
            r = cache.generate(root, self.units()[1:], jobs=1)
            self.assertEqual(r.removed, ["x/one.txt"])
            self.assertFalse(os.path.exists(os.path.join(root, "x")))
            cache.generate(root, self.units(), jobs=1)
            cache.generate(root, self.units()[1:], jobs=1, prune=False)
            self.assertTrue(os.path.exists(os.path.join(root, "x", "one.txt")))


class Packs(unittest.TestCase):
    def test_archive_layout_on_a_reduced_pack(self):
        # Two puzzles of pack 3 stand for its hundred.
        with tempfile.TemporaryDirectory() as tmp, \
                mock.patch.object(build, "pack_positions", lambda n: range(n * 100, n * 100 + 2)):
            out, work = os.path.join(tmp, "packs"), os.path.join(tmp, "work")
            build.build_packs(out, work, [3], jobs=1, log=lambda line: None)
            entries = levels.entries(build.catalogue()[300:302])
            path = os.path.join(out, "pack3_v1.zip")
            self.assertEqual(verify.check_archive(path, entries), [])
            self.assertNotEqual(verify.check_archive(path, levels.entries(
                build.catalogue()[300:303])), [])


class Sounds(unittest.TestCase):
    def test_sounds_are_mpeg_layer_3(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = audio.write("Wemble_ButtonClick.mp3", tmp)[0]
            with open(path, "rb") as f:
                head = f.read(4)
            self.assertEqual(head[0], 0xFF)
            self.assertEqual(head[1] & 0xFE, 0xFA)  # MPEG-1, layer III
            seconds = float(subprocess.run(["soxi", "-D", path], capture_output=True,
                                           text=True, check=True).stdout)
            self.assertAlmostEqual(seconds, 0.1, delta=0.03)


class Fonts(unittest.TestCase):
    def test_the_narrow_face_ships_as_truetype_with_the_same_glyphs_and_its_licence(self):
        from fontTools.pens.boundsPen import BoundsPen
        from fontTools.ttLib import TTFont
        from resgen import common, extras
        with tempfile.TemporaryDirectory() as tmp:
            path, licence = extras.write_font("gooddog.ttf", tmp)
            shipped, source = TTFont(path), TTFont(common.FONT_NARROW_CASUAL)
            self.assertEqual(shipped.sfntVersion, "\0\1\0\0")
            self.assertNotIn("CFF ", shipped)
            self.assertEqual(shipped.getBestCmap(), source.getBestCmap())
            self.assertEqual(shipped.getGlyphOrder(), source.getGlyphOrder())
            self.assertEqual({n: m[0] for n, m in shipped["hmtx"].metrics.items()},
                             {n: m[0] for n, m in source["hmtx"].metrics.items()})
            glyphs, cubic = shipped.getGlyphSet(), source.getGlyphSet()
            for name in source.getGlyphOrder():
                a, b = BoundsPen(glyphs), BoundsPen(cubic)
                glyphs[name].draw(a)
                cubic[name].draw(b)
                self.assertEqual(a.bounds is None, b.bounds is None, name)
                if a.bounds:
                    for x, y in zip(a.bounds, b.bounds):
                        self.assertAlmostEqual(x, y, delta=2, msg=name)
            with open(licence, encoding="utf-8") as f:
                text = f.read()
            self.assertIn("fonts-bwht", text)
            self.assertIn("SIL OPEN FONT LICENSE", text)


if __name__ == "__main__":
    unittest.main()


class Info(unittest.TestCase):
    def test_the_shell_settings_have_their_forms_and_no_address_is_built_in(self):
        import plistlib
        import re
        from resgen import info
        with tempfile.TemporaryDirectory() as root:
            with open(info.write(root)[0], "rb") as f:
                values = plistlib.load(f)
        self.assertEqual(values["CFBundleDisplayName"], "Plovix")
        self.assertRegex(values["KiteAdsAppKey"], r"^[0-9a-fA-F]{8}$")
        self.assertRegex(values["KiteAttributionAppToken"], r"^[a-z0-9]{12}$")
        for key in [k for k in values if k.startswith("KiteAttributionToken")]:
            self.assertRegex(values[key], r"^[A-Za-z0-9]{6}$")
        self.assertFalse([v for v in values.values() if re.search(r"://", str(v))])


class RowArt(unittest.TestCase):
    def test_the_row_picture_carries_no_word_or_tag(self):
        # The shop and the data settings both lay their rows on it, and each screen writes its
        # own texts: inside its border the row is one colour along every line.
        import numpy as np
        from resgen import art
        rgba = np.asarray(art.iap_row().convert("RGBA")).astype(int)
        inside = rgba[20:180, 80:1320]
        spread = (inside.max(axis=1) - inside.min(axis=1)).max(axis=1)
        self.assertLessEqual(spread.max(), 2, "lines %s" % np.nonzero(spread > 2)[0][:5])


class PackArt(unittest.TestCase):
    """The shop's pack images write their amounts as the game's labels do, "2,000": the comma
    hangs below the digits' line, where a period would sit on it; and clear of the coins and the
    sale's star."""

    def painted(self, img, fill):
        # Where the image is painted in the text's fill colour.
        import numpy as np
        rgba = np.asarray(img.convert("RGBA")).astype(int)
        return (np.abs(rgba[:, :, :3] - np.array(fill)).max(axis=2) <= 8) & (rgba[:, :, 3] == 255)

    def glyph_boxes(self, img, fill):
        # Boxes (left, top, right, bottom) of the areas painted in the text's fill colour.
        import numpy as np
        mask = self.painted(img, fill)
        seen = np.zeros(mask.shape, bool)
        boxes = []
        for y0, x0 in zip(*np.nonzero(mask)):
            if seen[y0, x0]:
                continue
            stack, xs, ys = [(y0, x0)], [], []
            seen[y0, x0] = True
            while stack:
                y, x = stack.pop()
                xs.append(x)
                ys.append(y)
                for ny, nx in ((y + 1, x), (y - 1, x), (y, x + 1), (y, x - 1)):
                    if 0 <= ny < mask.shape[0] and 0 <= nx < mask.shape[1] and mask[ny, nx] \
                            and not seen[ny, nx]:
                        seen[ny, nx] = True
                        stack.append((ny, nx))
            if len(xs) >= 20:
                boxes.append((min(xs), min(ys), max(xs), max(ys)))
        return boxes

    def test_thousands_are_written_with_a_comma_below_the_line(self):
        from resgen import art, screens
        amounts = [(n, False) for n in screens.PACK_COINS] + [(2 * n, True) for n in screens.PACK_COINS]
        for coins, sale in [(n, s) for n, s in amounts if n >= 1000]:
            with self.subTest(coins=coins, sale=sale):
                boxes = self.glyph_boxes(art.sku(coins, sale), art.SKU_FILL)
                # The separator starts lowest; the others' bottoms give the line.
                separator = max(boxes, key=lambda b: b[1])
                bottoms = sorted(b[3] for b in boxes if b is not separator)
                line = bottoms[len(bottoms) // 2]
                height = separator[3] - separator[1]
                self.assertGreaterEqual(separator[3] - line, height / 3, (separator, line))

    def test_each_amount_keeps_clear_of_its_coins_and_its_star(self):
        import numpy as np
        from resgen import art, common, screens
        # 8 design units where the image is drawn smallest: 0.9 x 854/1136 of its 400 units.
        gap = 8 * 1000 / (400 * 0.9 * 854 / 1136)
        stroke = 8
        amounts = [(n, False) for n in screens.PACK_COINS] + [(2 * n, True) for n in screens.PACK_COINS]
        for coins, sale in amounts:
            with self.subTest(coins=coins, sale=sale):
                with mock.patch.object(common, "coin", wraps=common.coin) as coin, \
                        mock.patch.object(art, "star_path", wraps=art.star_path) as star:
                    img = art.sku(coins, sale)
                # Each coin's circle and the star's points, with half their outline, along x.
                outline = coin.call_args.kwargs["outline"] / 2
                shapes = [(c.args[1], c.args[3] + outline) for c in coin.call_args_list]
                shapes += [(s.args[1], s.args[3] + outline) for s in star.call_args_list]
                self.assertEqual(len(star.call_args_list), 1 if sale else 0)
                columns = np.nonzero(self.painted(img, art.SKU_FILL).any(axis=0))[0]
                left, right = columns.min() - stroke, columns.max() + stroke
                for x, r in shapes:
                    self.assertTrue(x + r + gap <= left or x - r - gap >= right, (x - r, x + r, left, right))
                self.assertLessEqual(right, img.width)
