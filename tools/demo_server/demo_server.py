#!/usr/bin/env python3
"""The demo's stand-in of the maker's servers, over HTTPS on loopback.

Serves, from one port on 127.0.0.1:
  GET  /sv/ol/etc/PVOL_DRWinSetup.cnf      the packed configuration (--config)
  GET  /dl/1/<name>, /dl/2/<name>          the package (--package) for url1 and url2, with
                                           Range (206, Accept-Ranges) and at most --rate
                                           bytes per second per connection; with
                                           --stall-after B each answer stops after B bytes
                                           and holds its connection until the client goes
  GET  /sv/ot/VIZizodOd.exe                the package again, as the manual download
  GET  /download.html and other *.html     a small page (the Referer and the links)
  POST /api/v2/soft/collect                usage records
  POST /api/tracking/devid                 answers {"dev_id":"<uuid>"}, one per run of the server
  GET  /api/v2/soft/vid, POST the same     answers {"vid":"..."}; records the report
Every request is appended to --log as one JSON line when it ends: kind (config, package,
manual, page, collect, tracking, vid, unknown), method, path, status, range, bytes sent, the
times it started and ended, the client's address and port (peer, port) and, for POSTs, the body (as JSON when it parses). The TLS certificate is made at start-up in DIR/tls by a
throw-away CA (DIR/tls/ca.der is published as ca_der=); DIR goes when the server stops.
With --outage-after B --outage-ms N the server goes away once it has sent B package bytes:
for N ms the port refuses connections (open ones are cut), then it serves again as before,
with the same certificate; the log then holds one "outage" entry with its start and end.

Life cycle as in control.py beside it: DIR/ready names the ports; the server stops when
its control connection closes, when nobody connects to it in time, after --lifetime, or on
SIGTERM.  "demo_server.py summary LOG" prints what a log holds, for people.
"""
import argparse
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import control  # noqa: E402

CONFIG_PATH = "/sv/ol/etc/PVOL_DRWinSetup.cnf"
MANUAL_PATH = "/sv/ot/VIZizodOd.exe"
PACKAGE_PREFIXES = ("/dl/1/", "/dl/2/")
CHUNK = 64 * 1024
SOCKET_TIMEOUT_S = 60
MAX_BODY = 1 << 20


class Demo:
    def __init__(self, args):
        with open(args.config, "rb") as f:
            self.config = f.read()
        self.package = os.path.realpath(args.package)
        self.package_name = os.path.basename(self.package)
        self.rate = args.rate
        self.stall_after = args.stall_after
        self.outage_after = args.outage_after
        self.outage_ms = args.outage_ms
        self.package_sent = 0
        self.outages = None
        self.log_path = args.log
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.dev_id = str(uuid.uuid4())
        self.vid = "demo-" + uuid.uuid4().hex[:12]

    def record(self, entry):
        entry["time"] = round(time.time(), 4)
        line = json.dumps(entry, ensure_ascii=False, sort_keys=True)
        with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "demo-server"
    # As production web servers send (nginx's tcp_nodelay with tcp_nopush): each piece of an
    # answer leaves whole (corked while it is written, see stream) and at once. Left to Nagle,
    # the few bytes by which a 64 KiB piece and its TLS framing exceed loopback's segment size
    # wait for the client's delayed ACK, up to 40 ms per answer.
    disable_nagle_algorithm = True
    demo: Demo = None

    def log_message(self, fmt, *args):
        pass

    def handle(self):
        # A client that gives up during the handshake or between requests is no error here.
        self.demo.outages.track(self.connection)
        try:
            super().handle()
        except (OSError, ssl.SSLError):
            self.close_connection = True
        finally:
            self.demo.outages.track(self.connection, add=False)

    def do_HEAD(self):
        self.handle_request()

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def handle_request(self):
        self.entry = {"method": self.command, "kind": "unknown", "status": 0, "bytes": 0,
                      "started": round(time.time(), 4), "peer": self.client_address[0],
                      "port": self.client_address[1]}
        try:
            url = urllib.parse.urlsplit(self.path)
            self.entry["path"] = url.path
            self.route(urllib.parse.unquote(url.path))
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, socket.timeout, ssl.SSLError):
            self.close_connection = True
        finally:
            if self.headers.get("Range"):
                self.entry["range"] = self.headers["Range"]
            self.demo.record(self.entry)

    def route(self, path):
        if self.command == "POST":
            return self.post(path)
        if path == CONFIG_PATH:
            self.entry["kind"] = "config"
            return self.send_bytes(200, self.demo.config, "application/octet-stream")
        if path == MANUAL_PATH:
            self.entry["kind"] = "manual"
            return self.send_package(rate=None)
        if any(path == p + self.demo.package_name for p in PACKAGE_PREFIXES):
            self.entry["kind"] = "package"
            self.entry["referer"] = self.headers.get("Referer", "")
            return self.send_package(rate=self.demo.rate)
        if path == "/api/v2/soft/vid":
            self.entry["kind"] = "vid"
            return self.send_json(200, {"vid": self.demo.vid})
        if path.endswith(".html"):
            self.entry["kind"] = "page"
            page = "<html><body><p>Savrana demo server: %s</p></body></html>" % path
            return self.send_bytes(200, page.encode(), "text/html; charset=utf-8")
        return self.send_bytes(404, b"", "text/plain")

    def post(self, path):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            self.close_connection = True
            return self.send_bytes(413, b"", "text/plain")
        body = self.rfile.read(length).decode("utf-8", "replace")
        try:
            self.entry["body"] = json.loads(body)
        except ValueError:
            self.entry["body"] = body
        if path == "/api/v2/soft/collect":
            self.entry["kind"] = "collect"
            return self.send_json(200, {"code": 0})
        if path == "/api/tracking/devid":
            self.entry["kind"] = "tracking"
            self.entry["answer"] = self.demo.dev_id
            return self.send_json(200, {"code": 0, "dev_id": self.demo.dev_id})
        if path == "/api/v2/soft/vid":
            self.entry["kind"] = "vid"
            return self.send_json(200, {"code": 0})
        return self.send_bytes(404, b"", "text/plain")

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value, separators=(",", ":")).encode(), "application/json")

    def send_bytes(self, status, data, content_type):
        self.entry["status"] = status
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
            self.entry["bytes"] = len(data)

    def send_package(self, rate):
        size = os.path.getsize(self.demo.package)
        rng = control.parse_range(self.headers.get("Range"), size)
        headers = [("Accept-Ranges", "bytes")]
        if rng == "bad":
            self.entry["status"] = 416
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, first, last = (200, 0, size - 1) if rng is None else (206, rng[0], rng[1])
        if status == 206:
            headers.append(("Content-Range", f"bytes {first}-{last}/{size}"))
        self.entry["status"] = status
        self.send_response(status)
        for k, v in headers + [("Content-Type", "application/octet-stream"),
                               ("Content-Length", str(last - first + 1))]:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.stream(first, last - first + 1, rate)

    def stream(self, first, length, rate):
        started = time.monotonic()
        with open(self.demo.package, "rb") as f:
            f.seek(first)
            while length > 0 and not self.demo.stopping.is_set():
                n = min(CHUNK, length) if not rate else min(CHUNK, length, max(1024, rate // 20))
                if rate:
                    ahead = self.entry["bytes"] - rate * (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead / rate)
                data = f.read(n)
                if not data:
                    break
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
                self.wfile.write(data)
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)
                self.entry["bytes"] += len(data)
                length -= len(data)
                if rate is not None:
                    self.count_package_bytes(len(data))
                if self.demo.stall_after and self.entry["bytes"] >= self.demo.stall_after:
                    self.hold()
                    return

    def count_package_bytes(self, n):
        demo = self.demo
        with demo.lock:
            before = demo.package_sent
            demo.package_sent += n
        if demo.outage_ms and before < demo.outage_after <= before + n:
            seconds = demo.outage_ms / 1000.0
            started = time.time()
            if demo.outages.begin(seconds):
                demo.record({"kind": "outage", "method": "-", "path": "-", "status": 0, "bytes": 0,
                             "started": round(started, 3), "ended": round(started + seconds, 3)})

    def hold(self):
        # Nothing more is sent: the connection stays open until the client closes it (or sends
        # anything), the server stops, or the socket's own time limit passes.
        self.wfile.flush()
        self.close_connection = True
        deadline = time.monotonic() + SOCKET_TIMEOUT_S
        while not self.demo.stopping.is_set() and time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                return


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64
    tls: ssl.SSLContext = None

    def get_request(self):
        # The handshake happens on the connection's own thread: a client that stalls in it
        # holds only that thread, never the accepting loop.
        conn, addr = self.socket.accept()
        conn.settimeout(SOCKET_TIMEOUT_S)
        return self.tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), addr


def tls_context(folder):
    cert, key, _, ca_der = control.make_certificates(folder, "Savrana demo CA (throw-away)")
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx, ca_der


def serve():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    control.add_arguments(parser)
    parser.add_argument("--port", type=int, required=True, help="the port the demo build was made for")
    parser.add_argument("--config", required=True, help="the packed configuration")
    parser.add_argument("--package", required=True, help="the package served by url1 and url2")
    parser.add_argument("--rate", type=int, default=0, help="bytes per second per package connection (0: no limit)")
    parser.add_argument("--stall-after", type=int, default=0,
                        help="bytes after which each package answer stops sending (0: never)")
    parser.add_argument("--log", required=True, help="JSON-lines log of every request (outside --dir)")
    parser.add_argument("--outage-after", type=int, default=0,
                        help="package bytes sent before the server goes away (with --outage-ms)")
    parser.add_argument("--outage-ms", type=int, default=0, help="how long the server stays away (0: never)")
    args = parser.parse_args()
    ctl = control.Control(args)
    demo = Demo(args)
    Handler.demo = demo
    Server.tls, ca_der = tls_context(os.path.join(ctl.dir, "tls"))
    httpd = Server(("127.0.0.1", args.port), Handler)
    demo.outages = control.Outages(httpd)
    ctl.cleanups.append(demo.stopping.set)
    ctl.publish({"port": args.port, "ca_der": ca_der})
    ctl.start()
    demo.outages.serve()


def summary(log_path):
    """What a log holds, one line per request of interest."""
    counts = {}
    package_bytes = 0
    with open(log_path, encoding="utf-8") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    for e in entries:
        counts[e["kind"]] = counts.get(e["kind"], 0) + 1
        if e["kind"] == "package":
            package_bytes += e.get("bytes", 0)
        elif e["kind"] in ("collect", "tracking", "vid"):
            body = e.get("body")
            if e["kind"] == "collect" and isinstance(body, list) and body and isinstance(body[0], dict):
                r = body[0]
                what = "event l=%s n=%s" % (r.get("l"), r.get("n"))
                extra = {k: r[k] for k in ("re", "u", "v") if k in r}
                body = what + " " + json.dumps(extra, ensure_ascii=False, sort_keys=True)
            elif body is not None:
                body = json.dumps(body, ensure_ascii=False, sort_keys=True)
            print(f"  {e['kind']:<8} {e['method']:<4} {e['path']} -> {e['status']}  {body or ''}")
    print("  requests: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())) +
          f"; package bytes sent {package_bytes}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "summary":
        summary(sys.argv[2])
    else:
        control.run(serve)
