"""The development content server: serves the pack archives over TLS on the loopback interface
only, and fails on request. Its certificate comes from the development CA (--tls-dir, made there
when missing; clients trust DIR/ca.pem).

Archives are served at /<archive> (first base address) and /<product folder>/<archive>
(second base address). /license and /ad_consent are stub pages. Failures apply to archive
requests and are set on the command line or at run time through /__control:

  /__control?fail=N              answer with status N (200 to 599; 404 and 500 with an HTML
                                 body, 204 and 304 with none)
  /__control?cut=N               send the headers (full length) and N bytes, then close
                                 abruptly (no TLS close_notify)
  /__control?stall=S             send the headers, then wait S seconds before the body
                                 (stallafter=N: after the first N bytes of it)
  /__control?pace=S              send the body in 16 KiB pieces, S seconds apart (a slow line)
  /__control?nolength=1          omit Content-Length (the end is a clean TLS close)
  /__control?redirect=URL        answer 302 to URL; redirect=1: the same archive under the
                                 other base address
  /__control?ignoreranges=1      answer 200 with the whole archive even to a Range request
  /__control?times=K             only the next K archive requests fail (0: all of them)
  /__control?reset=1             serve normally again
  /__requests                    what was asked for so far, as JSON
With --pages DIR the files of DIR are served at /<name> as well (test pages); the same controls
with pages=1 (/__control?pages=1&fail=404, ...&stall=S) apply to those page requests instead,
a stall holding the answer back entirely.
Archives answer "Range: bytes=N-" with 206 and Content-Range, and carry an ETag that If-Range
may name.
"""

import argparse
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = {"127.0.0.1", "localhost", "::1"}
MAX_STALL = 120.0
HANDSHAKE_TIMEOUT = 30.0  # generous: a sanitizer-built client on a busy machine is slow to answer
IO_TIMEOUT = 30.0
PAGES = {
    "/license": "<html><body><h1>Terms &amp; Conditions</h1><p>Development copy.</p></body></html>",
    "/ad_consent": "<html><body><h1>Ad Consent</h1><p>Development copy.</p></body></html>",
}


class Failure:
    def __init__(self, fail=None, cut=None, stall=None, nolength=False, times=0, redirect=None,
                 ignoreranges=False, stallafter=0, pace=None):
        self.fail, self.cut, self.stall, self.nolength, self.times = fail, cut, stall, nolength, times
        self.redirect, self.ignoreranges, self.stallafter = redirect, ignoreranges, stallafter
        self.pace = pace

    def active(self):
        return bool(self.fail or self.cut is not None or self.stall or self.nolength
                    or self.redirect or self.ignoreranges or self.pace)

    def describe(self):
        return {"fail": self.fail, "cut": self.cut, "stall": self.stall,
                "nolength": self.nolength, "times": self.times, "redirect": self.redirect,
                "ignoreranges": self.ignoreranges, "stallafter": self.stallafter, "pace": self.pace}


def parse_failure(query):
    q = urllib.parse.parse_qs(query)

    def one(key):
        return q[key][-1] if key in q else None

    fail = one("fail")
    if fail is not None and (not fail.isdigit() or not 200 <= int(fail) <= 599):
        raise ValueError("fail takes a status from 200 to 599")
    cut = one("cut")
    stall = one("stall")
    pace = one("pace")
    redirect = one("redirect")
    if redirect is not None and redirect != "1" and "://" not in redirect:
        raise ValueError("redirect takes 1 or an absolute address")
    f = Failure(int(fail) if fail else None, int(cut) if cut is not None else None,
                min(float(stall), MAX_STALL) if stall else None,
                one("nolength") in ("1", "true", "yes"), int(one("times") or 0), redirect,
                one("ignoreranges") in ("1", "true", "yes"), int(one("stallafter") or 0),
                min(float(pace), MAX_STALL) if pace else None)
    if (f.cut is not None and f.cut < 0) or f.times < 0 or (f.stall is not None and f.stall < 0) \
            or f.stallafter < 0 or (f.pace is not None and f.pace < 0):
        raise ValueError("cut, stall, pace and times must not be negative")
    return f


class ContentServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, directory, host="127.0.0.1", port=0, folder="Plovix", failure=None,
                 tls_dir=None, cert=None, key=None):
        if host not in LOOPBACK:
            raise ValueError("the content server binds to the loopback interface only")
        if not cert:
            if not tls_dir:
                raise ValueError("the content server needs --tls-dir or --tls-cert")
            from . import tlsdev
            tls_dir = tlsdev.ensure(tls_dir)
            cert, key = os.path.join(tls_dir, "server.pem"), os.path.join(tls_dir, "server.key")
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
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
        first = "https://%s:%d" % (host, self.port)
        return first, "%s/%s" % (first, self.folder)

    def finish_request(self, request, client_address):
        # In the connection's own thread, with a time-out: a silent client blocks nobody else.
        request.settimeout(HANDSHAKE_TIMEOUT)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            conn.settimeout(IO_TIMEOUT)
            self.RequestHandlerClass(conn, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            conn.close()

    def handle_error(self, request, client_address):
        pass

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
                                         "status": status, "bytes": sent,
                                         "range": self.headers.get("Range"),
                                         "start": round(self.started, 4),
                                         "end": round(time.time(), 4)})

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
        self.started = time.time()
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
        self._archive(file, path, self.server.take_failure())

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

    def _redirect(self, path, target):
        if target == "1":
            first, second = self.server.base_addresses()
            prefix = "/" + self.server.folder + "/"
            name = path[len(prefix):] if path.startswith(prefix) else path[1:]
            target = "%s/%s" % (first if path.startswith(prefix) else second, name)
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self._record(302, 0)

    def _range(self, size, etag, failure):
        """The first byte asked for by "Range: bytes=N-", or None for the whole archive."""
        asked = self.headers.get("Range")
        if not asked or (failure and failure.ignoreranges):
            return None
        if_range = self.headers.get("If-Range")
        if if_range is not None and if_range != etag:
            return None
        if not asked.startswith("bytes=") or not asked.endswith("-"):
            return None
        try:
            start = int(asked[len("bytes="):-1])
        except ValueError:
            return None
        return start if start >= 0 else None

    def _archive(self, file, path, failure):
        if failure and failure.fail in (204, 304):
            self.send_response(failure.fail)
            self.end_headers()
            return self._record(failure.fail, 0)
        if failure and failure.fail:
            return self._simple(failure.fail, "<html><body><h1>%d</h1><p>Failing on request.</p>"
                                "</body></html>\n" % failure.fail, "text/html; charset=utf-8")
        if failure and failure.redirect:
            return self._redirect(path, failure.redirect)
        st = os.stat(file)
        size = st.st_size
        etag = '"%x-%x"' % (size, st.st_mtime_ns)
        start = self._range(size, etag, failure)
        if start is not None and start >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return self._record(416, 0)
        status = 200 if start is None else 206
        start = start or 0
        self.send_response(status)
        self.send_header("Content-Type", "application/zip")
        self.send_header("ETag", etag)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if failure and failure.nolength:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size - start))
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return self._record(status, 0)
        length = size - start
        stall_at = min(failure.stallafter, length) if failure and failure.stall else None
        limit = min(failure.cut, length) if failure and failure.cut is not None else length
        pace = failure.pace if failure and failure.pace else None
        sent = 0
        try:
            with open(file, "rb") as f:
                f.seek(start)
                while sent < limit:
                    if sent == stall_at:
                        self.wfile.flush()
                        time.sleep(failure.stall)
                        stall_at = None
                    step = (limit if stall_at is None else min(limit, stall_at)) - sent
                    chunk = f.read(min(16384 if pace else 65536, step))
                    if not chunk:
                        break
                    if pace and sent:
                        self.wfile.flush()
                        time.sleep(pace)
                    self.wfile.write(chunk)
                    sent += len(chunk)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self._record(status, sent)
        if sent < length:
            # Abrupt: the TCP connection goes without a TLS close_notify.
            self.close_connection = True
            try:
                socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
            except OSError:
                pass
        elif failure and failure.nolength:
            # The body ends with a clean TLS close.
            try:
                self.connection.settimeout(2)
                self.connection.unwrap()
            except (ssl.SSLError, OSError, ValueError):
                pass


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
    p.add_argument("--tls-dir", help="the development CA's folder, made when missing "
                   "(default DIR/../tls); clients trust its ca.pem")
    p.add_argument("--tls-cert", help="serve this certificate instead (with --tls-key)")
    p.add_argument("--tls-key")
    args = p.parse_args(argv)

    if not args.no_generate:
        from . import build
        work = args.work or os.path.join(args.dir, os.pardir, "pack-work")
        build.build_packs(os.path.abspath(args.dir), os.path.abspath(work), jobs=args.jobs)
    failure = Failure(int(args.fail) if args.fail else None, args.cut_after,
                      min(args.stall, MAX_STALL) if args.stall else None, args.no_length,
                      args.times)
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    tls_dir = args.tls_dir or os.path.join(os.path.abspath(args.dir), os.pardir, "tls")
    try:
        server = ContentServer(args.dir, args.host, args.port, args.folder, failure,
                               tls_dir=tls_dir, cert=args.tls_cert, key=args.tls_key)
    except (ValueError, OSError, ssl.SSLError, subprocess.CalledProcessError) as e:
        print("content-server: %s" % e, file=sys.stderr)
        return 1
    server.pages = os.path.abspath(args.pages) if args.pages else None
    first, second = server.base_addresses()
    if args.port_file:
        with open(args.port_file + ".part", "w") as f:
            f.write("%d\n" % server.port)
        os.replace(args.port_file + ".part", args.port_file)
    print("content-server: serving %s\n  first base address:  %s\n  second base address: %s"
          % (server.directory, first, second), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0
