"""Packs PNG frames into sprite sheets and writes their property lists.

Frames may be trimmed (transparent borders cut off, the untrimmed size and the centre offset
kept) and rotated (stored a quarter turn clockwise when that packs tighter). The property
list is written in any of the four sheet formats the engine reads:

  0  x, y, width, height, offsetX, offsetY, originalWidth, originalHeight
  1  frame {{x,y},{w,h}}, offset {x,y}, sourceSize {w,h}
  2  format 1 plus rotated
  3  spriteSize, spriteOffset, spriteSourceSize, textureRect, textureRotated, aliases
     (optionally a rectangle polygon: vertices, verticesUV, triangles)

All numbers are texture pixels, rect y counted from the top row, offset y pointing up.
"""

import argparse
import os
import plistlib
import re
import sys

from PIL import Image


class Frame:
    """One picture to pack. `image` is a PIL image (converted to RGBA or RGB on packing)."""

    def __init__(self, name, image, trim=True, rotatable=True, aliases=()):
        self.name = name
        self.image = image
        self.trim = trim
        self.rotatable = rotatable
        self.aliases = list(aliases)
        self.source_size = image.size
        self.crop = (0, 0, image.size[0], image.size[1])  # trimmed box in the source
        self.x = self.y = 0
        self.rotated = False

    def trimmed_size(self):
        return (self.crop[2] - self.crop[0], self.crop[3] - self.crop[1])

    def offset(self):
        w, h = self.source_size
        cx = (self.crop[0] + self.crop[2]) / 2.0
        cy = (self.crop[1] + self.crop[3]) / 2.0
        return (cx - w / 2.0, h / 2.0 - cy)


class Sheet:
    def __init__(self, frames, size):
        self.frames = frames
        self.size = size


class PackError(Exception):
    pass


def _apply_trim(frame):
    if not frame.trim or frame.image.mode not in ("RGBA", "LA", "PA"):
        return
    box = frame.image.getchannel("A").getbbox()
    if box is None:
        # Fully transparent: keep a single pixel so the frame still has a region.
        box = (0, 0, 1, 1)
    frame.crop = box


class _MaxRects:
    """Maximal-rectangles bin, best-short-side-fit."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.free = [(0, 0, width, height)]

    def find(self, w, h, may_rotate):
        best = None
        for fx, fy, fw, fh in self.free:
            for rw, rh, rot in ((w, h, False), (h, w, True)):
                if rot and (not may_rotate or w == h):
                    continue
                if rw <= fw and rh <= fh:
                    short = min(fw - rw, fh - rh)
                    score = (short, fy + rh, fx)
                    if best is None or score < best[0]:
                        best = (score, fx, fy, rw, rh, rot)
        return best

    def place(self, x, y, w, h):
        placed = (x, y, x + w, y + h)
        kept = []
        for fx, fy, fw, fh in self.free:
            f = (fx, fy, fx + fw, fy + fh)
            if placed[0] >= f[2] or placed[2] <= f[0] or placed[1] >= f[3] or placed[3] <= f[1]:
                kept.append((fx, fy, fw, fh))
                continue
            if placed[0] > f[0]:
                kept.append((f[0], f[1], placed[0] - f[0], fh))
            if placed[2] < f[2]:
                kept.append((placed[2], f[1], f[2] - placed[2], fh))
            if placed[1] > f[1]:
                kept.append((f[0], f[1], fw, placed[1] - f[1]))
            if placed[3] < f[3]:
                kept.append((f[0], placed[3], fw, f[3] - placed[3]))
        self.free = [r for i, r in enumerate(kept)
                     if not any(j != i and _contains(o, r) for j, o in enumerate(kept))]


def _contains(outer, inner):
    return (inner[0] >= outer[0] and inner[1] >= outer[1] and
            inner[0] + inner[2] <= outer[0] + outer[2] and
            inner[1] + inner[3] <= outer[1] + outer[3])


def _try_pack(frames, width, height, padding, allow_rotation, keep_order):
    """Places as many frames as fit; returns (placed, rest, used_w, used_h)."""
    bin_ = _MaxRects(width + padding, height + padding)
    order = frames if keep_order else sorted(
        frames, key=lambda f: (-max(f.trimmed_size()), -min(f.trimmed_size()), f.name))
    placed, rest = [], []
    used_w = used_h = 0
    for f in order:
        w, h = f.trimmed_size()
        spot = bin_.find(w + padding, h + padding, allow_rotation and f.rotatable)
        if spot is None:
            if keep_order:
                rest.extend(order[len(placed):])
                break
            rest.append(f)
            continue
        _, x, y, rw, rh, rot = spot
        bin_.place(x, y, rw, rh)
        f.x, f.y, f.rotated = x, y, rot
        placed.append(f)
        used_w = max(used_w, x + rw - padding)
        used_h = max(used_h, y + rh - padding)
    return placed, rest, used_w, used_h


def _round_pot(n):
    p = 1
    while p < n:
        p *= 2
    return p


def pack(frames, max_size=(2048, 2048), padding=2, allow_rotation=False, power_of_two=False,
         multipack=False, keep_order=False):
    """Packs frames into as few sheets as the size allows; returns a list of Sheet."""
    for f in frames:
        _apply_trim(f)
        w, h = f.trimmed_size()
        fits = (w <= max_size[0] and h <= max_size[1]) or (
            allow_rotation and f.rotatable and h <= max_size[0] and w <= max_size[1])
        if not fits:
            raise PackError("frame %s (%dx%d) is larger than a sheet (%dx%d)"
                            % (f.name, w, h, max_size[0], max_size[1]))
    names = [f.name for f in frames]
    if len(set(names)) != len(names):
        raise PackError("duplicate frame names")
    sheets = []
    pending = list(frames)
    while pending:
        placed, rest, size = _best_sheet(pending, max_size, padding, allow_rotation, keep_order)
        if rest and not multipack:
            raise PackError("%d frames do not fit in one %dx%d sheet (use multipack)"
                            % (len(rest), max_size[0], max_size[1]))
        if power_of_two:
            size = (_round_pot(size[0]), _round_pot(size[1]))
        order = {id(f): i for i, f in enumerate(frames)}
        placed.sort(key=lambda f: order[id(f)])
        sheets.append(Sheet(placed, size))
        pending = rest
    return sheets


def _best_sheet(frames, max_size, padding, allow_rotation, keep_order):
    """Tries a few bin widths and keeps the one with the smallest used area."""
    area = sum((f.trimmed_size()[0] + padding) * (f.trimmed_size()[1] + padding) for f in frames)
    widest = max(min(f.trimmed_size()) if allow_rotation and f.rotatable else f.trimmed_size()[0]
                 for f in frames)
    widths = {max_size[0]}
    w = max(widest, 16)
    while w < max_size[0]:
        if w * max_size[1] >= area:
            widths.add(w)
        w = int(w * 1.25) + 1
    best = None
    for width in sorted(widths):
        placed, rest, uw, uh = _try_pack(frames, width, max_size[1], padding, allow_rotation,
                                         keep_order)
        score = (len(rest), max(uw, uh), uw * uh)
        if best is None or score < best[0]:
            best = (score, list(placed), list(rest), (uw, uh),
                    [(f.x, f.y, f.rotated) for f in placed])
    _, placed, rest, size, spots = best
    for f, (x, y, rot) in zip(placed, spots):
        f.x, f.y, f.rotated = x, y, rot
    return placed, rest, (max(size[0], 1), max(size[1], 1))


def render(sheet, mode="RGBA"):
    """The sheet's texture as a PIL image."""
    out = Image.new(mode, sheet.size, (0, 0, 0, 0) if mode == "RGBA" else (0, 0, 0))
    for f in sheet.frames:
        region = f.image.crop(f.crop)
        if region.mode != mode:
            region = region.convert(mode)
        if f.rotated:
            region = region.transpose(Image.Transpose.ROTATE_270)  # a quarter turn clockwise
        out.paste(region, (f.x, f.y))
    return out


def _num(v):
    return ("%d" % v) if float(v).is_integer() else ("%g" % v)


def _pt(a, b):
    return "{%s,%s}" % (_num(a), _num(b))


def frame_dict(f, fmt):
    w, h = f.trimmed_size()
    ox, oy = f.offset()
    sw, sh = f.source_size
    if fmt == 0:
        return {"x": f.x, "y": f.y, "width": w, "height": h,
                "offsetX": float(ox), "offsetY": float(oy),
                "originalWidth": sw, "originalHeight": sh}
    rect = "{%s,%s}" % (_pt(f.x, f.y), _pt(w, h))
    if fmt in (1, 2):
        d = {"frame": rect, "offset": _pt(ox, oy)}
        if fmt == 2:
            d["rotated"] = f.rotated
        d["sourceSize"] = _pt(sw, sh)
        return d
    d = {"aliases": list(f.aliases), "spriteOffset": _pt(ox, oy), "spriteSize": _pt(w, h),
         "spriteSourceSize": _pt(sw, sh), "textureRect": rect, "textureRotated": f.rotated}
    return d


def polygon_dict(f):
    """A rectangle polygon over the trimmed region (format 3 extras)."""
    w, h = f.trimmed_size()
    x0, y0, x1, y1 = f.crop
    verts = [x0, y0, x1, y0, x1, y1, x0, y1]
    if f.rotated:
        # Stored turned clockwise: trimmed point (u, v) sits at (x + h - v, y + u).
        uv = [f.x + h, f.y, f.x + h, f.y + w, f.x, f.y + w, f.x, f.y]
    else:
        uv = [f.x, f.y, f.x + w, f.y, f.x + w, f.y + h, f.x, f.y + h]
    return {"vertices": " ".join(str(v) for v in verts),
            "verticesUV": " ".join(str(v) for v in uv),
            "triangles": "0 1 2 0 2 3"}


def sheet_plist(sheet, fmt, texture_name, pixel_format=None, polygons=False):
    if fmt not in (0, 1, 2, 3):
        raise PackError("format must be 0, 1, 2 or 3")
    if fmt in (0, 1) and any(f.rotated for f in sheet.frames):
        raise PackError("format %d cannot hold rotated frames" % fmt)
    frames = {}
    for f in sheet.frames:
        d = frame_dict(f, fmt)
        if fmt == 3 and polygons:
            d.update(polygon_dict(f))
        frames[f.name] = d
    meta = {"format": fmt, "size": _pt(*sheet.size), "textureFileName": texture_name}
    if pixel_format:
        meta["pixelFormat"] = pixel_format
    return {"frames": frames, "metadata": meta}


def write_sheet(sheet, png_path, plist_path, fmt=2, pixel_format=None, polygons=False,
                mode="RGBA", compress_level=6, palette=False):
    """Writes the texture and its property list; `palette` stores an opaque sheet as an
    8-bit palette PNG (a quarter of the size, decoded to RGB)."""
    os.makedirs(os.path.dirname(png_path) or ".", exist_ok=True)
    img = render(sheet, mode)
    if palette:
        img = img.convert("RGB").quantize(256, method=Image.Quantize.FASTOCTREE,
                                          dither=Image.Dither.FLOYDSTEINBERG)
    img.save(png_path, optimize=False, compress_level=compress_level)
    doc = sheet_plist(sheet, fmt, os.path.basename(png_path), pixel_format, polygons)
    with open(plist_path, "wb") as out:
        plistlib.dump(doc, out, fmt=plistlib.FMT_XML, sort_keys=False)


def _nums(text):
    return [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?", text)]


def extract(png_path, plist_path):
    """Reads a sheet back: {frame name: untrimmed RGBA image}, for any of the four formats."""
    with open(plist_path, "rb") as f:
        doc = plistlib.load(f)
    fmt = int(doc.get("metadata", {}).get("format", 0))
    tex = Image.open(png_path).convert("RGBA")
    out = {}
    for name, d in doc["frames"].items():
        if fmt == 0:
            x, y, w, h = d["x"], d["y"], d["width"], d["height"]
            ox, oy = d["offsetX"], d["offsetY"]
            sw, sh = abs(d["originalWidth"]), abs(d["originalHeight"])
            rotated = False
        elif fmt in (1, 2):
            x, y, w, h = _nums(d["frame"])
            ox, oy = _nums(d["offset"])
            sw, sh = _nums(d["sourceSize"])
            rotated = bool(d.get("rotated", False)) if fmt == 2 else False
        else:
            x, y, _, _ = _nums(d["textureRect"])
            w, h = _nums(d["spriteSize"])
            ox, oy = _nums(d["spriteOffset"])
            sw, sh = _nums(d["spriteSourceSize"])
            rotated = bool(d["textureRotated"])
        x, y, w, h, sw, sh = (int(round(v)) for v in (x, y, w, h, sw, sh))
        region = tex.crop((x, y, x + (h if rotated else w), y + (w if rotated else h)))
        if rotated:
            region = region.transpose(Image.Transpose.ROTATE_90)
        frame = Image.new("RGBA", (sw, sh), (0, 0, 0, 0))
        left = int(round(sw / 2.0 + ox - w / 2.0))
        top = int(round(sh / 2.0 - oy - h / 2.0))
        frame.paste(region, (left, top))
        out[name] = frame
    return out


def sheet_paths(output, index, numbered):
    base = ("%s%d" % (output, index)) if numbered else output
    return base + ".png", base + ".plist"


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="sheet-packer",
        description="Pack PNG frames into a sprite sheet (PNG + property list).")
    p.add_argument("frames", nargs="+", help="PNG files; the frame name is the file name")
    p.add_argument("-o", "--output", required=True,
                   help="output path without extension: writes OUTPUT.png and OUTPUT.plist "
                        "(with --multipack OUTPUT0.*, OUTPUT1.*, ...)")
    p.add_argument("--format", type=int, default=2, choices=(0, 1, 2, 3),
                   help="property-list format version (default 2)")
    p.add_argument("--trim", action="store_true", help="cut transparent borders off frames")
    p.add_argument("--rotate", action="store_true",
                   help="allow frames stored a quarter turn clockwise (formats 2 and 3)")
    p.add_argument("--padding", type=int, default=2, help="pixels between frames (default 2)")
    p.add_argument("--max-size", default="2048x2048", help="largest sheet, WxH")
    p.add_argument("--power-of-two", action="store_true", help="round the sheet size up")
    p.add_argument("--multipack", action="store_true",
                   help="spill frames into numbered sheets when one is full")
    p.add_argument("--keep-order", action="store_true",
                   help="place frames in the given order (numbered sheets stay in sequence)")
    p.add_argument("--prefix", default="", help="text put before every frame name")
    p.add_argument("--strip-extension", action="store_true", help="drop .png from frame names")
    p.add_argument("--no-trim", action="append", default=[], metavar="NAME",
                   help="frame (file name) never trimmed; repeatable")
    p.add_argument("--alias", action="append", default=[], metavar="FRAME=ALIAS",
                   help="format 3 alias of a frame (file name); repeatable")
    p.add_argument("--polygons", action="store_true",
                   help="format 3: write a rectangle polygon per frame")
    p.add_argument("--pixel-format", help='metadata "pixelFormat", e.g. RGBA4444')
    p.add_argument("--opaque", action="store_true", help="write an RGB texture")
    args = p.parse_args(argv)

    if args.rotate and args.format in (0, 1):
        p.error("formats 0 and 1 cannot hold rotated frames")
    try:
        mw, mh = (int(v) for v in args.max_size.lower().split("x"))
    except ValueError:
        p.error("--max-size takes WxH")
    aliases = {}
    for a in args.alias:
        k, _, v = a.partition("=")
        aliases.setdefault(k, []).append(v)

    frames = []
    for path in args.frames:
        base = os.path.basename(path)
        name = base[:-4] if args.strip_extension and base.lower().endswith(".png") else base
        try:
            img = Image.open(path)
            img.load()
        except OSError as e:
            print("sheet-packer: cannot read %s: %s" % (path, e), file=sys.stderr)
            return 1
        if img.mode not in ("RGBA", "RGB"):
            img = img.convert("RGBA")
        frames.append(Frame(args.prefix + name, img, trim=args.trim and base not in args.no_trim,
                            rotatable=args.rotate, aliases=aliases.get(base, ())))
    try:
        sheets = pack(frames, (mw, mh), args.padding, args.rotate, args.power_of_two,
                      args.multipack, args.keep_order)
        for i, sheet in enumerate(sheets):
            png, plist = sheet_paths(args.output, i, args.multipack)
            write_sheet(sheet, png, plist, args.format, args.pixel_format, args.polygons,
                        "RGB" if args.opaque else "RGBA")
            print("%s: %d frames, %dx%d" % (png, len(sheet.frames), sheet.size[0], sheet.size[1]))
    except PackError as e:
        print("sheet-packer: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
