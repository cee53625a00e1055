"""Runs generation units once per change: each unit's key covers its parameters, the source
of the modules that draw it and the input files it reads; a unit whose key and outputs are
unchanged is skipped. Outputs of units that no longer exist are removed."""

import concurrent.futures
import hashlib
import json
import os
import time

MANIFEST = ".resgen-cache.json"
_HERE = os.path.dirname(os.path.abspath(__file__))


class Unit:
    """`run(root, *args)` is a top-level function (it may run in a worker process) that writes
    below root and returns the absolute paths it wrote."""

    def __init__(self, uid, run, args, modules, inputs=(), params=None):
        self.uid = uid
        self.run = run
        self.args = tuple(args)
        self.modules = list(modules)
        self.inputs = list(inputs)
        self.params = params if params is not None else list(args)

    def key(self, digests):
        h = hashlib.sha256()
        h.update(json.dumps([self.uid, self.params], sort_keys=True, default=str).encode())
        for m in sorted(self.modules) + ["cache"]:
            h.update(digests.module(m))
        for path in sorted(self.inputs):
            h.update(digests.input(path))
        return h.hexdigest()


class _Digests:
    def __init__(self):
        self._modules, self._inputs = {}, {}

    def module(self, name):
        if name not in self._modules:
            with open(os.path.join(_HERE, name + ".py"), "rb") as f:
                self._modules[name] = hashlib.sha256(f.read()).digest()
        return self._modules[name]

    def input(self, path):
        if path not in self._inputs:
            try:
                st = os.stat(path)
                self._inputs[path] = ("%s:%d:%d" % (path, st.st_size, int(st.st_mtime))).encode()
            except OSError:
                self._inputs[path] = ("%s:missing" % path).encode()
        return self._inputs[path]


def load(root):
    try:
        with open(os.path.join(root, MANIFEST), encoding="utf-8") as f:
            data = json.load(f)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def _save(root, manifest):
    path = os.path.join(root, MANIFEST)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=0, sort_keys=True)
    os.replace(tmp, path)


def _call(run, root, args):
    return run(root, *args)


class Report:
    def __init__(self):
        self.ran, self.cached, self.removed, self.seconds = [], [], [], 0.0

    def line(self, what):
        return "%s: %d units, %d generated, %d cached, %d stale files removed, %.2f s" % (
            what, len(self.ran) + len(self.cached), len(self.ran), len(self.cached),
            len(self.removed), self.seconds)


def generate(root, units, jobs=None, prune=True):
    """Brings root up to date with units; returns a Report. With prune off, what earlier runs
    made for other units is kept."""
    started = time.time()
    os.makedirs(root, exist_ok=True)
    old = load(root)
    digests = _Digests()
    report = Report()
    manifest, stale = {}, []
    seen = set()
    for u in units:
        if u.uid in seen:
            raise ValueError("unit %s defined twice" % u.uid)
        seen.add(u.uid)
        key = u.key(digests)
        prev = old.get(u.uid)
        if (isinstance(prev, dict) and prev.get("key") == key and prev.get("outputs") and
                all(os.path.exists(os.path.join(root, p)) for p in prev["outputs"])):
            manifest[u.uid] = prev
            report.cached.append(u.uid)
        else:
            stale.append((u, key))

    def finish(u, key, paths):
        rel = sorted(os.path.relpath(p, root) for p in paths)
        manifest[u.uid] = {"key": key, "outputs": rel}
        report.ran.append(u.uid)

    if stale:
        workers = jobs or os.cpu_count() or 1
        if workers == 1 or len(stale) == 1:
            for u, key in stale:
                finish(u, key, u.run(root, *u.args))
        else:
            with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
                futures = {pool.submit(_call, u.run, root, u.args): (u, key) for u, key in stale}
                for fut in concurrent.futures.as_completed(futures):
                    u, key = futures[fut]
                    finish(u, key, fut.result())
                    # Save as we go so an interrupted run keeps what it finished.
                    if len(report.ran) % 16 == 0:
                        _save(root, dict(old, **manifest))

    if not prune:
        for uid, entry in old.items():
            manifest.setdefault(uid, entry)
    wanted = {p for entry in manifest.values() for p in entry["outputs"]}
    for entry in old.values():
        for p in entry.get("outputs", []) if isinstance(entry, dict) else []:
            if p not in wanted and os.path.exists(os.path.join(root, p)):
                os.remove(os.path.join(root, p))
                report.removed.append(p)
    _remove_empty_dirs(root)
    _save(root, manifest)
    report.seconds = time.time() - started
    return report


def _remove_empty_dirs(root):
    for d, _, _ in os.walk(root, topdown=False):
        if d != root and not os.listdir(d):
            try:
                os.rmdir(d)
            except OSError:
                pass
