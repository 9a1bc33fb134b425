#!/usr/bin/env python3
"""An HTTPS proxy on 127.0.0.1 that only writes down where it was asked to
connect (ROOT/requests.log, one "CONNECT host:port" a line) and then refuses,
so that a test sees which requests go through a proxy without a TLS server
behind it. Every connection it takes, whatever comes over it, adds a line to
ROOT/connections.log, and GET /to/ADDRESS redirects to ADDRESS. Prints its port
first and ends by itself like every test server."""
import argparse
import http.server
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_server  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()
    log = os.path.join(os.path.abspath(args.root), "requests.log")
    connections = os.path.join(os.path.abspath(args.root), "connections.log")

    class Handler(http.server.BaseHTTPRequestHandler):
        def setup(self):
            super().setup()
            with open(connections, "a") as f:
                f.write("connection\n")

        def do_GET(self):
            if not self.path.startswith("/to/"):
                self.send_error(404)
                return
            self.send_response(302)
            self.send_header("Location", self.path[len("/to/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_CONNECT(self):
            with open(log, "a") as f:
                f.write("CONNECT %s\n" % self.path)
            self.send_error(403)

        def log_message(self, *unused):
            pass

    loopback_server.serve(Handler, args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
