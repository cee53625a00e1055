"""Shared drawing helpers: cairo for shapes, Pillow for text and emoji, one palette."""

import math

import cairo
import numpy as np
from PIL import Image, ImageDraw, ImageFont

# The faces the art draws with and the three the game ships (from Debian's font packages, see
# extras.py). The game's texts use a narrow hand-lettered face: the screens' type sizes are set
# for one, and the art's wider casual face would run titles off the screen.
FONT_CASUAL = "/usr/share/fonts/truetype/humor-sans/Humor-Sans.ttf"
FONT_NARROW_CASUAL = "/usr/share/fonts/opentype/bwht/BecauseWeBuild-Regular.otf"
FONT_GEOMETRIC = "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf"
FONT_BOLD = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"
FONT_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
EMOJI_STRIKE = 109  # the colour font's only bitmap size

INK = (0x3a, 0x24, 0x18)          # outlines and dark text
WHITE = (0xff, 0xff, 0xff)
ORANGE = (0xff, 0x8c, 0x1a)
GREEN = (0x3c, 0xc2, 0x5a)
BLUE = (0x2f, 0x86, 0xeb)
PURPLE = (0x9b, 0x59, 0xd9)
RED = (0xe8, 0x3a, 0x3a)
YELLOW = (0xff, 0xd2, 0x3f)
GOLD = (0xff, 0xc1, 0x07)
GREY = (0xa8, 0xa8, 0xa8)
CREAM = (0xff, 0xf6, 0xe0)


def rgb(c, k=1.0):
    """A colour as cairo floats, lightened (k > 1) or darkened (k < 1)."""
    if k >= 1.0:
        return tuple(min(1.0, v / 255.0 + (1 - v / 255.0) * (k - 1.0)) for v in c)
    return tuple(v / 255.0 * k for v in c)


def surface(w, h):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    return s, cairo.Context(s)


def to_pil(surf):
    """Cairo's premultiplied BGRA to a straight-alpha RGBA image."""
    surf.flush()
    w, h, stride = surf.get_width(), surf.get_height(), surf.get_stride()
    buf = np.frombuffer(surf.get_data(), np.uint8).reshape(h, stride)[:, :w * 4]
    bgra = buf.reshape(h, w, 4).astype(np.float32)
    a = bgra[..., 3:4]
    safe = np.where(a > 0, a, 1.0)
    rgb_ = np.where(a > 0, bgra[..., :3] * 255.0 / safe, 0)
    out = np.concatenate([rgb_[..., 2:3], rgb_[..., 1:2], rgb_[..., 0:1], a], axis=2)
    return Image.fromarray(np.clip(out + 0.5, 0, 255).astype(np.uint8), "RGBA")


def round_rect(cr, x, y, w, h, r):
    r = min(r, w / 2.0, h / 2.0)
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def vgradient(y0, y1, top, bottom):
    g = cairo.LinearGradient(0, y0, 0, y1)
    g.add_color_stop_rgb(0, *top)
    g.add_color_stop_rgb(1, *bottom)
    return g


def fill_and_outline(cr, width):
    """Fills the current path with the current source, then strokes it with an ink outline."""
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.set_line_width(width)
    cr.stroke()


def shape_button(cr, x, y, w, h, colour, radius=None, outline=6, lip=None, pressed=False):
    """A chunky rounded button: dark lip below, gradient face, gloss, ink outline."""
    r = h * 0.32 if radius is None else radius
    lip = max(6, int(h * 0.07)) if lip is None else lip
    if pressed:
        y += lip
        lip = 0
    face_h = h - lip - outline
    x0, y0, w0 = x + outline / 2.0, y + outline / 2.0, w - outline
    if lip:
        round_rect(cr, x0, y0 + lip, w0, face_h, r)
        cr.set_source_rgb(*rgb(colour, 0.62))
        fill_and_outline(cr, outline)
    round_rect(cr, x0, y0, w0, face_h, r)
    cr.set_source(vgradient(y0, y0 + face_h, rgb(colour, 1.25), rgb(colour, 0.92)))
    fill_and_outline(cr, outline)
    # Gloss over the upper part of the face.
    inset = outline * 1.6
    round_rect(cr, x0 + inset, y0 + inset, w0 - 2 * inset, face_h * 0.42, max(1, r - inset))
    cr.set_source_rgba(1, 1, 1, 0.28)
    cr.fill()
    return (x0, y0, w0, face_h)


def circle_button(cr, size, colour, outline=6, lip=None):
    lip = max(6, int(size * 0.06)) if lip is None else lip
    r = (size - outline - lip) / 2.0
    cx, cy = size / 2.0, outline / 2.0 + r
    cr.arc(cx, cy + lip, r, 0, 2 * math.pi)
    cr.set_source_rgb(*rgb(colour, 0.62))
    fill_and_outline(cr, outline)
    cr.arc(cx, cy, r, 0, 2 * math.pi)
    cr.set_source(vgradient(cy - r, cy + r, rgb(colour, 1.25), rgb(colour, 0.9)))
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.stroke()
    cr.save()
    cr.translate(cx, cy - r * 0.45)
    cr.scale(1.0, 0.5)
    cr.arc(0, 0, r * 0.7, 0, 2 * math.pi)
    cr.restore()
    cr.set_source_rgba(1, 1, 1, 0.25)
    cr.fill()
    return cx, cy, r


def coin(cr, cx, cy, r, outline=5, mark="$"):
    """A gold coin; the mark is drawn afterwards with text()."""
    cr.arc(cx, cy + r * 0.08, r, 0, 2 * math.pi)
    cr.set_source_rgb(*rgb(GOLD, 0.7))
    cr.fill()
    cr.arc(cx, cy, r, 0, 2 * math.pi)
    g = cairo.RadialGradient(cx - r * 0.3, cy - r * 0.3, r * 0.1, cx, cy, r)
    g.add_color_stop_rgb(0, *rgb(YELLOW, 1.35))
    g.add_color_stop_rgb(1, *rgb(GOLD, 0.95))
    cr.set_source(g)
    fill_and_outline(cr, outline)
    cr.arc(cx, cy, r * 0.74, 0, 2 * math.pi)
    cr.set_source_rgba(*rgb(GOLD, 0.75), 0.9)
    cr.set_line_width(max(2, r * 0.07))
    cr.stroke()


def gear(cr, cx, cy, r_out, r_in, teeth, hole, colour):
    cr.new_path()
    steps = teeth * 4
    for i in range(steps + 1):
        a = 2 * math.pi * i / steps
        rr = r_out if (i % 4) in (1, 2) else r_in
        px, py = cx + rr * math.cos(a), cy + rr * math.sin(a)
        if i == 0:
            cr.move_to(px, py)
        else:
            cr.line_to(px, py)
    cr.close_path()
    cr.new_sub_path()
    cr.arc_negative(cx, cy, hole, 2 * math.pi, 0)
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.set_source(vgradient(cy - r_out, cy + r_out, rgb(colour, 1.3), rgb(colour, 0.85)))
    fill_and_outline(cr, max(3, r_out * 0.05))
    cr.set_fill_rule(cairo.FILL_RULE_WINDING)


_font_cache = {}


def font(path, size):
    key = (path, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(path, size)
    return _font_cache[key]


def text(img, xy, s, size, fill=WHITE, stroke=INK, stroke_width=None, path=FONT_CASUAL,
         anchor="mm", max_width=None):
    """Draws s centred (by default) at xy; shrinks it to max_width when given."""
    d = ImageDraw.Draw(img)
    sw = max(2, size // 12) if stroke_width is None else stroke_width
    while True:
        f = font(path, size)
        box = d.textbbox((0, 0), s, font=f, stroke_width=sw if stroke else 0)
        if max_width is None or box[2] - box[0] <= max_width or size <= 8:
            break
        size = int(size * 0.92)
        sw = max(2, size // 12) if stroke_width is None else stroke_width
    d.text(xy, s, font=f, fill=fill + (255,) if len(fill) == 3 else fill, anchor=anchor,
           stroke_width=sw if stroke else 0, stroke_fill=(stroke + (255,)) if stroke else None)
    return img


def emoji(ch, height):
    """The colour emoji `ch` as an RGBA image `height` pixels high (trimmed)."""
    f = ImageFont.truetype(FONT_EMOJI, EMOJI_STRIKE, layout_engine=ImageFont.Layout.RAQM)
    img = Image.new("RGBA", (EMOJI_STRIKE * 3, EMOJI_STRIKE * 2), (0, 0, 0, 0))
    ImageDraw.Draw(img).text((4, 4), ch, font=f, embedded_color=True)
    box = img.getbbox()
    if box is None:
        raise ValueError("the emoji font has no picture for %r" % ch)
    img = img.crop(box)
    w = max(1, round(img.width * height / img.height))
    return img.resize((w, height), Image.LANCZOS)


def paste_center(base, img, cx, cy):
    base.alpha_composite(img, (int(round(cx - img.width / 2.0)), int(round(cy - img.height / 2.0))))
