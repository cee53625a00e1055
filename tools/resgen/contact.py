"""Contact sheets of a generated bundle, so a person can judge the art at a glance:

  puzzles.png   the first frame of each bundled puzzle with its position, category and answer
  frames.png    every sprite frame of the five interface sheets, read back from the sheets
                (so trimming and rotation are undone as the engine would), with its name
  images.png    the image files loaded by name

Frames are drawn at their point size (pixels / 2.5) on the game's background colour.
"""

import os
import plistlib

from PIL import Image, ImageDraw

from . import common, screens, sheetpack

SCALE = 2.5
LABEL = (0x30, 0x20, 0x10)


def _font(size):
    return common.font(common.FONT_BOLD, size)


def _grid(cells, columns, cell_w, cell_h, title):
    rows = (len(cells) + columns - 1) // columns
    out = Image.new("RGB", (columns * cell_w + 20, rows * cell_h + 80), (0xff, 0xf1, 0xd0))
    d = ImageDraw.Draw(out)
    d.text((12, 20), title, font=_font(34), fill=LABEL)
    for i, draw in enumerate(cells):
        x, y = 10 + (i % columns) * cell_w, 70 + (i // columns) * cell_h
        draw(out, d, x, y)
    return out


def puzzles(bundle):
    with open(os.path.join(bundle, "sounds", "Wemble_Levels.mp3"), "rb") as f:
        entries = plistlib.load(f)[:100]
    cells = []
    for pos, e in enumerate(entries):
        folder = os.path.join(bundle, "animations", e["folder"])
        frame = sheetpack.extract(os.path.join(folder, "sheet0.png"),
                                  os.path.join(folder, "sheet0.plist"))["%s/0000" % e["folder"]]
        thumb = frame.resize((288, 162), Image.LANCZOS)

        def draw(out, d, x, y, thumb=thumb, e=e, pos=pos):
            out.paste(thumb.convert("RGB"), (x + 6, y + 6))
            d.text((x + 6, y + 172), "%d  %s" % (pos, e["category"]), font=_font(18), fill=LABEL)
            d.text((x + 6, y + 196), e["answer"].upper(), font=_font(22), fill=(0xc0, 0x30, 0x10))
        cells.append(draw)
    return _grid(cells, 10, 300, 230, "Bundled puzzles 0-99: first frame, category, answer")


def _fit(img, box):
    k = min(1.0, box[0] / float(img.width), box[1] / float(img.height))
    return img.resize((max(1, int(img.width * k)), max(1, int(img.height * k))), Image.LANCZOS)


def frames(bundle):
    cells = []
    for sheet in screens.SHEETS:
        got = sheetpack.extract(os.path.join(bundle, sheet + ".png"),
                                os.path.join(bundle, sheet + ".plist"))
        for name in sorted(got):
            img = got[name]
            pt = img.resize((max(1, int(img.width / SCALE)), max(1, int(img.height / SCALE))),
                            Image.LANCZOS)

            def draw(out, d, x, y, pt=pt, name=name, sheet=sheet, size=img.size):
                shown = _fit(pt, (272, 196))
                out.paste(shown, (x + 8 + (272 - shown.width) // 2,
                                  y + 6 + (196 - shown.height) // 2), shown)
                d.text((x + 8, y + 206), name, font=_font(17), fill=LABEL)
                d.text((x + 8, y + 228), "%s  %dx%d px" % (sheet, size[0], size[1]),
                       font=_font(14), fill=(0x80, 0x60, 0x40))
            cells.append(draw)
    return _grid(cells, 8, 290, 255, "Interface sprite frames at point size (px / 2.5)")


def images(bundle):
    cells = []
    for name in screens.IMAGE_NAMES + ["animations/temp.png", "particles/confetti.png",
                                       "particles/sparkle.png"]:
        img = Image.open(os.path.join(bundle, name)).convert("RGBA")

        def draw(out, d, x, y, img=img, name=name):
            shown = _fit(img, (420, 420))
            out.paste(shown, (x + 10 + (420 - shown.width) // 2, y + 6), shown)
            d.text((x + 10, y + 432), "%s  %dx%d px" % (name, img.width, img.height),
                   font=_font(18), fill=LABEL)
        cells.append(draw)
    return _grid(cells, 4, 440, 470, "Image files loaded by name")


def write(bundle, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    paths = []
    for name, make in (("puzzles.png", puzzles), ("frames.png", frames), ("images.png", images)):
        path = os.path.join(out_dir, name)
        make(bundle).save(path)
        paths.append(path)
    return paths
