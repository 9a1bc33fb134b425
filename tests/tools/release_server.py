#!/usr/bin/env python3
"""A release server on 127.0.0.1 with GitHub's layout, for the tools tests.

The folder ROOT holds one folder per project, PROJECT/TAG/FILE, and the file
PROJECT/latest with the newest tag. Below http://127.0.0.1:PORT/PROJECT/releases:
  latest/download/ASSET  redirects to  download/TAG/ASSET (TAG from PROJECT/latest)
  latest                 redirects to  tag/TAG
  download/TAG/FILE      serves ROOT/PROJECT/TAG/FILE
and http://127.0.0.1:PORT/PROJECT/PROJECT/raw/master/public.key serves
ROOT/PROJECT/public.key.
Every request's path is appended to ROOT/requests.log. While ROOT/hold exists,
a file of more than 1 kB is sent as its first 1 kB, then ROOT/sending is
written and the rest waits until ROOT/hold is gone. While ROOT/drip exists, a
file of at least as many bytes as it says is sent one byte every half second. While ROOT/hold-latest
exists, the answers about the newest release wait. Prints its port on the
first line of standard output and ends by itself after --lifetime seconds or
when the process that started it is gone.
"""
import argparse
import http.server
import os
import re
import sys
import threading
import time
from urllib.parse import unquote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_server  # noqa: E402

HOLD_PAUSE = 0.05
DRIP_PAUSE = 0.5
FIRST_PART = 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=60.0)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_HEAD(self):
            self.answer(body=False)

        def do_GET(self):
            self.answer(body=True)

        def redirect(self, target):
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def answer(self, body):
            path = unquote(self.path.split("?", 1)[0])
            with log_lock, open(os.path.join(root, "requests.log"), "a") as log:
                log.write(path + "\n")
            key = re.fullmatch(r"/([^/]+)/\1/raw/master/public.key", path)
            if key:
                self.send_file(os.path.join(root, key.group(1), "public.key"), body)
                return
            match = re.fullmatch(r"/([^/]+)/releases/(.+)", path)
            if not match:
                self.send_error(404)
                return
            project, rest = match.groups()
            base = "/%s/releases" % project
            latest_file = os.path.join(root, project, "latest")
            if rest == "latest" or rest.startswith("latest/download/"):
                # Bounded by the server's own lifetime.
                while os.path.exists(os.path.join(root, "hold-latest")):
                    time.sleep(HOLD_PAUSE)
                if not os.path.isfile(latest_file):
                    self.send_error(404)
                    return
                with open(latest_file) as f:
                    tag = f.read().strip()
                if rest == "latest":
                    self.redirect("%s/tag/%s" % (base, tag))
                else:
                    self.redirect("%s/download/%s/%s" % (base, tag, rest[len("latest/download/"):]))
                return
            found = re.fullmatch(r"download/([^/]+)/([^/]+)", rest)
            name = found and os.path.normpath(os.path.join(root, project, *found.groups()))
            if not name or not name.startswith(root + os.sep):
                self.send_error(404)
                return
            self.send_file(name, body)

        def send_file(self, name, body):
            if not os.path.isfile(name):
                self.send_error(404)
                return
            with open(name, "rb") as f:
                content = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(content)))
            self.end_headers()
            if not body:
                return
            try:
                drip = os.path.join(root, "drip")
                if os.path.exists(drip):
                    with open(drip) as f:
                        if len(content) >= int(f.read() or 0):
                            # Bounded by the server's own lifetime.
                            for i in range(len(content)):
                                self.wfile.write(content[i:i + 1])
                                self.wfile.flush()
                                time.sleep(DRIP_PAUSE)
                            return
                hold = os.path.join(root, "hold")
                if os.path.exists(hold) and len(content) > FIRST_PART:
                    self.wfile.write(content[:FIRST_PART])
                    self.wfile.flush()
                    open(os.path.join(root, "sending"), "w").close()
                    # Bounded by the server's own lifetime.
                    while os.path.exists(hold):
                        time.sleep(HOLD_PAUSE)
                    content = content[FIRST_PART:]
                self.wfile.write(content)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, *unused):
            pass

    loopback_server.serve(Handler, args.lifetime)


if __name__ == "__main__":
    sys.exit(main())
