"""Runs kite-contact-sheets TOOL on a bundled tree and checks what it drew: each sheet's size,
every cell's picture against the art it stands for (read back from the bundle independently,
scaled and placed as the sheet lays it out), ink in every cell's text lines, and no frame's art
cut off at both sides.

  check_sheets.py TOOL BUNDLE_DIR SCRATCH_DIR
"""

import math
import os
import plistlib
import shutil
import subprocess
import sys

from PIL import Image, ImageChops, ImageStat

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from resgen import sheetpack  # noqa: E402

BACKGROUND = (0xff, 0xf1, 0xd0, 0xff)
BACKDROP = (0x6a, 0x5c, 0x50, 0xff)
MARGIN, TITLE = 10, 70
SHEETS = ["splash-screen", "game-0", "game-1", "game-2", "consent"]
IMAGES = ["game-bg.jpg", "dialog.png", "rate-bg.png", "roll_rect.png", "sidemenu.png", "sidemenu1.png",
          "animations/temp.png", "particles/confetti.png", "particles/sparkle.png"]
# Mean difference per channel of 8 x 8 pixel blocks: resampling differs a little from the
# engine's, a wrong, shifted or flipped picture by far more.
MEAN_TOLERANCE = 8.0
BLOCK_TOLERANCE = 48.0


class Sheet:
    def __init__(self, path, columns, cell_w, cell_h, count):
        self.image = Image.open(path).convert("RGB")
        self.columns, self.cell_w, self.cell_h, self.count = columns, cell_w, cell_h, count
        self.expected = (columns * cell_w + 2 * MARGIN,
                         TITLE + int(math.ceil(count / float(columns))) * cell_h + MARGIN)

    def cell(self, index):
        return (MARGIN + (index % self.columns) * self.cell_w, TITLE + (index // self.columns) * self.cell_h)


def fitted(art, box, max_scale, backdrop):
    """The art as the sheet shows it in box (x, y, w, h): scaled, centred, over its backdrop."""
    x, y, w, h = box
    k = min(max_scale, w / float(art.width), h / float(art.height))
    size = (max(1, int(round(art.width * k))), max(1, int(round(art.height * k))))
    shown = Image.new("RGBA", size, backdrop)
    shown.alpha_composite(art.convert("RGBA").resize(size, Image.LANCZOS))
    left, top = int(round(x + (w - size[0]) / 2.0)), int(round(y + (h - size[1]) / 2.0))
    return shown.convert("RGB"), (left, top, left + size[0], top + size[1])


def blocks(img):
    return img.resize((max(1, img.width // 8), max(1, img.height // 8)), Image.BOX)


def compare(sheet, what, art, box, max_scale, backdrop, problems):
    reference, rect = fitted(art, box, max_scale, backdrop)
    diff = ImageChops.difference(blocks(sheet.image.crop(rect)), blocks(reference))
    mean = sum(ImageStat.Stat(diff).mean) / 3.0
    worst = max(hi for _, hi in diff.getextrema())
    if mean > MEAN_TOLERANCE or worst > BLOCK_TOLERANCE:
        problems.append("%s: drawn art differs from the bundle's (mean %.1f, worst block %d)"
                        % (what, mean, worst))


def inked(sheet, what, rect, problems, least=40):
    region = sheet.image.crop(rect)
    plain = Image.new("RGB", region.size, BACKGROUND[:3])
    ink = sum(1 for v in ImageChops.difference(region, plain).convert("L").getdata() if v > 96)
    if ink < least:
        problems.append("%s: no text in %s (%d inked pixels)" % (what, rect, ink))


def edge_lettering(art, x):
    """Opaque pixels of column x lighter than the ink outline every drawn shape ends in."""
    column = art.crop((x, 0, x + 1, art.height))
    return sum(1 for (r, g, b, a) in column.getdata() if a >= 128 and (r * 299 + g * 587 + b * 114) // 1000 > 96)


def cut_off(what, art, problems):
    # Buttons and bars meet their frame with their outline; fill or lettering at both side
    # edges means the art runs past the frame.
    if edge_lettering(art, 0) and edge_lettering(art, art.width - 1):
        problems.append("%s: cut off at both sides" % what)


def check_puzzles(out, bundle, problems):
    sheet = Sheet(os.path.join(out, "puzzles.png"), 10, 300, 230, 100)
    with open(os.path.join(bundle, "sounds", "Wemble_Levels.mp3"), "rb") as f:
        levels = plistlib.load(f)[:100]
    for i, level in enumerate(levels):
        folder = os.path.join(bundle, "animations", level["folder"])
        art = sheetpack.extract(os.path.join(folder, "sheet0.png"),
                                os.path.join(folder, "sheet0.plist"))[level["folder"] + "/0000"]
        x, y = sheet.cell(i)
        what = "puzzles.png cell %d (%s)" % (i, level["folder"])
        compare(sheet, what, art, (x + 6, y + 6, 288, 162), 1.0, BACKGROUND, problems)
        inked(sheet, what, (x + 6, y + 172, x + 294, y + 194), problems)
        inked(sheet, what, (x + 6, y + 196, x + 294, y + 222), problems)
    return sheet


def check_frames(out, bundle, problems):
    frames = []
    for name in SHEETS:
        got = sheetpack.extract(os.path.join(bundle, name + ".png"), os.path.join(bundle, name + ".plist"))
        frames += [(frame, got[frame]) for frame in sorted(got)]
    sheet = Sheet(os.path.join(out, "frames.png"), 8, 290, 255, len(frames))
    for i, (name, art) in enumerate(frames):
        x, y = sheet.cell(i)
        what = "frames.png cell %d (%s)" % (i, name)
        cut_off(what, art, problems)
        compare(sheet, what, art, (x + 8, y + 6, 272, 196), 1 / 2.5, BACKGROUND, problems)
        inked(sheet, what, (x + 8, y + 206, x + 280, y + 226), problems)
        inked(sheet, what, (x + 8, y + 228, x + 280, y + 246), problems, least=20)
    return sheet


def check_images(out, bundle, problems):
    sheet = Sheet(os.path.join(out, "images.png"), 4, 440, 470, len(IMAGES))
    for i, name in enumerate(IMAGES):
        x, y = sheet.cell(i)
        what = "images.png cell %d (%s)" % (i, name)
        compare(sheet, what, Image.open(os.path.join(bundle, name)), (x + 10, y + 6, 420, 420), 4.0, BACKDROP,
                problems)
        inked(sheet, what, (x + 10, y + 432, x + 430, y + 456), problems)
    return sheet


def main(tool, bundle, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    run = subprocess.run([tool, bundle, scratch], capture_output=True, text=True, timeout=240)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        print("kite-contact-sheets exited with %d" % run.returncode)
        return 1
    problems = []
    for check in (check_puzzles, check_frames, check_images):
        sheet = check(scratch, bundle, problems)
        if sheet.image.size != sheet.expected:
            problems.append("%s is %dx%d, expected %dx%d" % ((check.__name__,) + sheet.image.size + sheet.expected))
    for line in problems:
        print(line)
    print("contact sheets: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
