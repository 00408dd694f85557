#!/usr/bin/env python3
"""nginx on loopback for the download engine's tests and benchmarks.

Serves DIR/www from a free port, plain or with TLS (--tls: a test CA and a certificate for
127.0.0.1 made by control.make_certificates in DIR/tls; the CA is published as ca=). nginx runs in
the foreground as a child of this script with its own prefix, configuration and logs in DIR;
the life cycle (ready file, control connection, lifetime) is that of tools/demo_server/control.py. With
--pki, one TLS server per case of the TLS decision tests over one private PKI (tls_pki.py): the
server certificates that are wrong in one way each, and the good one with other chains and
protocol versions; each publishes port_CASE=N, its server certificate leaf_of_CASE (DER) and
hs_CASE, the log of its failed handshakes. With
--leave-to URL, /leave/PATH is redirected to URL/PATH (a redirect that leaves https). Requests are
logged to DIR/access.log as "METHOD URI STATUS BODY_BYTES RUN RANGE" (RUN from X-Run).
"""
import argparse
import os
import signal
import subprocess
import sys
import time

# The life cycle is the demo server's (tools/demo_server/control.py): tests use the product's
# tool, never the other way round.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo_server"))
import control  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tls_pki  # noqa: E402

NGINX = "/usr/sbin/nginx"

CONF = """\
daemon off;
master_process on;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 256; }}
http {{
    log_format au '$request_method $uri $status $body_bytes_sent $http_x_run $http_range';
    access_log {dir}/access.log au;
    client_body_temp_path {dir}/tmp/body;
    proxy_temp_path {dir}/tmp/proxy;
    fastcgi_temp_path {dir}/tmp/fastcgi;
    uwsgi_temp_path {dir}/tmp/uwsgi;
    scgi_temp_path {dir}/tmp/scgi;
    types {{ application/octet-stream bin; }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    keepalive_timeout 60s;
    server {{
        listen 127.0.0.1:{port}{ssl};
        server_name localhost;
        root {root};
        {tls}
        {rate}
        location / {{ }}
        {leave}
    }}
}}
"""



# --pki cases: name -> (server certificate, what follows it in the chain, protocol versions).
PKI_CASES = {
    **{leaf: (leaf, "intermediate", "TLSv1.2 TLSv1.3") for leaf in tls_pki.LEAVES},
    "no_intermediate": ("good", None, "TLSv1.2 TLSv1.3"),
    "cross_signed": ("good", "cross", "TLSv1.2 TLSv1.3"),
    "unrelated_extra": ("good", "unrelated", "TLSv1.2 TLSv1.3"),
    "tls10_11": ("good", "intermediate", "TLSv1 TLSv1.1"),
    "tls13": ("good", "intermediate", "TLSv1.3"),
}

# Every case's server: the cipher list at security level 0 lets nginx load and offer what the
# client must refuse (an RSA-1024 key, a SHA-1 signature, TLS 1.0). Failed handshakes are
# logged at level info, one line each, to the case's own log.
PKI_SERVER = """\
    server {{
        listen 127.0.0.1:{port} ssl;
        server_name localhost;
        root {root};
        error_log {log} info;
        ssl_certificate {chain};
        ssl_certificate_key {key};
        ssl_protocols {protocols};
        ssl_ciphers DEFAULT:@SECLEVEL=0;
        location / {{ }}
    }}
"""


def pki_servers(ngx_dir, root, tls_dir):
    """The server blocks of the --pki cases, and the values to publish."""
    files, leaves, extras = tls_pki.make(tls_dir)
    values = dict(files)
    blocks = []
    for case, (leaf, after, protocols) in PKI_CASES.items():
        key, (leaf_pem, inter_pem) = leaves[leaf]
        chain = leaf_pem + (inter_pem if after else b"")
        if after in extras:
            chain += extras[after]
        chain_path = os.path.join(tls_dir, f"chain_{case}.pem")
        with open(chain_path, "wb") as f:
            f.write(chain)
        port = control.free_port()
        log = os.path.join(ngx_dir, f"hs_{case}.log")
        blocks.append(PKI_SERVER.format(port=port, root=root, log=log, chain=chain_path, key=key,
                                        protocols=protocols))
        values[f"port_{case}"] = port
        values[f"hs_{case}"] = log
        values[f"leaf_of_{case}"] = files[f"leaf_{leaf}_der"]
    return blocks, values


def start_pki_nginx(ngx_dir, root, tls_dir):
    for _ in range(10):
        blocks, values = pki_servers(ngx_dir, root, tls_dir)
        conf = CONF.split("    server {{")[0].format(dir=ngx_dir) + "".join(blocks) + "}\n"
        with open(os.path.join(ngx_dir, "nginx.conf"), "w") as f:
            f.write(conf)
        proc = subprocess.Popen([NGINX, "-p", ngx_dir, "-c", os.path.join(ngx_dir, "nginx.conf"),
                                 "-e", os.path.join(ngx_dir, "error.log")],
                                stdin=subprocess.DEVNULL, preexec_fn=control.die_with_parent)
        ports = [v for k, v in values.items() if k.startswith("port_")]
        if all(control.listening(proc, port) for port in ports):
            return proc, values
        proc.kill()
        proc.wait()
    raise RuntimeError("nginx did not start; see " + os.path.join(ngx_dir, "error.log"))


def start_nginx(ngx_dir, root, tls, rate, leave_to, protocols=""):
    for _ in range(10):
        port = control.free_port()
        with open(os.path.join(ngx_dir, "nginx.conf"), "w") as f:
            f.write(CONF.format(dir=ngx_dir, root=root, port=port,
                                ssl=" ssl" if tls else "",
                                tls=(f"ssl_certificate {tls[0]}; ssl_certificate_key {tls[1]};"
                                     + (f" ssl_protocols {protocols};" if protocols else "") if tls else ""),
                                rate=(f"limit_rate {rate};" if rate else ""),
                                leave=(f"location ~ ^/leave(/.*)$ {{ return 302 {leave_to}$1; }}"
                                       if leave_to else "")))
        proc = subprocess.Popen([NGINX, "-p", ngx_dir, "-c", os.path.join(ngx_dir, "nginx.conf"),
                                 "-e", os.path.join(ngx_dir, "error.log")],
                                stdin=subprocess.DEVNULL, preexec_fn=control.die_with_parent)
        if control.listening(proc, port):
            return proc, port
        proc.kill()
        proc.wait()
    raise RuntimeError("nginx did not start; see " + os.path.join(ngx_dir, "error.log"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    control.add_arguments(parser)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--tls-protocols", default="", help="nginx ssl_protocols, e.g. TLSv1.3")
    parser.add_argument("--pki", action="store_true", help="the TLS decision cases (see above)")
    parser.add_argument("--rate", default="", help="nginx limit_rate, e.g. 20m")
    parser.add_argument("--root", default="", help="serve this folder instead of DIR/www")
    parser.add_argument("--leave-to", default="",
                        help="answer /leave/PATH with a redirect to this address + /PATH")
    args = parser.parse_args()
    ctl = control.Control(args)
    root = args.root or os.path.join(ctl.dir, "www")
    os.makedirs(root, exist_ok=True)
    ngx_dir = os.path.join(ctl.dir, "nginx")
    os.makedirs(os.path.join(ngx_dir, "tmp"), exist_ok=True)
    values = {"root": root, "log": os.path.join(ngx_dir, "access.log")}
    tls = None
    if args.tls:
        server_pem, server_key, ca_pem, ca_der = control.make_certificates(os.path.join(ctl.dir, "tls"), "AutoUpdate test CA")
        tls = (server_pem, server_key)
        values.update(ca=ca_pem, ca_der=ca_der)
    if args.pki:
        proc, pki_values = start_pki_nginx(ngx_dir, os.path.realpath(root), os.path.join(ctl.dir, "tls"))
        values.update(pki_values)
        port = pki_values["port_good"]
    else:
        proc, port = start_nginx(ngx_dir, os.path.realpath(root), tls, args.rate, args.leave_to,
                                 args.tls_protocols)

    def stop_nginx():
        proc.send_signal(signal.SIGQUIT)  # graceful: the access log is complete afterwards
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    ctl.cleanups.append(stop_nginx)
    values["port"] = port
    ctl.publish(values)
    ctl.start()
    while proc.poll() is None:
        time.sleep(0.5)
    print("nginx ended on its own; see " + os.path.join(ngx_dir, "error.log"), file=sys.stderr)
    ctl.stop(3)


if __name__ == "__main__":
    control.run(main)
