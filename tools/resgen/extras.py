"""Fonts from Debian's font packages (licences beside them) and particle definitions."""

import os
import plistlib
import shutil

from . import art, common

# Game name -> (Debian package, file, licence files). Styles: casual, geometric, bold sans.
FONTS = {
    "gooddog.ttf": ("fonts-bwht", common.FONT_NARROW_CASUAL, ["/usr/share/doc/fonts-bwht/copyright"]),
    "gotham.ttf": ("fonts-quicksand", common.FONT_GEOMETRIC,
                   ["/usr/share/doc/fonts-quicksand/copyright"]),
    "Roboto-Bold.ttf": ("fonts-roboto-unhinted", common.FONT_BOLD,
                        ["/usr/share/doc/fonts-roboto-unhinted/copyright",
                         "/usr/share/common-licenses/Apache-2.0"]),
}


def _is_cff(path):
    with open(path, "rb") as f:
        return f.read(4) == b"OTTO"


def _save_as_truetype(source, target):
    """Writes the CFF-outlined face with the same glyphs as quadratic TrueType outlines."""
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import TTFont, newTable

    font = TTFont(source, recalcTimestamp=False)
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        # Cubic to quadratic within one font unit; TrueType winds outer contours clockwise.
        glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyf[name] = pen.glyph()
    del font["CFF "]
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    # The glyph names go into the post table, which CFF kept in its own.
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements", "maxComponentDepth"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    font["head"].glyphDataFormat = 0
    font.sfntVersion = "\x00\x01\x00\x00"
    font.save(target)


def write_font(name, directory):
    """Writes the face to fonts/<name> (TrueType outlines) and its licence texts to
    fonts/<stem>.LICENSE.txt."""
    package, source, licences = FONTS[name]
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, name)
    if _is_cff(source):
        _save_as_truetype(source, target)
        how = "with its outlines converted from cubic (CFF) to quadratic (TrueType) curves"
    else:
        shutil.copyfile(source, target)
        how = "copied unchanged"
    licence = os.path.join(directory, os.path.splitext(name)[0] + ".LICENSE.txt")
    with open(licence, "w", encoding="utf-8") as out:
        out.write("%s is %s from the Debian package %s, %s, under the game's file name.\n\n"
                  % (name, os.path.basename(source), package, how))
        for path in licences:
            out.write("==> %s <==\n" % path)
            with open(path, encoding="utf-8") as f:
                out.write(f.read())
            out.write("\n")
    return [target, licence]


def _colours(d, prefix, rgba, var=(0, 0, 0, 0)):
    for ch, v, dv in zip(("Red", "Green", "Blue", "Alpha"), rgba, var):
        d["%sColor%s" % (prefix, ch)] = float(v)
        d["%sColorVariance%s" % (prefix, ch)] = float(dv)


def _gravity(max_particles, duration, angle, angle_var, speed, speed_var, gravity_y, life,
             life_var, size, size_var, texture, finish_size=-1.0, pos_var=(0, 0),
             blend=(1, 771)):
    d = {"configName": "", "maxParticles": max_particles, "duration": float(duration),
         "emitterType": 0, "angle": float(angle), "angleVariance": float(angle_var),
         "speed": float(speed), "speedVariance": float(speed_var),
         "gravityx": 0.0, "gravityy": float(gravity_y),
         "radialAcceleration": 0.0, "radialAccelVariance": 0.0,
         "tangentialAcceleration": 0.0, "tangentialAccelVariance": 0.0, "rotationIsDir": False,
         "particleLifespan": float(life), "particleLifespanVariance": float(life_var),
         "startParticleSize": float(size), "startParticleSizeVariance": float(size_var),
         "finishParticleSize": float(finish_size), "finishParticleSizeVariance": 0.0,
         "sourcePositionx": 0.0, "sourcePositiony": 0.0,
         "sourcePositionVariancex": float(pos_var[0]),
         "sourcePositionVariancey": float(pos_var[1]),
         "rotationStart": 0.0, "rotationStartVariance": 180.0,
         "rotationEnd": 360.0, "rotationEndVariance": 180.0,
         "blendFuncSource": blend[0], "blendFuncDestination": blend[1],
         "textureFileName": texture, "yCoordFlipped": 1}
    return d


def _confetti(**kw):
    d = _gravity(texture="confetti.png", **kw)
    _colours(d, "start", (0.5, 0.5, 0.5, 1.0), (0.5, 0.5, 0.5, 0.0))
    _colours(d, "finish", (0.5, 0.5, 0.5, 1.0), (0.5, 0.5, 0.5, 0.0))
    return d


def _sparkle():
    d = _gravity(30, -1, 90, 180, 30, 0, 0, 1.0, 0.3, 30, 0, "sparkle.png", finish_size=0.0,
                 pos_var=(200, 50), blend=(1, 1))
    _colours(d, "start", (1, 1, 1, 1))
    _colours(d, "finish", (1, 0.9, 0.3, 0))
    return d


PARTICLES = {
    "Level Up Confetti.plist": lambda: _confetti(
        max_particles=150, duration=-1, angle=270, angle_var=20, speed=250, speed_var=100,
        gravity_y=-150, life=4, life_var=1, size=20, size_var=8, pos_var=(400, 0)),
    "Slot Select Confetti.plist": lambda: _confetti(
        max_particles=60, duration=0.2, angle=90, angle_var=60, speed=400, speed_var=100,
        gravity_y=-600, life=1.2, life_var=0.3, size=24, size_var=8),
    "Watch Ad Sparkle.plist": _sparkle,
}

TEXTURES = {"confetti.png": art.particle_confetti, "sparkle.png": art.particle_sparkle}


def write_particle(name, directory):
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    with open(path, "wb") as out:
        plistlib.dump(PARTICLES[name](), out, fmt=plistlib.FMT_XML, sort_keys=True)
    return [path]


def write_texture(name, directory):
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, name)
    TEXTURES[name]().save(path)
    return [path]
