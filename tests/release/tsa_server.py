#!/usr/bin/env python3
"""A throw-away RFC 3161 time-stamp server on loopback, for signing tests.

    tsa_server.py --dir DIR --cert TSA.pem --key TSA.key [--chain CA.pem] [--lifetime S]

Answers every POST with `openssl ts -reply` signed by the given time-stamping certificate.
Writes DIR/ready ("port=N") once it listens on 127.0.0.1; stops after --lifetime seconds.
"""
import argparse
import http.server
import os
import subprocess
import tempfile
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--chain")
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    config = os.path.join(args.dir, "tsa.cnf")
    with open(config, "w") as f:
        f.write(
            "[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n"
            f"serial = {os.path.join(args.dir, 'serial')}\n"
            "crypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
            "digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\nordering = no\n"
            "tsa_name = no\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n"
        )
        if args.chain:
            f.write(f"certs = {args.chain}\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *a):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with tempfile.TemporaryDirectory(dir=args.dir) as work:
                query = os.path.join(work, "q.tsq")
                reply = os.path.join(work, "r.tsr")
                with open(query, "wb") as f:
                    f.write(body)
                done = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", query, "-signer", args.cert,
                     "-inkey", args.key, "-out", reply],
                    capture_output=True)
                if done.returncode != 0:
                    self.send_response(500)
                    self.end_headers()
                    return
                data = open(reply, "rb").read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Timer(args.lifetime, server.shutdown).start()
    with open(os.path.join(args.dir, "ready.tmp"), "w") as f:
        f.write(f"port={server.server_address[1]}\n")
    os.replace(os.path.join(args.dir, "ready.tmp"), os.path.join(args.dir, "ready"))
    server.serve_forever()


if __name__ == "__main__":
    main()
