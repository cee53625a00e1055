"""The development certificate authority, made with the openssl command line.

Never committed, never bundled, never installed into the system store. In DIR:
  ca.pem, ca.der, ca.key            the development CA
  server.pem, server.key            127.0.0.1, ::1 and localhost, signed by the CA
  other-ca.pem, other-ca.der        an unrelated CA (pin tests)
  other-host.pem, other-host.key    a certificate for another host name, signed by the CA
Everything is made again when a file is missing or a certificate is near its end.
"""

import fcntl
import os
import shutil
import ssl
import subprocess
import tempfile
import time

NEAR_EXPIRY = 14 * 86400
FILES = ["ca.pem", "ca.der", "ca.key", "server.pem", "server.key",
         "other-ca.pem", "other-ca.der", "other-ca.key", "other-host.pem", "other-host.key"]
CERTIFICATES = ["ca.pem", "server.pem", "other-ca.pem", "other-host.pem"]


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _current(d):
    for name in FILES:
        if not os.path.isfile(os.path.join(d, name)):
            return False
    for name in CERTIFICATES:
        try:
            info = ssl._ssl._test_decode_cert(os.path.join(d, name))
            if ssl.cert_time_to_seconds(info["notAfter"]) - time.time() < NEAR_EXPIRY:
                return False
        except (ssl.SSLError, OSError, KeyError, ValueError):
            return False
    return True


def _ca(work, stem, name):
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", stem + ".key", "-out", stem + ".pem", "-days", "3650",
             "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
    _openssl("x509", "-in", stem + ".pem", "-outform", "DER", "-out", stem + ".der", cwd=work)


def _leaf(work, stem, common_name, names, ca="ca"):
    ext = os.path.join(work, stem + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % names)
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", stem + ".key", "-out", stem + ".csr", "-subj", "/CN=" + common_name,
             cwd=work)
    _openssl("x509", "-req", "-in", stem + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
             "-set_serial", "0x" + os.urandom(8).hex(), "-days", "397", "-extfile", ext,
             "-out", stem + ".pem", cwd=work)


def ensure(d):
    """Makes the material in d when it is missing or near expiry; returns d."""
    d = os.path.abspath(d)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if _current(d):
            return d
        work = tempfile.mkdtemp(prefix=".making-", dir=d)
        try:
            _ca(work, "ca", "Kite Development CA")
            _ca(work, "other-ca", "Unrelated Test CA")
            _leaf(work, "server", "127.0.0.1", "IP:127.0.0.1,IP:::1,DNS:localhost")
            _leaf(work, "other-host", "other.invalid", "DNS:other.invalid")
            for name in FILES:
                os.chmod(os.path.join(work, name), 0o600 if name.endswith(".key") else 0o644)
                os.replace(os.path.join(work, name), os.path.join(d, name))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return d
