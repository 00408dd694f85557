#!/usr/bin/env python3
"""Local stand-in for the analytics collection, tracking and vid services, for tests.

Listens on a free loopback port, writes the port to DIR/port, appends every request to
DIR/requests.jsonl (one JSON object a line: method, path, headers, body as hex) and answers
from DIR/script.json:

  {"routes": {"/api/tracking/devid": [{"status": 500, "body": ""}, ...]},
   "default": {"status": 200, "body": ""}}

Entries of a route are used in order, the last one repeating; a changed script starts
them again. An entry may say
"hang": true (accept, never answer) or "garbage": true (answer bytes that are not HTTP),
"delay": S (wait S seconds, then answer), "cookie": "name=value" (set it), "trickle": S (send the status line and headers one
byte every S seconds) or "endless": true (a 200 answer whose body never ends). Trickling and
endless answers stop when the client goes away, at the stop file, or at the lifetime.
The server ends when DIR/stop appears or after --lifetime seconds, whichever is first.
"""
import argparse
import http.server
import json
import os
import socketserver
import sys
import threading
import time


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--lifetime", type=float, default=120.0)
    ap.add_argument("--host", default="127.0.0.1")
    args = ap.parse_args()
    folder = args.dir
    lock = threading.Lock()
    used = {}
    stop = threading.Event()

    seen = {"text": None}

    def load_script():
        try:
            with open(os.path.join(folder, "script.json"), encoding="utf-8") as f:
                text = f.read()
        except OSError:
            return {}
        with lock:
            # A new script starts every route's sequence from its first entry.
            if text != seen["text"]:
                seen["text"] = text
                used.clear()
        try:
            return json.loads(text)
        except ValueError:
            return {}

    def answer_for(path):
        script = load_script()
        route = path.split("?", 1)[0]
        entries = script.get("routes", {}).get(route)
        if not entries:
            return script.get("default", {"status": 200, "body": ""})
        with lock:
            i = used.get(route, 0)
            used[route] = i + 1
        return entries[min(i, len(entries) - 1)]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            entry = {"method": self.command, "path": self.path,
                     "headers": {k.lower(): v for k, v in self.headers.items()},
                     "body": body.hex()}
            with lock:
                with open(os.path.join(folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")
            a = answer_for(self.path)
            if a.get("hang"):
                stop.wait(args.lifetime)
                return
            if a.get("delay"):
                stop.wait(float(a["delay"]))
            if a.get("trickle"):
                head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Pad: " + b"p" * 200
                for i in range(len(head)):
                    if stop.wait(float(a["trickle"])):
                        return
                    try:
                        self.wfile.write(head[i:i + 1])
                        self.wfile.flush()
                    except OSError:
                        return
                return
            if a.get("endless"):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                piece = b"x" * 65536
                while not stop.is_set():
                    try:
                        self.wfile.write(piece)
                    except OSError:
                        return
                return
            if a.get("garbage"):
                self.wfile.write(b"\x00\x01garbage that is not HTTP\r\n\r\n")
                self.wfile.flush()
                self.close_connection = True
                return
            data = a.get("body", "").encode("utf-8")
            self.send_response(int(a.get("status", 200)))
            if a.get("cookie"):
                self.send_header("Set-Cookie", a["cookie"] + "; Path=/")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if data:
                self.wfile.write(data)

        do_GET = handle_any
        do_POST = handle_any

    server = Server((args.host, 0), Handler)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline and not os.path.exists(os.path.join(folder, "stop")):
        time.sleep(0.1)
    stop.set()
    server.shutdown()
    server.server_close()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
