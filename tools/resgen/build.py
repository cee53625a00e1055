"""The generation units of the bundled tree and of the seven pack archives."""

import hashlib
import os
import zipfile

from . import audio, cache, common, extras, levels, screens

LEVEL_LIST = "sounds/Wemble_Levels.mp3"
EMOJI_INPUTS = [common.FONT_EMOJI, levels.EMOJI_TEST]
ART_INPUTS = [common.FONT_CASUAL, common.FONT_BOLD, common.FONT_EMOJI]
PUZZLE_MODULES = ["puzzles", "common", "sheetpack"]
ART_MODULES = ["art", "common", "screens", "sheetpack"]

_catalogue = None


def catalogue():
    global _catalogue
    if _catalogue is None:
        _catalogue = levels.catalogue()
    return _catalogue


def _puzzle_params(p):
    return [p.folder, p.emoji, p.answer, p.category, p.style, p.frames, p.sheets,
            list(levels.FRAME_SIZE), list(levels.SHEET_MAX)]


# Unit bodies: top level so worker processes can run them.
def run_levels(root):
    path = os.path.join(root, LEVEL_LIST)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(levels.level_list_bytes(catalogue()))
    return [path]


def run_puzzle(root, position, prefix):
    from . import puzzles
    p = catalogue()[position]
    return puzzles.write(p, os.path.join(root, prefix, p.folder))


def run_placeholder(root):
    from . import puzzles
    return puzzles.placeholder(os.path.join(root, "animations", "temp.png"))


def run_sheet(root, name):
    return screens.write_sheet(name, root)


def run_image(root, name):
    return screens.write_image(name, root)


def run_sound(root, name):
    return audio.write(name, os.path.join(root, "sounds"))


def run_font(root, name):
    return extras.write_font(name, os.path.join(root, "fonts"))


def run_info(root):
    from . import info
    return info.write(root)


def run_particle(root, name):
    return extras.write_particle(name, os.path.join(root, "particles"))


def run_texture(root, name):
    return extras.write_texture(name, os.path.join(root, "particles"))


def bundle_units():
    cat = catalogue()
    units = [cache.Unit("levels", run_levels, (), ["levels", "sheetpack", "build"],
                        [levels.EMOJI_TEST]),
             cache.Unit("animations/temp.png", run_placeholder, (), PUZZLE_MODULES + ["art"],
                        ART_INPUTS)]
    for i in range(levels.BUNDLED):
        units.append(cache.Unit("puzzle/" + cat[i].folder, run_puzzle, (i, "animations"),
                                PUZZLE_MODULES, EMOJI_INPUTS, _puzzle_params(cat[i]) + ["animations"]))
    units += [cache.Unit("sheet/" + s, run_sheet, (s,), ART_MODULES, ART_INPUTS)
              for s in screens.SHEETS]
    units += [cache.Unit("image/" + n, run_image, (n,), ART_MODULES, ART_INPUTS)
              for n in screens.IMAGE_NAMES]
    units += [cache.Unit("sound/" + n, run_sound, (n,), ["audio"]) for n in audio.SOUNDS]
    units += [cache.Unit("font/" + n, run_font, (n,), ["extras"], [f[1]] + f[2])
              for n, f in extras.FONTS.items()]
    units += [cache.Unit("particle/" + n, run_particle, (n,), ["extras"])
              for n in extras.PARTICLES]
    units += [cache.Unit("particle-texture/" + n, run_texture, (n,), ["extras", "art", "common"])
              for n in extras.TEXTURES]
    units.append(cache.Unit("Info.plist", run_info, (), ["info"]))
    return units


def pack_positions(pack):
    return range(pack * levels.PACK_SIZE, (pack + 1) * levels.PACK_SIZE)


def puzzle_units(packs):
    """The sheets of the packs' puzzles, rendered into a work tree ("<folder>/sheet<i>.*")."""
    cat = catalogue()
    return [cache.Unit("puzzle/" + cat[i].folder, run_puzzle, (i, ""), PUZZLE_MODULES,
                       EMOJI_INPUTS, _puzzle_params(cat[i]) + [""])
            for n in packs for i in pack_positions(n)]


def run_archive(root, pack, work):
    """packN_vX.zip: the pack's folders at the archive root, directory entries included."""
    name = levels.PACK_ARCHIVES[pack - 1]
    path = os.path.join(root, name)
    tmp = path + ".part"
    stamp = (1980, 1, 1, 0, 0, 0)
    with zipfile.ZipFile(tmp, "w") as z:
        for i in pack_positions(pack):
            folder = catalogue()[i].folder
            z.writestr(zipfile.ZipInfo(folder + "/", stamp), b"")
            for s in range(catalogue()[i].sheets):
                for ext, method in ((".plist", zipfile.ZIP_DEFLATED),
                                    (".png", zipfile.ZIP_STORED)):
                    entry = "%s/sheet%d%s" % (folder, s, ext)
                    info = zipfile.ZipInfo(entry, stamp)
                    info.compress_type = method
                    info.external_attr = 0o644 << 16
                    with open(os.path.join(work, entry), "rb") as f:
                        z.writestr(info, f.read())
    os.replace(tmp, path)
    return [path]


def archive_units(packs, work, puzzle_report_keys):
    return [cache.Unit("archive/pack%d" % n, run_archive, (n, work), ["build"],
                       params=[n, [puzzle_report_keys.get(catalogue()[i].folder)
                                   for i in pack_positions(n)]])
            for n in packs]


def build_bundle(root, jobs=None, log=print):
    report = cache.generate(root, bundle_units(), jobs, prune=True)
    log(report.line("bundle %s" % root))
    return report


def build_packs(out, work, packs=range(1, 8), jobs=None, log=print):
    """The archives into out; the puzzles' sheets are rendered into work first."""
    packs = list(packs)
    units = puzzle_units(packs)
    everything = packs == list(range(1, 8))
    r1 = cache.generate(work, units, jobs, prune=everything)
    log(r1.line("pack puzzles %s" % work))
    made = cache.load(work)
    keys = {u.uid.split("/", 1)[1]: made.get(u.uid, {}).get("key") for u in units}
    r2 = cache.generate(out, archive_units(packs, work, keys), jobs, prune=everything)
    log(r2.line("pack archives %s" % out))
    write_digests(out)
    return r1, r2


DIGESTS = "packs.sha256"


def write_digests(out):
    """packs.sha256 beside the archives: the SHA-256 of each, in the sha256sum format."""
    lines = []
    for name in sorted(n for n in os.listdir(out) if n.endswith(".zip")):
        h = hashlib.sha256()
        with open(os.path.join(out, name), "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
        lines.append("%s  %s\n" % (h.hexdigest(), name))
    tmp = os.path.join(out, DIGESTS + ".part")
    with open(tmp, "w") as f:
        f.writelines(lines)
    os.replace(tmp, os.path.join(out, DIGESTS))
    return os.path.join(out, DIGESTS)
