#!/usr/bin/env python3
"""A proxy stand-in that asks for Windows authentication and never lets anyone through.

Every request (a plain proxied GET or HEAD, or a CONNECT) is answered 407 with
"Proxy-Authenticate: Negotiate" and "Proxy-Authenticate: NTLM" on a kept-alive connection;
each is logged to DIR/requests.log (published as log=) as "METHOD TARGET AUTHORIZATION", the
last field being the scheme and the first bytes of the Proxy-Authorization header, or "-".
The life cycle (ready file, control connection, lifetime) is that of tools/demo_server/control.py.
"""
import argparse
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The life cycle is the demo server's (tools/demo_server/control.py): tests use the product's
# tool, never the other way round.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo_server"))
import control  # noqa: E402


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def answer(self):
        auth = self.headers.get("Proxy-Authorization", "")
        with self.server.lock:
            with open(self.server.log, "a") as f:
                f.write(f"{self.command} {self.path} {auth[:24].replace(' ', ':') or '-'}\n")
        body = b"proxy authentication required\n"
        self.send_response(407)
        self.send_header("Proxy-Authenticate", "Negotiate")
        self.send_header("Proxy-Authenticate", "NTLM")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = do_HEAD = do_CONNECT = answer


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    control.add_arguments(parser)
    args = parser.parse_args()
    ctl = control.Control(args)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.log = os.path.join(ctl.dir, "requests.log")
    open(server.log, "w").close()
    ctl.cleanups.append(server.server_close)
    ctl.publish({"port": server.server_address[1], "log": server.log})
    ctl.start()
    server.serve_forever()


if __name__ == "__main__":
    control.run(main)
