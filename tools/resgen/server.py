"""The development content server: serves the pack archives on the loopback interface only,
and fails on request.

Archives are served at /<archive> (first base address) and /<product folder>/<archive>
(second base address). /license and /ad_consent are stub pages. Failures apply to archive
requests and are set on the command line or at run time through /__control:

  /__control?fail=404|500        answer with that status
  /__control?cut=N               send the headers (full length) and N bytes, then close
  /__control?stall=S             send the headers, then wait S seconds before the body
  /__control?nolength=1          omit Content-Length (the end is the closed connection)
  /__control?times=K             only the next K archive requests fail (0: all of them)
  /__control?reset=1             serve normally again
  /__requests                    what was asked for so far, as JSON
With --pages DIR the files of DIR are served at /<name> as well (test pages); the same controls
with pages=1 (/__control?pages=1&fail=404, ...&stall=S) apply to those page requests instead,
a stall holding the answer back entirely.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = {"127.0.0.1", "localhost", "::1"}
MAX_STALL = 120.0
PAGES = {
    "/license": "<html><body><h1>Terms &amp; Conditions</h1><p>Development copy.</p></body></html>",
    "/ad_consent": "<html><body><h1>Ad Consent</h1><p>Development copy.</p></body></html>",
}


class Failure:
    def __init__(self, fail=None, cut=None, stall=None, nolength=False, times=0):
        self.fail, self.cut, self.stall, self.nolength, self.times = fail, cut, stall, nolength, times

    def active(self):
        return bool(self.fail or self.cut is not None or self.stall or self.nolength)

    def describe(self):
        return {"fail": self.fail, "cut": self.cut, "stall": self.stall,
                "nolength": self.nolength, "times": self.times}


def parse_failure(query):
    q = urllib.parse.parse_qs(query)

    def one(key):
        return q[key][-1] if key in q else None

    fail = one("fail")
    if fail is not None and fail not in ("404", "500"):
        raise ValueError("fail takes 404 or 500")
    cut = one("cut")
    stall = one("stall")
    f = Failure(int(fail) if fail else None, int(cut) if cut is not None else None,
                min(float(stall), MAX_STALL) if stall else None,
                one("nolength") in ("1", "true", "yes"), int(one("times") or 0))
    if (f.cut is not None and f.cut < 0) or f.times < 0 or (f.stall is not None and f.stall < 0):
        raise ValueError("cut, stall and times must not be negative")
    return f


class ContentServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, directory, host="127.0.0.1", port=0, folder="Plovix", failure=None):
        if host not in LOOPBACK:
            raise ValueError("the content server binds to the loopback interface only")
        if ":" in host:
            self.address_family = socket.AF_INET6
        self.directory = os.path.abspath(directory)
        self.folder = folder
        self.failure = failure or Failure()
        self.pages = None
        self.page_failure = Failure()
        self.lock = threading.Lock()
        self.requests = []
        super().__init__((host, port), Handler)

    @property
    def port(self):
        return self.server_address[1]

    def base_addresses(self):
        host = self.server_address[0]
        host = "[%s]" % host if ":" in host else host
        first = "http://%s:%d" % (host, self.port)
        return first, "%s/%s" % (first, self.folder)

    def take_failure(self):
        """The failure for this archive request, counting down a limited one."""
        with self.lock:
            f = self.failure
            if not f.active():
                return None
            if f.times:
                f.times -= 1
                if f.times == 0:
                    self.failure = Failure()
            return f


class Handler(BaseHTTPRequestHandler):
    server_version = "kite-content-server"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _record(self, status, sent):
        with self.server.lock:
            self.server.requests.append({"path": self.path, "method": self.command,
                                         "status": status, "bytes": sent})

    def _simple(self, status, body, content_type="text/plain; charset=utf-8", record=True):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        if record:
            self._record(status, len(data))

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path == "/__control":
            return self._control(url.query)
        if path == "/__requests":
            with self.server.lock:
                body = json.dumps(self.server.requests)
            return self._simple(200, body, "application/json", record=False)
        if self.server.pages and self._page(path):
            return None
        if path in PAGES:
            return self._simple(200, PAGES[path], "text/html; charset=utf-8")
        prefix = "/" + self.server.folder + "/"
        name = path[len(prefix):] if path.startswith(prefix) else path[1:]
        if "/" in name or not name.endswith(".zip"):
            return self._simple(404, "not found\n")
        file = os.path.join(self.server.directory, name)
        if not os.path.isfile(file):
            return self._simple(404, "not found\n")
        self._archive(file, self.server.take_failure())

    def _control(self, query):
        try:
            failure = parse_failure(query)
        except ValueError as e:
            return self._simple(400, "%s\n" % e, record=False)
        with self.server.lock:
            if urllib.parse.parse_qs(query).get("pages") == ["1"]:
                self.server.page_failure = failure
            else:
                self.server.failure = failure
            if "clear" in query:
                self.server.requests.clear()
            state = failure.describe()
        self._simple(200, json.dumps(state), "application/json", record=False)

    PAGE_TYPES = {".html": "text/html; charset=utf-8", ".htm": "text/html; charset=utf-8",
                  ".png": "image/png", ".css": "text/css", ".js": "text/javascript",
                  ".webm": "video/webm", ".txt": "text/plain; charset=utf-8"}

    def _page(self, path):
        """Serves a test page when DIR has one of that name; False otherwise."""
        name = path[1:]
        file = os.path.join(self.server.pages, name)
        if not name or "/" in name or name.startswith(".") or not os.path.isfile(file):
            return False
        with self.server.lock:
            f = self.server.page_failure
            if f.active() and f.times:
                f.times -= 1
                if f.times == 0:
                    self.server.page_failure = Failure()
        if f.active() and f.stall:
            time.sleep(f.stall)
        if f.active() and f.fail:
            self._simple(f.fail, "<html><body><h1>%d</h1></body></html>" % f.fail,
                         "text/html; charset=utf-8")
            return True
        with open(file, "rb") as fh:
            data = fh.read()
        self.send_response(200)
        self.send_header("Content-Type", self.PAGE_TYPES.get(os.path.splitext(name)[1],
                                                             "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if self.command != "HEAD":
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self._record(200, len(data))
        return True

    def _archive(self, file, failure):
        if failure and failure.fail:
            return self._simple(failure.fail, "failing on request\n")
        size = os.path.getsize(file)
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        if failure and failure.nolength:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return self._record(200, 0)
        if failure and failure.stall:
            time.sleep(failure.stall)
        limit = failure.cut if failure and failure.cut is not None else size
        sent = 0
        try:
            with open(file, "rb") as f:
                while sent < limit:
                    chunk = f.read(min(65536, limit - sent))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    sent += len(chunk)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass
        if sent < size:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._record(200, sent)


def main(argv=None):
    p = argparse.ArgumentParser(prog="content-server", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--dir", required=True, help="directory of the pack archives")
    p.add_argument("--host", default="127.0.0.1", help="loopback address to bind")
    p.add_argument("--port", type=int, default=8731, help="port (0 picks a free one)")
    p.add_argument("--port-file", help="write the bound port here once listening")
    p.add_argument("--folder", default="Plovix", help="folder of the second base address")
    p.add_argument("--no-generate", action="store_true",
                   help="serve what is there instead of bringing the packs up to date")
    p.add_argument("--work", help="where pack puzzles are rendered (default DIR/../pack-work)")
    p.add_argument("-j", "--jobs", type=int)
    p.add_argument("--fail", choices=("404", "500"))
    p.add_argument("--cut-after", type=int, metavar="N")
    p.add_argument("--stall", type=float, metavar="SECONDS")
    p.add_argument("--no-length", action="store_true")
    p.add_argument("--times", type=int, default=0, metavar="K",
                   help="only the first K archive requests fail")
    p.add_argument("--pages", metavar="DIR", help="also serve the files of DIR (test pages)")
    args = p.parse_args(argv)

    if not args.no_generate:
        from . import build
        work = args.work or os.path.join(args.dir, os.pardir, "pack-work")
        build.build_packs(os.path.abspath(args.dir), os.path.abspath(work), jobs=args.jobs)
    failure = Failure(int(args.fail) if args.fail else None, args.cut_after,
                      min(args.stall, MAX_STALL) if args.stall else None, args.no_length,
                      args.times)
    try:
        server = ContentServer(args.dir, args.host, args.port, args.folder, failure)
    except (ValueError, OSError) as e:
        print("content-server: %s" % e, file=sys.stderr)
        return 1
    server.pages = os.path.abspath(args.pages) if args.pages else None
    first, second = server.base_addresses()
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write("%d\n" % server.port)
    print("content-server: serving %s\n  first base address:  %s\n  second base address: %s"
          % (server.directory, first, second), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
