import http.client
import json
import os
import socket
import ssl
import tempfile
import threading
import time
import unittest

from resgen import server, tlsdev


def tls_dir():
    root = os.environ.get("KITE_TEST_TMP") or tempfile.gettempdir()
    return tlsdev.ensure(os.path.join(root, "tools-tls"))

BODY = bytes(range(256)) * 400  # 102400 bytes


class ContentServerTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        with open(os.path.join(self.tmp.name, "pack1_v2.zip"), "wb") as f:
            f.write(BODY)
        self.tls = tls_dir()
        self.srv = server.ContentServer(self.tmp.name, port=0, tls_dir=self.tls)
        self.thread = threading.Thread(target=self.srv.serve_forever, daemon=True)
        self.thread.start()
        self.client = ssl.create_default_context(cafile=os.path.join(self.tls, "ca.pem"))
        # Some builds take an end without close_notify quietly; this one tells them apart.
        self.strict = ssl.create_default_context(cafile=os.path.join(self.tls, "ca.pem"))
        self.strict.options &= ~getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0x80)

    def tearDown(self):
        self.srv.shutdown()
        self.srv.server_close()
        self.tmp.cleanup()

    def get(self, path, timeout=5, headers=None):
        c = http.client.HTTPSConnection("127.0.0.1", self.srv.port, timeout=timeout,
                                        context=self.client)
        c.request("GET", path, headers=headers or {})
        r = c.getresponse()
        try:
            body = r.read()
        except http.client.IncompleteRead as e:
            body = e.partial
        c.close()
        return r, body

    def control(self, query):
        r, body = self.get("/__control?" + query)
        self.assertEqual(r.status, 200, body)

    def test_serves_archives_on_both_base_addresses(self):
        first, second = self.srv.base_addresses()
        self.assertTrue(first.startswith("https://127.0.0.1:"))
        self.assertTrue(second.endswith("/Plovix"))
        for path in ("/pack1_v2.zip", "/Plovix/pack1_v2.zip"):
            r, body = self.get(path)
            self.assertEqual(r.status, 200)
            self.assertEqual(r.getheader("Content-Length"), str(len(BODY)))
            self.assertEqual(body, BODY)
        for path in ("/pack9_v1.zip", "/../pack1_v2.zip", "/x/pack1_v2.zip", "/license.zip"):
            self.assertEqual(self.get(path)[0].status, 404, path)
        r, body = self.get("/license")
        self.assertEqual(r.status, 200)
        self.assertIn(b"Terms", body)

    def test_status_failures_for_a_limited_number_of_requests(self):
        for status in ("404", "500"):
            with self.subTest(status):
                self.control("fail=%s&times=2" % status)
                self.assertEqual(self.get("/pack1_v2.zip")[0].status, int(status))
                self.assertEqual(self.get("/pack1_v2.zip")[0].status, int(status))
                self.assertEqual(self.get("/pack1_v2.zip")[0].status, 200)

    def test_cut_sends_the_full_length_and_fewer_bytes(self):
        self.control("cut=1000")
        r, body = self.get("/pack1_v2.zip")
        self.assertEqual(r.getheader("Content-Length"), str(len(BODY)))
        self.assertEqual(body, BODY[:1000])
        self.control("reset=1")
        self.assertEqual(self.get("/pack1_v2.zip")[1], BODY)

    def test_no_length_ends_with_the_connection(self):
        self.control("nolength=1")
        r, body = self.get("/pack1_v2.zip")
        self.assertIsNone(r.getheader("Content-Length"))
        self.assertEqual(body, BODY)

    def test_stall_delays_the_body_after_the_headers(self):
        self.control("stall=0.5")
        with self.client.wrap_socket(socket.create_connection(("127.0.0.1", self.srv.port),
                                                              timeout=5),
                                     server_hostname="127.0.0.1") as s:
            s.sendall(b"GET /pack1_v2.zip HTTP/1.1\r\nHost: x\r\n\r\n")
            head = s.recv(4096)
            start = time.time()
            self.assertIn(b"200 OK", head)
            s.settimeout(0.2)
            with self.assertRaises((socket.timeout, ssl.SSLError)):
                rest = head.split(b"\r\n\r\n", 1)[1]
                if not rest:
                    s.recv(1)
            s.settimeout(5)
            data = rest
            while len(data) < len(BODY):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            self.assertGreaterEqual(time.time() - start, 0.4)
            self.assertEqual(data, BODY)

    def test_pace_sends_the_body_slowly_and_whole(self):
        self.control("pace=0.05")
        start = time.time()
        r, body = self.get("/pack1_v2.zip")
        # 100 KiB in 16 KiB pieces: six gaps.
        self.assertGreaterEqual(time.time() - start, 0.25)
        self.assertEqual(r.getheader("Content-Length"), str(len(BODY)))
        self.assertEqual(body, BODY)
        self.assertEqual(self.get("/__control?pace=-1")[0].status, 400)

    def test_requests_are_logged_and_bad_control_refused(self):
        self.get("/pack1_v2.zip")
        r, body = self.get("/__control?fail=999")
        self.assertEqual(r.status, 400)
        log = json.loads(self.get("/__requests")[1])
        self.assertEqual([(e["path"], e["status"], e["bytes"]) for e in log],
                         [("/pack1_v2.zip", 200, len(BODY))])

    def test_pages_are_served_by_name_and_fail_on_request(self):
        with open(os.path.join(self.tmp.name, "blue.html"), "w") as f:
            f.write("<p>blue</p>")
        self.srv.pages = self.tmp.name
        r, body = self.get("/blue.html")
        self.assertEqual((r.status, r.getheader("Content-Type"), body),
                         (200, "text/html; charset=utf-8", b"<p>blue</p>"))
        self.assertEqual(self.get("/missing.html")[0].status, 404)
        self.control("pages=1&fail=500&times=1")
        self.assertEqual(self.get("/blue.html")[0].status, 500)
        self.assertEqual(self.get("/blue.html")[0].status, 200)
        self.assertEqual(self.get("/pack1_v2.zip")[0].status, 200, "archives are not affected")

    def test_ranges_resume_with_if_range_and_can_be_ignored(self):
        r, body = self.get("/pack1_v2.zip")
        etag = r.getheader("ETag")
        self.assertTrue(etag)
        cases = [({"Range": "bytes=1000-"}, False, 206),
                 ({"Range": "bytes=1000-", "If-Range": etag}, False, 206),
                 ({"Range": "bytes=1000-", "If-Range": '"stale"'}, False, 200),
                 ({"Range": "bytes=1000-"}, True, 200)]
        for headers, ignore, status in cases:
            with self.subTest(headers=headers, ignore=ignore):
                self.control("ignoreranges=1" if ignore else "reset=1")
                r, body = self.get("/pack1_v2.zip", headers=headers)
                self.assertEqual(r.status, status)
                if status == 206:
                    self.assertEqual(r.getheader("Content-Range"),
                                     "bytes 1000-%d/%d" % (len(BODY) - 1, len(BODY)))
                    self.assertEqual(body, BODY[1000:])
                else:
                    self.assertEqual(body, BODY)
        self.control("reset=1")
        self.assertEqual(self.get("/pack1_v2.zip", headers={"Range": "bytes=999999-"})[0].status,
                         416)
        ranges = [e["range"] for e in json.loads(self.get("/__requests")[1])]
        self.assertEqual(ranges[0], None)
        self.assertEqual(ranges[1], "bytes=1000-")

    def test_redirect_goes_to_the_other_base_address(self):
        first, second = self.srv.base_addresses()
        for path, target in (("/pack1_v2.zip", second + "/pack1_v2.zip"),
                             ("/Plovix/pack1_v2.zip", first + "/pack1_v2.zip")):
            with self.subTest(path):
                self.control("redirect=1&times=1")
                r, _ = self.get(path)
                self.assertEqual(r.status, 302)
                self.assertEqual(r.getheader("Location"), target)
                self.assertEqual(self.get(path)[0].status, 200)

    def test_cut_is_abrupt_and_no_length_ends_cleanly(self):
        for query, clean in (("cut=1000", False), ("nolength=1", True)):
            with self.subTest(query):
                self.control(query)
                raw = socket.create_connection(("127.0.0.1", self.srv.port), timeout=5)
                with self.strict.wrap_socket(raw, server_hostname="127.0.0.1",
                                             suppress_ragged_eofs=False) as s:
                    s.sendall(b"GET /pack1_v2.zip HTTP/1.1\r\nHost: x\r\n\r\n")
                    data, eof = b"", None
                    while True:
                        try:
                            chunk = s.recv(65536)
                        except ssl.SSLError:
                            eof = "abrupt"
                            break
                        if not chunk:
                            eof = "clean"
                            break
                        data += chunk
                    self.assertEqual(eof, "clean" if clean else "abrupt")
                    body = data.split(b"\r\n\r\n", 1)[1]
                    self.assertEqual(len(body), len(BODY) if clean else 1000)

    def test_silent_client_does_not_block_others(self):
        with socket.create_connection(("127.0.0.1", self.srv.port), timeout=5):
            r, body = self.get("/pack1_v2.zip")
            self.assertEqual(r.status, 200)

    def test_binds_to_loopback_only(self):
        with self.assertRaises(ValueError):
            server.ContentServer(self.tmp.name, host="0.0.0.0", port=0)


if __name__ == "__main__":
    unittest.main()
