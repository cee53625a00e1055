"""Which frame goes into which interface sheet, and the image files loaded by name."""

import os

from PIL import Image

from . import art, common as c, sheetpack
from .common import BLUE, GREEN, GREY, ORANGE, PURPLE, RED, YELLOW

SHEETS = ["splash-screen", "game-0", "game-1", "game-2", "consent"]
# Placed after CLASS_SCREENS below: "class<N>/keys" and "class<N>/pieces", the key tiles and the
# gameplay screen's other frames made for each class's screen.
MAX_SHEET = (4096, 4096)

KEY_COLOURS = {"a": (0xff, 0xe0, 0x70), "b": (0x9e, 0xd8, 0xff), "c": (0xff, 0xb8, 0xca),
               "d": (0xbc, 0xf0, 0x9c)}
PACK_COINS = [100, 250, 750, 2000, 5000]


def _splash():
    return {
        "Kembrook.png": art.maker_logo,
        "Shape-3.png": art.gear_plate,
        "big-gear.png": lambda: art.gear_frame(250, ORANGE, 12),
        "small-gear.png": lambda: art.gear_frame(150, (0x8a, 0x9b, 0xb0), 9),
    }


def _game0():
    f = {
        "back.png": lambda: art.round_icon_button(150, BLUE, art.icon_back),
        "coins.png": art.pill_coins,
        "menu.png": lambda: art.round_icon_button(150, BLUE, art.icon_menu),
        "hint1.png": lambda: art.hint_button(BLUE, "REVEAL", art.icon_eye),
        "hint2.png": lambda: art.hint_button(PURPLE, "REMOVE", art.icon_eraser),
        "hint3.png": lambda: art.hint_button(ORANGE, "SOLVE", art.icon_bulb),
        "dollar.png": lambda: art.coin_frame(150),
        "yac_continue.png": lambda: art.button(750, 200, GREEN, "CONTINUE", size=100),
        "yac_watch.png": lambda: art.button(750, 200, BLUE, "WATCH", size=100,
                                            icon=art.icon_play),
        "key-border.png": art.key_border,
    }
    f.update(_key_tiles(""))
    # 16 frames are played; a 17th is there for code that counts one more.
    for i in range(1, 18):
        f["spinner%d.png" % i] = lambda i=i: art.spinner(i - 1)
    return f


def _key_tiles(prefix, size=(150, 150)):
    """Each style's key tile, normal and pressed, named with `prefix` in front."""
    f = {}
    for k, colour in KEY_COLOURS.items():
        f["%skey-%s.png" % (prefix, k)] = lambda colour=colour: art.key_tile(colour, False, size)
        f["%skey-%s-overstate.png" % (prefix, k)] = lambda colour=colour: art.key_tile(
            tuple(int(v * 0.82) for v in colour), True, size)
    return f


def _game1():
    f = {
        "dialog_close.png": lambda: art.round_icon_button(175, RED, art.icon_close),
        "dialog_use_coins.png": _use_coins,
        "dialog_watch_video.png": lambda: art.button(900, 165, BLUE, "WATCH VIDEO", size=80,
                                                     icon=art.icon_play),
        "lvl_up_bar.png": lambda: art.ribbon(1100, 250, YELLOW, "NEW LEVEL!", 110, badge=0.2),
        "get_reward.png": lambda: art.button(750, 250, GREEN, "GET REWARD", size=96,
                                             icon=art.icon_star),
        "roll_title.png": lambda: art.ribbon(1250, 200, RED, "SPIN FOR COINS", 96),
        "roll_glow.png": art.roll_glow,
        "roll_coin.png": lambda: art.coin_frame(225),
        "roll_selected1.png": lambda: art.roll_selected(400, 520, 22, 1.0),
        "roll_selected2.png": art.roll_selected_inner,
    }
    f.update({name: (lambda img=img: img) for name, img in art.dialog_icons().items()})
    return f


def _use_coins():
    """The price (white, 0.87 of the width) sits on a dark tab with the coin before it."""
    img = art.button(900, 165, ORANGE, "USE COINS", size=80, label_x=330)

    def tab(cr):
        c.round_rect(cr, 620, 22, 262, 100, 40)
        cr.set_source_rgba(*c.rgb(c.INK), 0.55)
        cr.fill()
        c.coin(cr, 680, 72, 36, outline=5)
    overlay = art._img(900, 165, tab)
    img.alpha_composite(overlay)
    return img


def _game2():
    f = {
        "logo.png": art.logo,
        "play.png": lambda: art.button(900, 275, GREEN, "PLAY", size=150, icon=art.icon_play),
        "buy-coins.png": lambda: art.button(900, 275, ORANGE, "BUY COINS", size=120,
                                            icon=art.icon_coin),
        "sound.png": lambda: art.round_icon_button(250, BLUE, art.icon_speaker(False)),
        "sound-off.png": lambda: art.round_icon_button(250, GREY, art.icon_speaker(True)),
        "progress-empty.png": lambda: art.progress(False),
        "progress-full.png": lambda: art.progress(True),
        "download-more.png": lambda: art.button(1050, 275, YELLOW),
        "download-more-disabled.png": lambda: art.button(1050, 275, GREY),
        "menu_close.png": lambda: art.round_icon_button(250, RED, art.icon_close),
        "menu_buy_coins.png": lambda: art.menu_entry("BUY COINS", art.icon_coin, ORANGE),
        "menu_more_apps.png": lambda: art.menu_entry("MORE APPS", art.icon_apps, BLUE),
        "menu_rate.png": lambda: art.menu_entry("RATE US", art.icon_star, PURPLE),
        "menu_sound_on.png": lambda: art.menu_entry("SOUND ON", art.icon_speaker(False), GREEN),
        "menu_sound_off.png": lambda: art.menu_entry("SOUND OFF", art.icon_speaker(True), GREY),
        "menu_data_settings.png": lambda: art.menu_entry("MY DATA", art.icon_shield, BLUE),
        "buy-coins-title.png": lambda: art.ribbon(1250, 325, ORANGE, "COIN SHOP", 150),
        "sale-title.png": lambda: art.ribbon(1250, 325, RED, "BIG SALE!", 150),
        "iap.png": art.iap_row,
        "adfree.png": art.adfree_badge,
    }
    for n, coins in enumerate(PACK_COINS, 1):
        f["coins-sku%d.png" % n] = lambda coins=coins: art.sku(coins, False)
        f["sale-sku%d.png" % n] = lambda coins=coins: art.sku(coins * 2, True)
    return f


def _consent():
    return {
        "decline.png": lambda: art.button(625, 175, GREY, "DECLINE", size=80),
        "rounded_accept.png": lambda: art.button(625, 175, GREEN, "ACCEPT", size=80),
    }


def sheet_frames(sheet):
    if sheet.startswith("class"):
        device_class = int(sheet.split("/")[0][len("class"):])
        return (_class_keys if sheet.endswith("/keys") else _class_pieces)(device_class)
    return {"splash-screen": _splash, "game-0": _game0, "game-1": _game1, "game-2": _game2,
            "consent": _consent}[sheet]()


# Frames whose region must stay whole: the progress bar maps percentages over the rect.
NO_TRIM = {"progress-full.png", "progress-empty.png"}
NO_ROTATE = {"progress-full.png", "progress-empty.png"}


def write_sheet(sheet, directory):
    os.makedirs(os.path.dirname(os.path.join(directory, sheet)), exist_ok=True)
    frames = []
    for name, build in sheet_frames(sheet).items():
        frames.append(sheetpack.Frame(name, build(), trim=name not in NO_TRIM,
                                      rotatable=name not in NO_ROTATE))
    # A class's frames are drawn at their own pixels: unrotated, so that a row of texels is a row
    # of the screen.
    rotate = sheet != "splash-screen" and not sheet.startswith("class")
    sheets = sheetpack.pack(frames, MAX_SHEET, padding=2, allow_rotation=rotate)
    png = os.path.join(directory, sheet + ".png")
    plist = os.path.join(directory, sheet + ".plist")
    sheetpack.write_sheet(sheets[0], png, plist, fmt=2)
    return [png, plist]


def _rate_bg():
    img = art._img(256, 256, lambda cr: (c.round_rect(cr, 8, 8, 240, 240, 40),
                                         cr.set_source_rgb(*c.rgb(c.CREAM)), cr.fill()))
    star = art._img(256, 256, lambda cr: art.icon_star(cr, 128, 132, 92))
    img.alpha_composite(star)
    return img


IMAGES = {
    "sidemenu1.png": art.side_panel,
    "sidemenu.png": art.side_panel,
    "rate-bg.png": _rate_bg,
    "dialog.png": art.dialog_panel,
    "roll_rect.png": art.roll_strip,
}


# A screen of each device class (0 to 4, by the game's height-to-width ratios), and the classes'
# design heights (the width is 640). On that screen the gameplay screen's pictures below are drawn
# at their own pixels; the sheets and "game-bg.jpg" stay for the other screens and classes.
CLASS_SCREENS = {0: (768, 1024), 1: (640, 960), 2: (800, 1280), 3: (750, 1334), 4: (1080, 2160)}
CLASS_DESIGN_HEIGHTS = {0: 854, 1: 960, 2: 1048, 3: 1136, 4: 1280}


def class_background(device_class):
    """class<N>/game-bg.jpg: what the screen shows of "game-bg.jpg", at the screen's pixels. The
    screen scales the picture to its height and shows the middle 640 units of its width."""
    full = art.background_jpg()
    shown = 640.0 * full.height / CLASS_DESIGN_HEIGHTS[device_class]
    x0 = (full.width - shown) / 2.0
    return full.resize(CLASS_SCREENS[device_class], Image.LANCZOS,
                       box=(x0, 0, x0 + shown, full.height))


def class_piece_size(device_class, size, scale=1.0):
    """(width, height): the whole pixels a picture of `size` sheet pixels (2.5 a unit) takes on
    the class's screen, drawn at `scale`."""
    width, height = CLASS_SCREENS[device_class]
    return (int(size[0] / 2.5 * scale * width / 640.0 + 0.5),
            int(size[1] / 2.5 * scale * height / float(CLASS_DESIGN_HEIGHTS[device_class]) + 0.5))


def class_key_tile_size(device_class):
    """(width, height) of the class's key tiles: the 150 px tile of 60 units square."""
    return class_piece_size(device_class, (150, 150))


def _class_keys(device_class):
    """The game sheet's key tiles drawn at the class's screen size, "class<N>/key-a.png" and so on."""
    return _key_tiles("class%d/" % device_class, class_key_tile_size(device_class))


# The game sheet's frames the gameplay screen shows at rest, with the scale it draws each at.
GAME_PIECES = {"back.png": 1.0, "menu.png": 1.0, "coins.png": 1.0, "hint1.png": 1.15,
               "hint2.png": 1.15, "hint3.png": 1.15, "key-border.png": 1.0,
               "yac_continue.png": 0.8, "yac_watch.png": 0.8}


def _class_piece(device_class, build, scale):
    """The frame drawn at its sheet size and filtered down to the pixels it takes on the class's
    screen, on premultiplied colour so that no dark fringe comes in from its transparent pixels."""
    img = build()
    size = class_piece_size(device_class, img.size, scale)
    return img.convert("RGBa").resize(size, Image.LANCZOS).convert("RGBA")


def _class_pieces(device_class):
    """"class<N>/pieces": the GAME_PIECES made for the class's screen, "class<N>/back.png" and so on."""
    game = _game0()
    return {"class%d/%s" % (device_class, name):
            (lambda build=game[name], scale=scale: _class_piece(device_class, build, scale))
            for name, scale in GAME_PIECES.items()}


SHEETS += ["class%d/%s" % (n, kind) for n in sorted(CLASS_SCREENS) for kind in ("keys", "pieces")]


def write_image(name, directory):
    path = os.path.join(directory, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if name == "game-bg.jpg":
        art.background_jpg().save(path, quality=88, optimize=True, progressive=False)
    elif name.endswith("/game-bg.jpg"):
        class_background(int(name.split("/")[0][len("class"):])).save(
            path, quality=88, optimize=True, progressive=False)
    else:
        IMAGES[name]().save(path)
    return [path]


IMAGE_NAMES = (["game-bg.jpg"] + ["class%d/game-bg.jpg" % n for n in sorted(CLASS_SCREENS)]
               + sorted(IMAGES))
