#!/usr/bin/env python3
"""A plain HTTP file server that paces every connection from its first byte.

Serves the files of --root (GET and HEAD, one Range each: 206 with Content-Range, 416 when it
cannot be met, keep-alive) on --host, at most --rate bytes per second per connection. The
pace is the connection's, not the answer's: it starts with the first byte the connection
sends and runs on across the answers that follow on it, and time a connection spends idle
between two requests earns no allowance to burst afterwards (nginx's limit_rate, by contrast,
lets about the first second of each answer through at full speed, so short ranged requests
are never slowed). With --congestion NAME the listening socket, and so every connection,
uses that TCP congestion control (e.g. cubic, where the machine's default is another). With
--log FILE every answer is appended as one line "PEER METHOD RANGE STATUS BYTES START END"
(PEER the client's port: one per connection; RANGE "-" when none; times in seconds since the
epoch, when the answer began and when its last byte was handed to the kernel).

Life cycle as in tools/demo_server/control.py: DIR/ready names port=; the server stops when
its control connection closes, after --lifetime, or on SIGTERM.
"""
import argparse
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo_server"))
import control  # noqa: E402

CHUNK = 64 * 1024
SOCKET_TIMEOUT_S = 60


class Pace:
    """One connection's schedule: the time at which its next byte may leave."""

    def __init__(self, rate):
        self.rate = rate
        self.next = None

    def wait(self, n):
        """Sleeps until n more bytes may be sent."""
        now = time.monotonic()
        # The first byte starts the schedule; a late sender may catch up by one chunk at most,
        # so an idle connection does not bank time.
        if self.next is None or self.next < now - CHUNK / self.rate:
            self.next = now
        if self.next > now:
            time.sleep(self.next - now)
        self.next += n / self.rate


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "paced-server"
    # As production servers send (nginx's tcp_nodelay with tcp_nopush): the headers leave with
    # the body's first piece, each piece whole and at once (corked while written).
    disable_nagle_algorithm = True
    root = ""
    rate = 0
    log = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.pace = Pace(self.rate) if self.rate else None

    def handle(self):
        try:
            super().handle()
        except OSError:
            self.close_connection = True

    def do_HEAD(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        started = time.time()
        self.sent = 0
        try:
            self.status = 0
            self.cork(1)
            self.serve()
        finally:
            self.cork(0)
            if self.log:
                line = "%d %s %s %d %d %.6f %.6f\n" % (self.client_address[1], self.command,
                                                      self.headers.get("Range") or "-", self.status,
                                                      self.sent, started, time.time())
                with self.log_lock, open(self.log, "a") as f:
                    f.write(line)

    def serve(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        file = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not file.startswith(self.root + os.sep) or not os.path.isfile(file):
            return self.empty(404)
        size = os.path.getsize(file)
        rng = control.parse_range(self.headers.get("Range"), size)
        if rng == "bad":
            return self.empty(416, [("Content-Range", f"bytes */{size}")])
        status, first, last = (200, 0, size - 1) if rng is None else (206, rng[0], rng[1])
        self.status = status
        self.send_response(status)
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        if self.command == "GET":
            self.wfile.flush()
            with open(file, "rb") as f:
                self.send_range(f, first, last - first + 1)

    def send_range(self, f, offset, length):
        # Paced: pieces of a 50th of a second each (at most CHUNK), so that the pace holds
        # within a short answer too.
        piece = CHUNK if not self.pace else max(1024, min(CHUNK, self.rate // 50))
        while length > 0:
            n = min(piece, length)
            if self.pace:
                self.pace.wait(n)
            if self.connection.sendfile(f, offset, n) != n:
                raise ConnectionResetError("the file ended early")
            self.cork(0)
            self.cork(1)
            offset += n
            length -= n
            self.sent += n

    def cork(self, on):
        try:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, on)
        except OSError:
            pass  # the client went; the write that follows says so

    def empty(self, status, headers=()):
        self.status = status
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64
    congestion = ""

    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.congestion:
            self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_CONGESTION, self.congestion.encode())
        super().server_bind()

    def get_request(self):
        conn, addr = self.socket.accept()
        conn.settimeout(SOCKET_TIMEOUT_S)
        return conn, addr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    control.add_arguments(parser)
    parser.add_argument("--root", required=True, help="the folder served")
    parser.add_argument("--host", default="127.0.0.1", help="the address listened on")
    parser.add_argument("--port", type=int, default=0, help="0: a free one")
    parser.add_argument("--rate", type=int, default=0, help="bytes per second per connection (0: no limit)")
    parser.add_argument("--congestion", default="", help="TCP congestion control of the connections")
    parser.add_argument("--log", default="", help="one line per answer (see above), outside --dir")
    args = parser.parse_args()
    ctl = control.Control(args)
    Handler.root = os.path.realpath(args.root)
    Handler.rate = args.rate
    Handler.log = args.log or None
    Server.congestion = args.congestion
    httpd = Server((args.host, args.port), Handler)
    ctl.cleanups.append(lambda: threading.Thread(target=httpd.shutdown, daemon=True).start())
    ctl.publish({"port": httpd.server_address[1], "host": args.host})
    ctl.start()
    httpd.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    control.run(main)
