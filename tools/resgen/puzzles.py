"""Puzzle animations: an emoji picture moving over a soft card, packed into numbered sheets.

Frames are named "<folder>/NNNN" (no extension), sheets "sheet<i>.png" / "sheet<i>.plist".
"""

import colorsys
import hashlib
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

from . import common, levels, sheetpack

W, H = levels.FRAME_SIZE
PICTURE_H = 236
GROUND = 318  # baseline the picture stands on


def _seed(text):
    return int(hashlib.sha1(text.encode()).hexdigest()[:12], 16)


def background(category):
    """A pastel card coloured by the category, with a lighter panel and faint dots.

    Flat colours keep the sheets small: the packs hold 700 of these puzzles.
    """
    rnd = random.Random(_seed(category))
    hue = rnd.random()
    edge = tuple(int(v * 255) for v in colorsys.hsv_to_rgb(hue, 0.42, 0.95))
    panel = tuple(int(v * 255) for v in colorsys.hsv_to_rgb(hue, 0.26, 1.0))
    card = Image.new("RGBA", (W, H), edge + (255,))
    d = ImageDraw.Draw(card)
    d.rounded_rectangle((18, 18, W - 19, H - 19), radius=36, fill=panel + (255,))
    dot = tuple(int(v * 255) for v in colorsys.hsv_to_rgb(hue, 0.16, 1.0)) + (255,)
    for _ in range(14):
        r = rnd.uniform(6, 20)
        x, y = rnd.uniform(40, W - 40), rnd.uniform(40, H - 40)
        d.ellipse((x - r, y - r, x + r, y + r), fill=dot)
    return card


def _pose(style, t):
    """(dx, dy, scale x, scale y, angle in degrees, shadow scale) at phase t in [0, 1)."""
    s = math.sin(2 * math.pi * t)
    c = math.cos(2 * math.pi * t)
    if style == "bounce":
        h = abs(math.sin(math.pi * t))
        squash = 0.1 * (1 - h) ** 4
        return 0, -52 * h, 1 + squash, 1 - squash, 0, 1 - 0.45 * h
    if style == "wobble":
        return 0, 0, 1, 1, 11 * s, 1
    if style == "turn":
        return 0, 0, c, 1, 0, max(0.3, abs(c))
    if style == "pulse":
        k = 1 + 0.11 * s
        return 0, 0, k, k, 0, k
    if style == "slide":
        return 74 * s, 0, 1, 1, -9 * c, 1
    raise ValueError("unknown animation style %r" % style)


def _shadow(half_width):
    w, h = int(half_width * 2 + 24), 48
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse((12, 12, w - 12, h - 12), fill=(0, 0, 0, 60))
    return sh.filter(ImageFilter.GaussianBlur(5))


def frames(puzzle):
    """The puzzle's frames as RGB images, frame 0 first."""
    card = background(puzzle.category)
    pic = common.emoji(puzzle.emoji.replace("\ufe0f", ""), PICTURE_H)
    mirrored = pic.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    out = []
    for i in range(puzzle.frames):
        dx, dy, sx, sy, angle, shadow = _pose(puzzle.style, i / float(puzzle.frames))
        img = card.copy()
        common.paste_center(img, _shadow(pic.width * 0.42 * shadow), W / 2 + dx, GROUND)
        src = mirrored if sx < 0 else pic
        w = max(4, int(round(src.width * max(abs(sx), 0.04))))
        h = max(4, int(round(src.height * sy)))
        p = src.resize((w, h), Image.BICUBIC)
        if angle:
            p = p.rotate(angle, resample=Image.BICUBIC, expand=True)
        cx = W / 2 + dx
        cy = GROUND - 6 - h / 2.0 + dy
        common.paste_center(img, p, cx, cy)
        out.append(img.convert("RGB"))
    return out


def write(puzzle, directory):
    """Writes sheet0..sheet(n-1) of the puzzle into directory; returns the file paths."""
    pics = frames(puzzle)
    packed = [sheetpack.Frame("%s/%04d" % (puzzle.folder, i), img, trim=False, rotatable=False)
              for i, img in enumerate(pics)]
    sheets = sheetpack.pack(packed, levels.SHEET_MAX, padding=2, multipack=True, keep_order=True)
    if len(sheets) != puzzle.sheets:
        raise ValueError("%s: packed into %d sheets, the level list says %d"
                         % (puzzle.folder, len(sheets), puzzle.sheets))
    os.makedirs(directory, exist_ok=True)
    paths = []
    for i, sheet in enumerate(sheets):
        png = os.path.join(directory, "sheet%d.png" % i)
        plist = os.path.join(directory, "sheet%d.plist" % i)
        sheetpack.write_sheet(sheet, png, plist, fmt=2, mode="RGB", palette=True)
        paths += [png, plist]
    return paths


def placeholder(path):
    """animations/temp.png: the hidden 640 x 360 stand-in the gameplay screen starts with."""
    img = background("temp")
    common.text(img, (W / 2, H / 2), "?", 200, fill=common.WHITE)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.convert("RGB").save(path)
    return [path]
