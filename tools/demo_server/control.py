"""Life cycle shared by the demo server and the test servers (tests/servers), with what they
serve alike: Range headers and a throw-away CA.

A test (or the demo script) starts a server with --dir (a folder of its own, which the server owns from then on)
and waits for DIR/ready, a "key=value" file naming the ports. It then holds a TCP connection
to the control port; when that connection closes, because the test ended or crashed, the
server stops, removes DIR and exits. The server also stops when nobody connects within
--connect-timeout seconds and in any case after --lifetime seconds.

Wine starts Linux programs detached, without their standard handles, so neither a pipe nor
the parent's process id can tell the server that its test is gone; a socket can.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time


# Helpers of the servers that run a program of the system (nginx, tinyproxy) on a free port.
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    # The program goes when the script that started it goes, however it ends.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def listening(proc, port, seconds=10):
    """True once proc accepts connections on port; False if it ends or the time runs out."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def add_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--dir", required=True, help="working folder, removed at exit")
    parser.add_argument("--lifetime", type=float, default=600.0)
    parser.add_argument("--connect-timeout", type=float, default=60.0)


_current = None


def run(main) -> None:
    """Runs main; a failure before or after start-up is published, and the folder removed."""
    try:
        main()
    except Exception as e:
        print(f"test server failed: {e!r}", file=sys.stderr)
        if _current is not None:
            _current.publish({"error": repr(e).replace("\n", " ")})
            _current.stop(1)
        raise


class Control:
    def __init__(self, args):
        global _current
        _current = self
        self.dir = os.path.abspath(args.dir)
        os.makedirs(self.dir, exist_ok=True)
        self.lifetime = args.lifetime
        self.connect_timeout = args.connect_timeout
        self.cleanups = []
        self._stopping = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]

    def publish(self, values: dict) -> None:
        values = dict(values)
        values["control"] = self.port
        values["pid"] = os.getpid()
        text = "".join(f"{k}={v}\n" for k, v in values.items())
        tmp = os.path.join(self.dir, "ready.tmp")
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, os.path.join(self.dir, "ready"))

    def stop(self, code: int = 0) -> None:
        if not self._stopping.acquire(blocking=False):
            return
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception as e:  # a failed cleanup must not keep the server alive
                print(f"cleanup failed: {e}", file=sys.stderr)
        shutil.rmtree(self.dir, ignore_errors=True)
        sys.stdout.flush()
        os._exit(code)

    def _watch(self) -> None:
        self.listener.settimeout(self.connect_timeout)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            self.stop(1)
            return
        conn.settimeout(None)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
        self.stop(0)

    def _deadline(self) -> None:
        time.sleep(self.lifetime)
        print("test server: lifetime over", file=sys.stderr)
        self.stop(2)

    def start(self) -> None:
        # A benchmark script without a control connection ends the server with SIGTERM.
        signal.signal(signal.SIGTERM, lambda *_: self.stop(0))
        threading.Thread(target=self._watch, daemon=True).start()
        threading.Thread(target=self._deadline, daemon=True).start()


def parse_range(header, size):
    """'bytes=a-b' -> (a, b) inclusive, None when absent, 'bad' when unsatisfiable."""
    if not header:
        return None
    if not header.startswith("bytes=") or "," in header:
        return "bad"
    first, _, last = header[6:].strip().partition("-")
    try:
        if first == "":
            n = int(last)
            if n <= 0:
                return "bad"
            return (max(0, size - n), size - 1)
        a = int(first)
        b = int(last) if last else size - 1
    except ValueError:
        return "bad"
    if a >= size or a > b:
        return "bad"
    return (a, min(b, size - 1))


def make_certificates(folder, ca_name):
    """A throw-away CA (ca.pem, ca.der) and a server certificate for 127.0.0.1 signed by it
    (server.pem, server.key), EC keys: quick to make. The address is named both as an IP and
    as a DNS entry: WinInet under Wine matches the host against DNS entries only."""
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)  # noqa: E731
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2"]
    for cmd in (
        ["req", "-x509", *ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-subj", f"/CN={ca_name}",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["req", "-x509", *ec, "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-keyout", p("server.key"),
         "-out", p("server.pem"), "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1", "-addext", "basicConstraints=CA:FALSE",
         "-addext", "keyUsage=digitalSignature", "-addext", "extendedKeyUsage=serverAuth"],
        ["x509", "-in", p("ca.pem"), "-outform", "DER", "-out", p("ca.der")],
    ):
        subprocess.run(["/usr/bin/openssl", *cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return p("server.pem"), p("server.key"), p("ca.pem"), p("ca.der")


class Outages:
    """A server that goes away for a while and comes back on the same port, as a restarted
    server does: the listening socket is closed (new connections are refused), every open
    connection is cut, and after the outage the port listens again. serve() takes the place of
    serve_forever; handlers call track() on their connection and begin() to start an outage."""

    def __init__(self, httpd):
        self.httpd = httpd
        self.lock = threading.Lock()
        self.connections = set()
        self.pending = None
        self.away = threading.Event()

    def track(self, connection, add=True):
        with self.lock:
            (self.connections.add if add else self.connections.discard)(connection)

    def begin(self, seconds):
        with self.lock:
            if self.pending is not None or self.away.is_set():
                return False
            self.pending = seconds
        # shutdown() waits for serve_forever to return: not on a handler's own thread.
        threading.Thread(target=self.httpd.shutdown, daemon=True).start()
        return True

    def serve(self):
        while True:
            self.httpd.serve_forever(poll_interval=0.05)
            with self.lock:
                seconds, self.pending = self.pending, None
                cut = list(self.connections)
            if seconds is None:
                return
            self.away.set()
            address = self.httpd.server_address
            self.httpd.socket.close()
            for c in cut:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            time.sleep(seconds)
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(address)
            s.listen(self.httpd.request_queue_size)
            self.httpd.socket = s
            self.away.clear()
