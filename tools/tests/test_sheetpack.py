import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageDraw

from resgen import sheetpack

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def picture(w, h, box, colour):
    """A frame with transparent borders around a coloured, non-symmetric blot."""
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rectangle(box, fill=colour)
    d.rectangle((box[0], box[1], box[0] + 2, box[1] + 1), fill=(255, 255, 255, 255))
    return img


def frames():
    return [
        sheetpack.Frame("wide.png", picture(90, 30, (5, 4, 80, 20), (200, 30, 30, 255))),
        sheetpack.Frame("tall.png", picture(30, 120, (3, 10, 25, 111), (30, 200, 30, 255))),
        sheetpack.Frame("corner.png", picture(64, 64, (0, 0, 20, 10), (30, 30, 200, 255))),
        sheetpack.Frame("full.png", picture(40, 40, (0, 0, 39, 39), (120, 90, 10, 200))),
        sheetpack.Frame("odd.png", picture(51, 33, (7, 3, 44, 30), (10, 150, 150, 255))),
    ]


class RoundTrip(unittest.TestCase):
    """What the packer writes, read back as the engine does, gives the original pictures."""

    def pack_and_read(self, fmt, rotate, tmp):
        originals = {f.name: f.image.copy() for f in frames()}
        fs = frames()
        sheets = sheetpack.pack(fs, (128, 256), padding=2, allow_rotation=rotate)
        png, plist = os.path.join(tmp, "s.png"), os.path.join(tmp, "s.plist")
        sheetpack.write_sheet(sheets[0], png, plist, fmt=fmt, polygons=True)
        return originals, fs, sheetpack.extract(png, plist), plist

    def test_every_format_restores_each_frame(self):
        for fmt, rotate in ((0, False), (1, False), (2, True), (3, True)):
            with self.subTest(format=fmt), tempfile.TemporaryDirectory() as tmp:
                originals, fs, got, _ = self.pack_and_read(fmt, rotate, tmp)
                self.assertEqual(set(got), set(originals))
                for name, img in originals.items():
                    self.assertEqual(got[name].tobytes(), img.tobytes(), name)
                if rotate:
                    self.assertTrue(any(f.rotated for f in fs), "nothing was rotated")
                self.assertTrue(any(f.trimmed_size() != f.source_size for f in fs))

    def test_offset_points_up_from_the_untrimmed_centre(self):
        with tempfile.TemporaryDirectory() as tmp:
            _, _, _, plist = self.pack_and_read(2, False, tmp)
            with open(plist, "rb") as f:
                doc = plistlib.load(f)
            corner = doc["frames"]["corner.png"]
            # Content in the top-left: left of the centre and above it.
            self.assertEqual(corner["offset"], "{-21.5,26.5}")
            self.assertEqual(corner["sourceSize"], "{64,64}")
            self.assertEqual(doc["metadata"]["format"], 2)

    def test_format3_has_aliases_and_a_rectangle_polygon(self):
        fs = frames()
        fs[0].aliases = ["w"]
        sheet = sheetpack.pack(fs, (256, 256))[0]
        doc = sheetpack.sheet_plist(sheet, 3, "s.png", polygons=True)
        wide = doc["frames"]["wide.png"]
        self.assertEqual(wide["aliases"], ["w"])
        self.assertEqual(len(wide["vertices"].split()), 8)
        self.assertEqual(len(wide["verticesUV"].split()), 8)
        self.assertEqual(wide["triangles"], "0 1 2 0 2 3")


class Limits(unittest.TestCase):
    def test_multipack_spills_into_numbered_sheets_in_order(self):
        fs = [sheetpack.Frame("%04d" % i, Image.new("RGB", (60, 40)), trim=False)
              for i in range(7)]
        sheets = sheetpack.pack(fs, (128, 90), padding=2, multipack=True, keep_order=True)
        self.assertEqual([len(s.frames) for s in sheets], [4, 3])
        self.assertEqual([f.name for f in sheets[1].frames], ["0004", "0005", "0006"])

    def test_refusals(self):
        big = [sheetpack.Frame("big", Image.new("RGB", (300, 10)), trim=False)]
        with self.assertRaises(sheetpack.PackError):
            sheetpack.pack(big, (256, 256))
        many = [sheetpack.Frame(str(i), Image.new("RGB", (100, 100)), trim=False)
                for i in range(5)]
        with self.assertRaises(sheetpack.PackError):
            sheetpack.pack(many, (256, 256))
        twice = [sheetpack.Frame("a", Image.new("RGB", (4, 4))) for _ in range(2)]
        with self.assertRaises(sheetpack.PackError):
            sheetpack.pack(twice, (256, 256))
        fs = frames()
        sheet = sheetpack.pack(fs, (128, 256), allow_rotation=True)[0]
        self.assertTrue(any(f.rotated for f in sheet.frames))
        with self.assertRaises(sheetpack.PackError):
            sheetpack.sheet_plist(sheet, 1, "s.png")


class CommandLine(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "sheet-packer")]
                              + list(args), capture_output=True, text=True)

    def test_packs_files_into_a_sheet(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for f in frames():
                paths.append(os.path.join(tmp, f.name))
                f.image.save(paths[-1])
            out = os.path.join(tmp, "out", "sheet")
            r = self.run_tool("--format", "3", "--trim", "--rotate", "--prefix", "ui/",
                              "--strip-extension", "--alias", "wide.png=banner",
                              "--max-size", "128x256", "-o", out, *paths)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out + ".plist", "rb") as f:
                doc = plistlib.load(f)
            self.assertIn("ui/wide", doc["frames"])
            self.assertEqual(doc["frames"]["ui/wide"]["aliases"], ["banner"])
            self.assertEqual(doc["metadata"]["textureFileName"], "sheet.png")
            self.assertTrue(os.path.exists(out + ".png"))

    def test_rejects_rotation_in_format_1(self):
        r = self.run_tool("--format", "1", "--rotate", "-o", "/nonexistent/x", "a.png")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("rotated", r.stderr)


if __name__ == "__main__":
    unittest.main()
