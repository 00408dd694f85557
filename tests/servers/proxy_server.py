#!/usr/bin/env python3
"""tinyproxy on loopback, the forward proxy of the proxy tests.

Listens on a free loopback port and forwards plain HTTP requests and CONNECT tunnels to any
port. Every request it takes is logged to DIR/proxy/tinyproxy.log (published as log=); the
lines "Request (file descriptor N): GET http://host:port/path HTTP/1.1" and "CONNECT host:port"
show what went through. --auth USER:PASSWORD makes it ask for Basic authentication (407); --bind ADDRESS makes it
connect out from that loopback address, so that a server can tell proxied clients apart.
The life cycle (ready file, control connection, lifetime) is that of tools/demo_server/control.py.
"""
import argparse
import os
import subprocess
import sys
import time

# The life cycle is the demo server's (tools/demo_server/control.py): tests use the product's
# tool, never the other way round.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "demo_server"))
import control  # noqa: E402

TINYPROXY = "/usr/bin/tinyproxy"

CONF = """\
Port {port}
Listen 127.0.0.1
Timeout 60
LogFile "{dir}/tinyproxy.log"
LogLevel Connect
PidFile "{dir}/tinyproxy.pid"
MaxClients 64
Allow 127.0.0.1
DisableViaHeader No
{auth}
{bind}
"""



def start_proxy(folder, auth, bind):
    for _ in range(10):
        port = control.free_port()
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(port=port, dir=folder, auth=f"BasicAuth {auth.replace(':', ' ', 1)}" if auth else "",
                                bind=f"Bind {bind}" if bind else ""))
        proc = subprocess.Popen([TINYPROXY, "-d", "-c", conf], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "stderr.log"), "w"),
                                preexec_fn=control.die_with_parent)
        if control.listening(proc, port):
            return proc, port
        proc.kill()
        proc.wait()
    raise RuntimeError("tinyproxy did not start; see " + os.path.join(folder, "stderr.log"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    control.add_arguments(parser)
    parser.add_argument("--auth", default="", help="USER:PASSWORD for Basic authentication")
    parser.add_argument("--bind", default="", help="loopback address to connect out from")
    args = parser.parse_args()
    ctl = control.Control(args)
    folder = os.path.join(ctl.dir, "proxy")
    os.makedirs(folder, exist_ok=True)
    proc, port = start_proxy(folder, args.auth, args.bind)

    def stop_proxy():
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    ctl.cleanups.append(stop_proxy)
    ctl.publish({"port": port, "log": os.path.join(folder, "tinyproxy.log")})
    ctl.start()
    while proc.poll() is None:
        time.sleep(0.5)
    print("tinyproxy ended on its own; see " + os.path.join(folder, "stderr.log"), file=sys.stderr)
    ctl.stop(3)


if __name__ == "__main__":
    control.run(main)
