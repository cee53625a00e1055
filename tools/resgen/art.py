"""The screens' art: every sprite frame of the five interface sheets and the image files.

Sizes are pixels for the content scale factor 2.5 (points x 2.5). Labels that the game draws
itself (key letters, coin totals, prices, "DOWNLOAD MORE") are left off the art, so the art
under them stays light or plain enough for black or white text.
"""

import math

import cairo
from PIL import Image, ImageDraw

from . import common as c
from .common import INK, WHITE, rgb


def _img(w, h, draw):
    s, cr = c.surface(w, h)
    draw(cr)
    return c.to_pil(s)


def button(w, h, colour, label=None, size=None, icon=None, pressed=False, label_x=None):
    """A rounded button with an optional label and a small icon drawn before it."""
    face = {}

    def draw(cr):
        face["box"] = c.shape_button(cr, 0, 0, w, h, colour, pressed=pressed)
        if icon:
            x0, y0, w0, h0 = face["box"]
            icon(cr, x0 + h0 * 0.62, y0 + h0 / 2.0, h0 * 0.3)

    img = _img(w, h, draw)
    if label:
        x0, y0, w0, h0 = face["box"]
        cx = label_x if label_x is not None else x0 + w0 / 2.0 + (h0 * 0.35 if icon else 0)
        c.text(img, (cx, y0 + h0 * 0.5), label, size or int(h0 * 0.5), fill=WHITE,
               max_width=w0 - (h0 * 1.5 if icon else h0 * 0.6))
    return img


def round_icon_button(size, colour, icon):
    def draw(cr):
        cx, cy, r = c.circle_button(cr, size, colour)
        icon(cr, cx, cy, r * 0.55)
    return _img(size, size, draw)


# Icons: each draws centred at (x, y) within radius r.
def _ink_stroke(cr, width, colour=WHITE):
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.set_source_rgb(*rgb(INK))
    cr.set_line_width(width * 1.9)
    cr.stroke_preserve()
    cr.set_source_rgb(*rgb(colour))
    cr.set_line_width(width)
    cr.stroke()


def icon_back(cr, x, y, r):
    cr.move_to(x + r * 0.2, y - r * 0.75)
    cr.line_to(x - r * 0.55, y)
    cr.line_to(x + r * 0.2, y + r * 0.75)
    cr.move_to(x - r * 0.5, y)
    cr.line_to(x + r * 0.8, y)
    _ink_stroke(cr, r * 0.28)


def icon_menu(cr, x, y, r):
    for dy in (-0.6, 0, 0.6):
        cr.move_to(x - r * 0.75, y + dy * r)
        cr.line_to(x + r * 0.75, y + dy * r)
    _ink_stroke(cr, r * 0.26)


def icon_close(cr, x, y, r):
    k = r * 0.62
    cr.move_to(x - k, y - k)
    cr.line_to(x + k, y + k)
    cr.move_to(x + k, y - k)
    cr.line_to(x - k, y + k)
    _ink_stroke(cr, r * 0.3)


def icon_play(cr, x, y, r):
    cr.move_to(x - r * 0.5, y - r * 0.75)
    cr.line_to(x + r * 0.8, y)
    cr.line_to(x - r * 0.5, y + r * 0.75)
    cr.close_path()
    cr.set_source_rgb(*rgb(WHITE))
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.set_line_width(r * 0.14)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.stroke()


def icon_speaker(off):
    def draw(cr, x, y, r):
        cr.move_to(x - r * 0.9, y - r * 0.3)
        cr.line_to(x - r * 0.45, y - r * 0.3)
        cr.line_to(x + r * 0.1, y - r * 0.8)
        cr.line_to(x + r * 0.1, y + r * 0.8)
        cr.line_to(x - r * 0.45, y + r * 0.3)
        cr.line_to(x - r * 0.9, y + r * 0.3)
        cr.close_path()
        cr.set_source_rgb(*rgb(WHITE))
        cr.fill_preserve()
        cr.set_source_rgb(*rgb(INK))
        cr.set_line_width(r * 0.12)
        cr.set_line_join(cairo.LINE_JOIN_ROUND)
        cr.stroke()
        if off:
            k = r * 0.3
            cr.move_to(x + r * 0.4, y - k)
            cr.line_to(x + r * 0.4 + 2 * k, y + k)
            cr.move_to(x + r * 0.4 + 2 * k, y - k)
            cr.line_to(x + r * 0.4, y + k)
            _ink_stroke(cr, r * 0.16, c.RED)
        else:
            for k in (0.45, 0.8):
                cr.new_sub_path()
                cr.arc(x + r * 0.1, y, r * k, -0.8, 0.8)
                _ink_stroke(cr, r * 0.13)
    return draw


def icon_coin(cr, x, y, r):
    c.coin(cr, x, y, r, outline=max(3, r * 0.12))


def icon_star(cr, x, y, r, colour=c.YELLOW):
    star_path(cr, x, y, r, r * 0.45, 5)
    cr.set_source_rgb(*rgb(colour))
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.set_line_width(r * 0.12)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.stroke()


def icon_apps(cr, x, y, r):
    for dx in (-0.5, 0.5):
        for dy in (-0.5, 0.5):
            c.round_rect(cr, x + dx * r - r * 0.38, y + dy * r - r * 0.38, r * 0.76, r * 0.76,
                         r * 0.18)
    cr.set_source_rgb(*rgb(WHITE))
    c.fill_and_outline(cr, r * 0.12)


def icon_shield(cr, x, y, r):
    cr.move_to(x, y - r)
    cr.curve_to(x + r * 0.5, y - r * 0.7, x + r * 0.8, y - r * 0.75, x + r * 0.85, y - r * 0.7)
    cr.curve_to(x + r * 0.85, y + r * 0.2, x + r * 0.5, y + r * 0.7, x, y + r)
    cr.curve_to(x - r * 0.5, y + r * 0.7, x - r * 0.85, y + r * 0.2, x - r * 0.85, y - r * 0.7)
    cr.curve_to(x - r * 0.8, y - r * 0.75, x - r * 0.5, y - r * 0.7, x, y - r)
    cr.close_path()
    cr.set_source_rgb(*rgb(WHITE))
    c.fill_and_outline(cr, r * 0.12)


def star_path(cr, x, y, r_out, r_in, points):
    for i in range(points * 2):
        a = -math.pi / 2 + math.pi * i / points
        rr = r_out if i % 2 == 0 else r_in
        (cr.move_to if i == 0 else cr.line_to)(x + rr * math.cos(a), y + rr * math.sin(a))
    cr.close_path()


def coin_frame(size, mark_size=None):
    img = _img(size, size, lambda cr: c.coin(cr, size / 2.0, size * 0.47, size * 0.43,
                                             outline=max(4, size // 28)))
    return c.text(img, (size / 2.0, size * 0.47), "$", mark_size or int(size * 0.5),
                  fill=(0xff, 0xf3, 0xb0), stroke=INK, path=c.FONT_BOLD)


def key_tile(colour, pressed, size=(150, 150)):
    """The 150 px tile, or the same drawing scaled to another size."""
    def draw(cr):
        cr.scale(size[0] / 150.0, size[1] / 150.0)
        c.shape_button(cr, 4, 4, 142, 142, colour, radius=30, pressed=pressed, lip=12)
    return _img(size[0], size[1], draw)


def key_border():
    def draw(cr):
        c.round_rect(cr, 8, 8, 134, 134, 28)
        cr.set_source_rgba(1, 1, 1, 0.55)
        cr.fill_preserve()
        cr.set_source_rgba(*rgb(INK), 0.55)
        cr.set_line_width(7)
        cr.set_dash([18, 10])
        cr.stroke()
    return _img(150, 150, draw)


def spinner(step, steps=16):
    def draw(cr):
        for i in range(steps):
            a = 2 * math.pi * (i - step) / steps - math.pi / 2
            age = (i % steps) / float(steps)
            cr.arc(125 + 92 * math.cos(a), 125 + 92 * math.sin(a), 11 + 9 * (1 - age), 0,
                   2 * math.pi)
            cr.set_source_rgba(*rgb(c.ORANGE), 0.25 + 0.75 * (1 - age))
            cr.fill_preserve()
            cr.set_source_rgba(*rgb(INK), 0.5 * (1 - age))
            cr.set_line_width(3)
            cr.stroke()
    return _img(250, 250, draw)


def pill_coins():
    """coins.png: the top-bar pill; coin glyph 80 pt left of centre, the total on the right."""
    def draw(cr):
        c.round_rect(cr, 80, 22, 462, 112, 56)
        cr.set_source_rgb(*rgb(c.CREAM))
        c.fill_and_outline(cr, 7)
        c.coin(cr, 75, 72, 62, outline=7)
    img = _img(550, 150, draw)
    return c.text(img, (75, 72), "$", 70, fill=(0xff, 0xf3, 0xb0), path=c.FONT_BOLD)


def hint_button(colour, label, icon):
    return button(425, 175, colour, label, size=62, icon=icon)


def icon_eye(cr, x, y, r):
    cr.move_to(x - r, y)
    cr.curve_to(x - r * 0.5, y - r * 0.8, x + r * 0.5, y - r * 0.8, x + r, y)
    cr.curve_to(x + r * 0.5, y + r * 0.8, x - r * 0.5, y + r * 0.8, x - r, y)
    cr.close_path()
    cr.set_source_rgb(*rgb(WHITE))
    c.fill_and_outline(cr, r * 0.14)
    cr.arc(x, y, r * 0.34, 0, 2 * math.pi)
    cr.set_source_rgb(*rgb(INK))
    cr.fill()


def icon_eraser(cr, x, y, r):
    cr.save()
    cr.translate(x, y)
    cr.rotate(-0.6)
    c.round_rect(cr, -r, -r * 0.45, r * 2, r * 0.9, r * 0.2)
    cr.set_source_rgb(*rgb(c.RED, 1.4))
    c.fill_and_outline(cr, r * 0.14)
    cr.rectangle(-r, -r * 0.45, r * 0.8, r * 0.9)
    cr.set_source_rgb(*rgb(WHITE))
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.stroke()
    cr.restore()


def icon_bulb(cr, x, y, r, glow=False):
    if glow:
        for i in range(12):
            a = 2 * math.pi * i / 12
            cr.move_to(x + r * 1.25 * math.cos(a), y - r * 0.2 + r * 1.25 * math.sin(a))
            cr.line_to(x + r * 1.55 * math.cos(a), y - r * 0.2 + r * 1.55 * math.sin(a))
        _ink_stroke(cr, r * 0.1, c.YELLOW)
    cr.arc(x, y - r * 0.2, r * 0.8, math.pi * 0.8, math.pi * 2.2)
    cr.line_to(x + r * 0.35, y + r * 0.75)
    cr.line_to(x - r * 0.35, y + r * 0.75)
    cr.close_path()
    cr.set_source_rgb(*rgb(c.YELLOW, 1.2))
    c.fill_and_outline(cr, r * 0.13)
    c.round_rect(cr, x - r * 0.38, y + r * 0.75, r * 0.76, r * 0.4, r * 0.1)
    cr.set_source_rgb(*rgb(c.GREY))
    cr.fill_preserve()
    cr.set_source_rgb(*rgb(INK))
    cr.stroke()


def letter_tile_icon(letter, colour, overlay):
    """A 300 px dialog icon: a letter key with a marker drawn over it."""
    def draw(cr):
        c.shape_button(cr, 40, 40, 190, 190, colour, radius=36, lip=14)
        if overlay:
            overlay(cr)
    img = _img(300, 300, draw)
    c.text(img, (135, 128), letter, 120, fill=INK, stroke=None)
    return img


def dialog_icons():
    def magnifier(cr):
        cr.arc(200, 200, 62, 0, 2 * math.pi)
        cr.set_source_rgba(1, 1, 1, 0.35)
        cr.fill_preserve()
        _ink_stroke(cr, 16, c.BLUE)
        cr.move_to(244, 244)
        cr.line_to(282, 282)
        _ink_stroke(cr, 22, c.BLUE)

    def cross(cr):
        cr.move_to(170, 170)
        cr.line_to(270, 270)
        cr.move_to(270, 170)
        cr.line_to(170, 270)
        _ink_stroke(cr, 26, c.RED)

    # The glow's rays reach 1.65 radii from the bulb's centre, which sits 0.2 radii above (x, y).
    solve = _img(300, 300, lambda cr: icon_bulb(cr, 150, 167, 85, glow=True))
    return {"expose_icon.png": letter_tile_icon("A", c.YELLOW, magnifier),
            "remove_icon.png": letter_tile_icon("Z", c.YELLOW, cross),
            "solve_icon.png": solve}


def ribbon(w, h, colour, label, size, badge=None):
    """A banner with folded ends; `badge` puts a round seal at that fraction of the width."""
    def draw(cr):
        fold = h * 0.28
        for sx in (0, 1):
            x = 0 if sx == 0 else w - fold * 1.6
            cr.move_to(x, h * 0.3)
            cr.line_to(x + fold * 1.6, h * 0.3)
            cr.line_to(x + fold * 1.6, h * 0.92)
            cr.line_to(x, h * 0.92)
            cr.line_to(x + (fold * 0.6 if sx == 0 else fold), h * 0.61)
            cr.close_path()
            cr.set_source_rgb(*rgb(colour, 0.7))
            c.fill_and_outline(cr, 6)
        c.round_rect(cr, fold, h * 0.1, w - 2 * fold, h * 0.68, h * 0.12)
        cr.set_source(c.vgradient(0, h * 0.8, rgb(colour, 1.2), rgb(colour, 0.9)))
        c.fill_and_outline(cr, 7)
        if badge is not None:
            cr.arc(w * badge, h * 0.45, h * 0.44, 0, 2 * math.pi)
            cr.set_source(c.vgradient(0, h, rgb(c.BLUE, 1.2), rgb(c.BLUE, 0.8)))
            c.fill_and_outline(cr, 7)
    img = _img(w, h, draw)
    left = w * (badge + 0.12) if badge is not None else h * 0.5
    cx = (left + w - h * 0.5) / 2.0 if badge is not None else w / 2.0
    return c.text(img, (cx, h * 0.44), label, size, fill=WHITE,
                  max_width=(w - h * 0.5 - left) * 0.95)


def roll_glow():
    def draw(cr):
        g = cairo.RadialGradient(200, 200, 10, 200, 200, 200)
        g.add_color_stop_rgba(0, 1, 0.95, 0.6, 0.95)
        g.add_color_stop_rgba(1, 1, 0.85, 0.2, 0.0)
        for i in range(12):
            a = 2 * math.pi * i / 12
            cr.move_to(200, 200)
            cr.arc(200, 200, 200, a - 0.13, a + 0.13)
            cr.close_path()
        cr.set_source(g)
        cr.fill()
        cr.arc(200, 200, 110, 0, 2 * math.pi)
        g2 = cairo.RadialGradient(200, 200, 0, 200, 200, 110)
        g2.add_color_stop_rgba(0, 1, 1, 0.8, 0.9)
        g2.add_color_stop_rgba(1, 1, 0.9, 0.4, 0.0)
        cr.set_source(g2)
        cr.fill()
    return _img(400, 400, draw)


def roll_selected(w, h, width, alpha):
    """White selector frames: the wheel tints the outer one, so it is drawn light."""
    def draw(cr):
        m = width / 2.0 + 4
        c.round_rect(cr, m, m, w - 2 * m, h - 2 * m, 40)
        cr.set_source_rgba(*rgb(INK), alpha * 0.6)
        cr.set_line_width(width + 8)
        cr.stroke_preserve()
        cr.set_source_rgba(1, 1, 1, alpha)
        cr.set_line_width(width)
        cr.stroke()
    return _img(w, h, draw)


def roll_selected_inner():
    def draw(cr):
        c.round_rect(cr, 14, 14, 322, 422, 30)
        cr.set_source_rgba(1, 0.95, 0.7, 0.9)
        cr.set_line_width(8)
        cr.set_dash([24, 14])
        cr.stroke()
        cr.set_dash([])
        for y, d in ((14, 1), (436, -1)):
            cr.move_to(175 - 40, y)
            cr.line_to(175 + 40, y)
            cr.line_to(175, y + 46 * d)
            cr.close_path()
            cr.set_source_rgb(*rgb(WHITE))
            c.fill_and_outline(cr, 5)
    return _img(350, 450, draw)


def progress(full):
    def draw(cr):
        c.round_rect(cr, 4, 4, 1242, 117, 58)
        if full:
            cr.set_source(c.vgradient(0, 125, rgb(c.GREEN, 1.35), rgb(c.GREEN, 0.85)))
        else:
            cr.set_source_rgb(*rgb(INK, 1.2))
        c.fill_and_outline(cr, 8)
        if full:
            c.round_rect(cr, 30, 18, 1190, 34, 17)
            cr.set_source_rgba(1, 1, 1, 0.35)
            cr.fill()
    return _img(1250, 125, draw)


def logo():
    """logo.png: the title, a picture frame with a question mark and the strap line."""
    def draw(cr):
        c.round_rect(cr, 440, 40, 370, 300, 40)
        cr.set_source_rgb(*rgb(WHITE))
        c.fill_and_outline(cr, 12)
        c.round_rect(cr, 470, 70, 310, 240, 24)
        cr.set_source(c.vgradient(70, 310, rgb(c.BLUE, 1.5), rgb(c.BLUE, 1.1)))
        cr.fill()
        cr.move_to(470, 300)
        cr.line_to(560, 190)
        cr.line_to(630, 260)
        cr.line_to(690, 200)
        cr.line_to(780, 300)
        cr.close_path()
        cr.set_source_rgb(*rgb(c.GREEN))
        cr.fill()
        cr.arc(720, 120, 28, 0, 2 * math.pi)
        cr.set_source_rgb(*rgb(c.YELLOW))
        cr.fill()
    img = _img(1250, 750, draw)
    c.text(img, (625, 500), "PLOVIX", 250, fill=c.ORANGE, stroke=INK, stroke_width=16)
    c.text(img, (625, 670), "Guess the picture!", 92, fill=WHITE, stroke=INK, stroke_width=8)
    return img


def maker_logo():
    img = Image.new("RGBA", (1000, 300), (0, 0, 0, 0))
    # Fitted within a 40 pixel margin: at 200 pixels the name is wider than the canvas.
    c.text(img, (500, 130), "KEMBROOK", 200, fill=WHITE, stroke=INK, stroke_width=10,
           path=c.FONT_BOLD, max_width=920)
    c.text(img, (500, 260), "GAMES", 70, fill=(0xff, 0xe0, 0xa0), stroke=None, path=c.FONT_BOLD,
           max_width=920)
    return img


def gear_plate():
    def draw(cr):
        cr.arc(250, 250, 236, 0, 2 * math.pi)
        cr.set_source(c.vgradient(0, 500, rgb(WHITE), rgb(c.CREAM, 0.92)))
        c.fill_and_outline(cr, 12)
        cr.arc(250, 250, 200, 0, 2 * math.pi)
        cr.set_source_rgba(*rgb(c.RED), 0.25)
        cr.set_line_width(10)
        cr.stroke()
    return _img(500, 500, draw)


def gear_frame(size, colour, teeth):
    return _img(size, size, lambda cr: c.gear(cr, size / 2.0, size / 2.0, size * 0.47,
                                              size * 0.36, teeth, size * 0.13, colour))


def adfree_badge():
    def draw(cr):
        star_path(cr, 125, 125, 120, 100, 16)
        cr.set_source(c.vgradient(0, 250, rgb(c.RED, 1.2), rgb(c.RED, 0.85)))
        c.fill_and_outline(cr, 6)
    img = _img(250, 250, draw)
    c.text(img, (125, 100), "NO", 70, fill=WHITE)
    return c.text(img, (125, 165), "ADS", 70, fill=WHITE)


def iap_row():
    def draw(cr):
        c.round_rect(cr, 6, 6, 1388, 200, 60)
        cr.set_source_rgb(*rgb(c.ORANGE, 0.6))
        cr.fill()
        c.round_rect(cr, 6, 6, 1388, 188, 60)
        cr.set_source(c.vgradient(0, 200, rgb(c.CREAM), rgb(c.CREAM, 0.93)))
        c.fill_and_outline(cr, 8)
    return _img(1400, 225, draw)


SKU_FILL = (0xff, 0xd8, 0x40)  # the packs' amounts


def _text_with_bold_commas(img, xy, s, size, fill, stroke, stroke_width, max_width):
    """c.text() centred at xy, but with the commas taken from the bold face: the casual face's
    comma sits on the line like a period, so "2,000" read as "2.000"."""
    runs = []
    for i, part in enumerate(s.split(",")):
        if i:
            runs.append((",", c.FONT_BOLD))
        if part:
            runs.append((part, c.FONT_CASUAL))
    while True:
        fonts = [c.font(path, size) for _, path in runs]
        width = sum(f.getlength(t) for (t, _), f in zip(runs, fonts)) + 2 * stroke_width
        if width <= max_width or size <= 8:
            break
        size = int(size * 0.92)
    # One baseline, where c.text's "mm" puts the casual face's.
    ascent, descent = c.font(c.FONT_CASUAL, size).getmetrics()
    x, y = xy[0] - width / 2 + stroke_width, xy[1] + (ascent - descent) / 2
    d = ImageDraw.Draw(img)
    for (t, _), f in zip(runs, fonts):
        d.text((x, y), t, font=f, fill=fill + (255,), anchor="ls", stroke_width=stroke_width,
               stroke_fill=stroke + (255,))
        x += f.getlength(t)
    return img


SKU_GAP = 30  # between a pack's amount and its art: 8 design units where the image is smallest
# In a sale the image sits 50 units further right; its amount ends here, clear of the price
# that the shop writes at the right end of the row.
SKU_SALE_RIGHT = 835


def sku(coins, sale):
    """A pack image: a heap of coins and the amount right of it; in a sale an "x2" star stuck on
    the heap. The amount keeps SKU_GAP from the coins and the star."""
    count = {100: 1, 200: 2, 250: 2, 500: 3, 750: 3, 1500: 4, 2000: 4, 4000: 5,
             5000: 5, 10000: 6}[coins]
    radius, outline = 62, 6
    star = (212, 78, 72)  # x, y, outer radius

    def draw(cr):
        for i in range(count):
            x = 110 + (i % 3) * 60
            y = 120 - (i // 3) * 40 - (i % 3) * 8
            c.coin(cr, x, y, radius, outline=outline)
        if sale:
            star_path(cr, star[0], star[1], star[2], star[2] * 0.76, 14)
            cr.set_source_rgb(*rgb(c.RED))
            c.fill_and_outline(cr, outline)
    img = _img(1000, 200, draw)
    # From the widest heap's right edge, so that every pack's amount starts alike.
    left = 110 + 2 * 60 + radius + outline / 2 + SKU_GAP
    right = SKU_SALE_RIGHT if sale else left + 560
    amount = "{:,} COINS".format(coins)
    write = _text_with_bold_commas if "," in amount else c.text
    write(img, ((left + right) / 2, 100), amount, 96,
          fill=SKU_FILL, stroke=INK, stroke_width=8, max_width=right - left)
    if sale:
        c.text(img, (star[0], star[1]), "x2", 64, fill=WHITE, path=c.FONT_BOLD)
    return img


def side_panel():
    """sidemenu1.png: the side-menu panel, anchored top-left and slid in from the right."""
    def draw(cr):
        c.round_rect(cr, 8, 8, 700, 1694, 60)
        cr.set_source(c.vgradient(0, 1710, rgb(c.CREAM), rgb((0xff, 0xe0, 0xb0))))
        c.fill_and_outline(cr, 12)
        for y in range(60, 1700, 120):
            cr.arc(600, y, 14, 0, 2 * math.pi)
            cr.set_source_rgba(*rgb(c.ORANGE), 0.18)
            cr.fill()
    return _img(650, 1710, draw)


def dialog_panel():
    """dialog.png, 640 x 700 pt, a 520 pt panel centred in it. The close button is placed 130 pt
    in from the image's top-right corner, on the title's line, so the image is as wide as the
    screen: that puts the button near the panel's corner and clear of a 64 pt title."""
    x, w = 150, 1300
    def draw(cr):
        cr.save()
        c.round_rect(cr, x + 10, 150, w, 1570, 90)
        cr.set_source_rgba(0, 0, 0, 0.25)
        cr.fill()
        cr.restore()
        c.round_rect(cr, x, 120, w, 1570, 90)
        cr.set_source(c.vgradient(120, 1690, rgb(WHITE), rgb(c.CREAM, 0.95)))
        c.fill_and_outline(cr, 14)
        c.round_rect(cr, x, 120, w, 300, 90)
        cr.rectangle(x, 330, w, 90)
        cr.set_source(c.vgradient(120, 420, rgb(c.ORANGE, 1.2), rgb(c.ORANGE, 0.95)))
        cr.fill()
        cr.move_to(x + 7, 420)
        cr.line_to(x + w - 7, 420)
        cr.set_source_rgb(*rgb(INK))
        cr.set_line_width(10)
        cr.stroke()
    return _img(1600, 1750, draw)


def roll_strip():
    """roll_rect.png: four 160 x 160 pt cells side by side (cell c = 160 pt = 400 px)."""
    def draw(cr):
        c.round_rect(cr, 6, 40, 1588, 520, 50)
        cr.set_source_rgb(*rgb(c.PURPLE, 0.8))
        c.fill_and_outline(cr, 10)
        for g in range(4):
            c.round_rect(cr, g * 400 + 24, 110, 352, 380, 36)
            cr.set_source(c.vgradient(110, 490, rgb(c.PURPLE, 1.6), rgb(c.PURPLE, 1.25)))
            c.fill_and_outline(cr, 6)
    return _img(1600, 600, draw)


def background_jpg():
    """game-bg.jpg, 2130 x 2840 (852 x 1136 pt): light, so black labels read on it."""
    def draw(cr):
        cr.set_source(c.vgradient(0, 2840, rgb((0xff, 0xf1, 0xc9)), rgb((0xff, 0xd3, 0xa6))))
        cr.paint()
        cr.set_line_width(14)
        for row in range(14):
            for col in range(10):
                x = col * 230 + (115 if row % 2 else 0) + 40
                y = row * 220 + 60
                kind = (row * 3 + col) % 4
                cr.set_source_rgba(1, 1, 1, 0.32)
                if kind == 0:
                    cr.arc(x, y, 34, 0, 2 * math.pi)
                    cr.stroke()
                elif kind == 1:
                    star_path(cr, x, y, 38, 17, 5)
                    cr.fill()
                elif kind == 2:
                    c.round_rect(cr, x - 30, y - 30, 60, 60, 14)
                    cr.stroke()
                else:
                    cr.move_to(x - 30, y)
                    cr.line_to(x + 30, y)
                    cr.move_to(x, y - 30)
                    cr.line_to(x, y + 30)
                    cr.stroke()
    return _img(2130, 2840, draw).convert("RGB")


def particle_confetti():
    return _img(32, 32, lambda cr: (c.round_rect(cr, 4, 8, 24, 16, 3),
                                    cr.set_source_rgb(1, 1, 1), cr.fill()))


def particle_sparkle():
    def draw(cr):
        g = cairo.RadialGradient(32, 32, 0, 32, 32, 32)
        g.add_color_stop_rgba(0, 1, 1, 1, 1)
        g.add_color_stop_rgba(0.35, 1, 1, 1, 0.6)
        g.add_color_stop_rgba(1, 1, 1, 1, 0)
        star_path(cr, 32, 32, 31, 7, 4)
        cr.set_source(g)
        cr.fill()
    return _img(64, 64, draw)


def menu_entry(label, icon, colour):
    return button(1000, 250, colour, label, size=110, icon=icon)
