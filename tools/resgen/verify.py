"""Checks generated puzzles against the level list: every sheet the list names exists, and the
sheets together hold exactly the frames "<folder>/NNNN" the game derives from the entry."""

import io
import os
import plistlib
import re
import zipfile

from PIL import Image

from . import levels

_SIZE = re.compile(r"^\{(\d+),(\d+)\}$")


def _check_sheets(entry, read, problems):
    """read(relative path) -> bytes or None."""
    folder = entry["folder"]
    found = set()
    for i in range(entry["sheets"]):
        plist_bytes = read("%s/sheet%d.plist" % (folder, i))
        png_bytes = read("%s/sheet%d.png" % (folder, i))
        if plist_bytes is None or png_bytes is None:
            problems.append("%s: sheet%d.plist or sheet%d.png missing" % (folder, i, i))
            continue
        try:
            doc = plistlib.loads(plist_bytes)
            size = _SIZE.match(doc["metadata"]["size"])
            png = Image.open(io.BytesIO(png_bytes))
        except (ValueError, KeyError, TypeError, OSError, plistlib.InvalidFileException) as e:
            problems.append("%s/sheet%d: unreadable (%s)" % (folder, i, e))
            continue
        if not size or (int(size.group(1)), int(size.group(2))) != png.size:
            problems.append("%s/sheet%d: metadata size %s but the texture is %dx%d"
                            % (folder, i, doc["metadata"]["size"], png.size[0], png.size[1]))
        found.update(doc.get("frames", {}))
    wanted = {"%s/%s" % (folder, ("000%d" % n)[-4:]) for n in range(entry["frames"])}
    if found != wanted:
        missing = sorted(wanted - found)[:3]
        extra = sorted(found - wanted)[:3]
        problems.append("%s: frames missing %s, unexpected %s" % (folder, missing, extra))


def check_tree(directory, entries):
    """Problems of the puzzles whose folders lie in directory (the bundle's animations/)."""
    problems = []

    def read(rel):
        try:
            with open(os.path.join(directory, rel), "rb") as f:
                return f.read()
        except OSError:
            return None

    for e in entries:
        _check_sheets(e, read, problems)
    return problems


def check_archive(path, entries):
    """Problems of one pack archive: entries at the root, directory entries, all frames."""
    problems = []
    try:
        z = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as e:
        return ["%s: %s" % (path, e)]
    with z:
        names = set(z.namelist())
        folders = {e["folder"] for e in entries}
        for n in names:
            top = n.split("/", 1)[0]
            if top not in folders or n.startswith("/") or ".." in n.split("/"):
                problems.append("%s: unexpected entry %s" % (os.path.basename(path), n))
        for f in folders:
            if f + "/" not in names:
                problems.append("%s: no directory entry %s/" % (os.path.basename(path), f))

        def read(rel):
            return z.read(rel) if rel in names else None

        for e in entries:
            _check_sheets(e, read, problems)
    return problems


def check(bundle, packs=None):
    problems = []
    with open(os.path.join(bundle, "sounds", "Wemble_Levels.mp3"), "rb") as f:
        entries = plistlib.load(f)
    try:
        levels.check_list(entries)
    except levels.LevelError as e:
        problems.append("level list: %s" % e)
    problems += check_tree(os.path.join(bundle, "animations"), entries[:levels.BUNDLED])
    if packs:
        for n, name in enumerate(levels.PACK_ARCHIVES, 1):
            part = entries[n * levels.PACK_SIZE:(n + 1) * levels.PACK_SIZE]
            path = os.path.join(packs, name)
            if not os.path.exists(path):
                problems.append("%s missing" % name)
            else:
                problems += check_archive(path, part)
    return problems
