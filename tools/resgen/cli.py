"""kite-resources: generates the game's resources.

  bundle DIR            the bundled tree (sheets, images, 100 puzzles, level list, sounds,
                        fonts, particles), cached: unchanged units are skipped
  packs DIR             the seven pack archives (--only 1,3 for some), puzzles rendered into
                        --work (default DIR/../pack-work)
  levels FILE           the level list alone
  tls DIR               the development CA and its certificates, made when missing or old
  check DIR             checks a bundled tree's puzzles (and --packs DIR's archives) against
                        the level list
"""

import argparse
import os
import sys
import time


def _packs_arg(text):
    try:
        packs = sorted({int(v) for v in text.split(",") if v})
    except ValueError:
        raise argparse.ArgumentTypeError("packs are numbers 1 to 7, e.g. 1,3")
    if not packs or any(p < 1 or p > 7 for p in packs):
        raise argparse.ArgumentTypeError("packs are numbers 1 to 7")
    return packs


def main(argv=None):
    p = argparse.ArgumentParser(prog="kite-resources", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    b = sub.add_parser("bundle", help="generate the bundled resource tree")
    b.add_argument("dir")
    b.add_argument("-j", "--jobs", type=int)
    b.add_argument("--stamp", help="file touched after a successful run (build systems)")
    k = sub.add_parser("packs", help="generate the pack archives")
    k.add_argument("dir")
    k.add_argument("--work")
    k.add_argument("--only", type=_packs_arg, default=list(range(1, 8)))
    k.add_argument("-j", "--jobs", type=int)
    lv = sub.add_parser("levels", help="write the level list")
    lv.add_argument("file")
    t = sub.add_parser("tls", help="make the development CA and certificates")
    t.add_argument("dir")
    t.add_argument("--stamp", help="file touched after a successful run (build systems)")
    c = sub.add_parser("check", help="check a generated tree against the game's inventory")
    c.add_argument("dir")
    c.add_argument("--packs")
    args = p.parse_args(argv)

    if args.command == "tls":
        from . import tlsdev
        tlsdev.ensure(args.dir)
        if args.stamp:
            with open(args.stamp, "w") as f:
                f.write("%f\n" % time.time())
        return 0
    from . import build, levels
    try:
        if args.command == "bundle":
            build.build_bundle(os.path.abspath(args.dir), args.jobs)
            if args.stamp:
                with open(args.stamp, "w") as f:
                    f.write("%f\n" % time.time())
        elif args.command == "packs":
            out = os.path.abspath(args.dir)
            work = os.path.abspath(args.work or os.path.join(out, os.pardir, "pack-work"))
            build.build_packs(out, work, args.only, args.jobs)
        elif args.command == "levels":
            os.makedirs(os.path.dirname(os.path.abspath(args.file)), exist_ok=True)
            with open(args.file, "wb") as f:
                f.write(levels.level_list_bytes(build.catalogue()))
        elif args.command == "check":
            from . import verify
            problems = verify.check(args.dir, args.packs)
            for line in problems:
                print("missing or wrong: %s" % line, file=sys.stderr)
            print("inventory: %d problems" % len(problems))
            return 1 if problems else 0
    except levels.LevelError as e:
        print("kite-resources: refused level data: %s" % e, file=sys.stderr)
        return 2
    return 0
