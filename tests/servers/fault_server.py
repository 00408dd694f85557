#!/usr/bin/env python3
"""A scriptable HTTP/1.1 file server for the download engine's tests.

Serves the files of DIR/www. The query string of a request chooses how it misbehaves:

  accept_ranges=bytes|none|absent   the Accept-Ranges header sent (default bytes)
  ranges=0                          ignore Range: 200 with the whole body
  status=N                          answer every request with status N and no body
  retry_after=V                     such a status answer carries "Retry-After: V"
  hangup=1                          a GET is answered with nothing: the connection is closed
                                    at once (with fail=K: the first K GETs)
  head_status=N / get_status=N      the same for HEAD or GET only
  plain_status=N                    the same for a GET without Range only
  drop=B                            close the connection after B body bytes
  stall=B                           stop sending after B body bytes and hold the connection
  stall_s=S                         how long a stall lasts before the connection is closed
  fail=K                            get_status, drop and stall apply to the first K GETs only
  rate=R                            send at most R body bytes per second
  nolength=1                        no Content-Length: the body ends when the connection closes
  empty=zero|close                  a ranged GET is answered 206 with its own Content-Range but no
                                    body: "Content-Length: 0", or no length and the connection
                                    closed right after the headers (with fail=K: first K GETs)
  short=N                           a ranged GET gets only the first N bytes of its range, with a
                                    Content-Range that names that shorter end
  total=T                           the Content-Range of a ranged GET names T as the total
  head_end=E                        a HEAD is answered 206 "bytes 0-E/SIZE" with E + 1 as length
  conn_status=N                     the first GET of every connection is answered N, no body

/redirect/N/PATH answers 302 until N reaches 0, then serves PATH; /loop/PATH redirects to
itself; /goto?url=U answers 302 to U (another host). GET /__log lists the finished requests (one "METHOD PATH STATUS BYTES RUN RANGE"
line each, RUN taken from the X-Run header) after an "active N" line; /__log?run=R gives
"active N", "bytes B" and "requests K" for that run only. GET /__echo returns the request's
header lines as received. GET /__outage?ms=N makes the server go away for N ms after its
answer: the port refuses connections, every open connection is cut, then it listens again.
"""
import argparse
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The life cycle is the demo server's (tools/demo_server/control.py): tests use the product's
# tool, never the other way round.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo_server"))
import control  # noqa: E402

CHUNK = 64 * 1024


class State:
    def __init__(self, root):
        self.root = root
        self.lock = threading.Lock()
        self.gets = {}      # url -> GET count, for fail=K
        self.records = []   # (method, path, status, bytes, run, range)
        self.active = {}    # run -> requests in progress
        self.stopping = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fault-server"
    state: State = None
    outages: control.Outages = None

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        super().setup()
        self.outages.track(self.connection)

    def finish(self):
        self.outages.track(self.connection, add=False)
        super().finish()

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def handle_request(self, head):
        st = self.state
        run = self.headers.get("X-Run", "-")
        with st.lock:
            st.active[run] = st.active.get(run, 0) + 1
        self.sent = 0
        self.status = 0
        try:
            self.route(head)
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, socket.timeout):
            self.close_connection = True
        finally:
            rng = (self.headers.get("Range") or "-").replace(" ", "")
            path = urllib.parse.urlsplit(self.path).path
            with st.lock:
                st.active[run] -= 1
                if not path.startswith("/__log"):
                    st.records.append((self.command, path, self.status, self.sent, run, rng))

    def reply_empty(self, status, extra=()):
        self.status = status
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def route(self, head):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        path = urllib.parse.unquote(url.path)
        suffix = ("?" + url.query) if url.query else ""

        if path == "/__log":
            return self.send_log(q)
        if path == "/__echo":
            return self.send_text(str(self.headers))
        if path == "/__outage":
            self.send_text("away\n")
            self.wfile.flush()
            self.outages.begin(int(q.get("ms", "1000")) / 1000.0)
            return
        if path.startswith("/redirect/"):
            parts = path.split("/", 3)
            n = int(parts[2])
            rest = "/" + (parts[3] if len(parts) > 3 else "")
            if n > 0:
                target = f"/redirect/{n - 1}{rest}{suffix}"
                return self.reply_empty(302, [("Location", target)])
            path = rest
        elif path == "/goto":
            return self.reply_empty(302, [("Location", q["url"])])
        elif path.startswith("/loop/"):
            return self.reply_empty(302, [("Location", path + suffix)])

        faulty = True
        if not head:
            with self.state.lock:
                key = self.path
                self.state.gets[key] = self.state.gets.get(key, 0) + 1
                count = self.state.gets[key]
            if "fail" in q and count > int(q["fail"]):
                faulty = False

        status = q.get("status")
        if not head and "conn_status" in q and not getattr(self, "answered_once", False):
            self.answered_once = True
            status = q["conn_status"]
        if head and "head_status" in q:
            status = q["head_status"]
        if not head and faulty and "get_status" in q:
            status = q["get_status"]
        if not head and faulty and q.get("hangup") == "1":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if not head and "plain_status" in q and not self.headers.get("Range"):
            status = q["plain_status"]
        if status:
            extra = [("Retry-After", q["retry_after"])] if "retry_after" in q else []
            return self.reply_empty(int(status), extra)

        file_path = os.path.normpath(os.path.join(self.state.root, path.lstrip("/")))
        if not file_path.startswith(self.state.root + os.sep) or not os.path.isfile(file_path):
            return self.reply_empty(404)
        size = os.path.getsize(file_path)

        accept = q.get("accept_ranges", "bytes")
        headers = []
        if accept != "absent":
            headers.append(("Accept-Ranges", accept))
        rng = control.parse_range(self.headers.get("Range"), size) if q.get("ranges", "1") != "0" else None
        if rng == "bad":
            return self.reply_empty(416, headers + [("Content-Range", f"bytes */{size}")])
        if head and "head_end" in q:
            rng = (0, min(int(q["head_end"]), size - 1))
        if not head and faulty and rng is not None and "short" in q:
            rng = (rng[0], min(rng[1], rng[0] + int(q["short"]) - 1))
        if rng is None:
            status, first, last = 200, 0, size - 1
        else:
            status, first, last = 206, rng[0], rng[1]
            total = q.get("total", size) if not head and faulty else size
            headers.append(("Content-Range", f"bytes {first}-{last}/{total}"))
        length = last - first + 1
        empty = q.get("empty") if not head and faulty and rng is not None else None
        self.status = status
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "application/octet-stream")
        if empty == "zero":
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if empty == "close":
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if q.get("nolength") == "1":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if head or length <= 0:
            return

        drop = int(q["drop"]) if faulty and "drop" in q else None
        stall = int(q["stall"]) if faulty and "stall" in q else None
        rate = float(q["rate"]) if "rate" in q else None
        started = time.monotonic()
        with open(file_path, "rb") as f:
            f.seek(first)
            remaining = length
            while remaining > 0:
                n = min(CHUNK, remaining)
                for limit in (drop, stall):
                    if limit is not None and self.sent < limit:
                        n = min(n, limit - self.sent)
                if drop is not None and self.sent >= drop:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if stall is not None and self.sent >= stall:
                    self.state.stopping.wait(float(q.get("stall_s", "3600")))
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if rate:
                    n = min(n, max(1024, int(rate / 50)))
                    ahead = self.sent - rate * (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead / rate)
                data = f.read(n)
                if not data:
                    break
                self.wfile.write(data)
                self.sent += len(data)
                remaining -= len(data)
        if q.get("nolength") == "1":
            self.connection.shutdown(socket.SHUT_WR)

    def send_log(self, q):
        st = self.state
        with st.lock:
            if "run" in q:
                run = q["run"]
                mine = [r for r in st.records if r[4] == run]
                body = (f"active {st.active.get(run, 0)}\nbytes {sum(r[3] for r in mine)}\n"
                        f"requests {len(mine)}\n")
            else:
                lines = [f"active {sum(st.active.values()) - 1}"]
                lines += [" ".join(str(x) for x in r) for r in st.records]
                body = "\n".join(lines) + "\n"
        self.send_text(body)

    def send_text(self, body):
        data = body.encode()
        self.status = 200
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    control.add_arguments(parser)
    args = parser.parse_args()
    ctl = control.Control(args)
    root = os.path.join(ctl.dir, "www")
    os.makedirs(root, exist_ok=True)
    state = State(os.path.realpath(root))
    Handler.state = state
    httpd = Server(("127.0.0.1", 0), Handler)
    Handler.outages = control.Outages(httpd)
    ctl.cleanups.append(state.stopping.set)
    ctl.publish({"port": httpd.server_address[1], "root": root})
    ctl.start()
    Handler.outages.serve()


if __name__ == "__main__":
    control.run(main)
