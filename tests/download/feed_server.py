#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the download tests.

Serves the files of one folder. In .xml files "{base}" becomes the server's own
address, so that a feed can name its enclosures before the port is known.
/slow/NAME serves NAME at a trickle, for a transfer that is still running when
a test stops it. /rate/BPS/NAME serves NAME at BPS bytes a second, paced by the
clock, so that a transfer of S bytes takes about S/BPS seconds. /channel/NAME
stands for a channel address: it serves NAME, and so does its video list
/channel/NAME/videos, but only once the test has released it (a file
NAME.release exists), so that the listing is still running while the test acts.
/limit/N/NAME answers "429 Too Many Requests" to its first N requests and serves
NAME from then on; /limit/always/NAME never serves it.
Every request is noted in the root's ".requests", one line each: its path, a
tab, its Cookie header ("-" when it had none), a tab and the time it came.
Prints its port (the one --port names, else a free one) on the first line of standard output, and ends by itself after
--lifetime seconds or when the process that started it is gone.
"""
import argparse
import email.utils
import http.server
import os
import re
import sys
import threading
import time
from urllib.parse import unquote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import loopback_server  # noqa: E402

SLOW_CHUNK = 1024
SLOW_PAUSE = 0.05
HOLD_PAUSE = 0.05
LIMIT_PATH = re.compile(r"^/limit/(\d+|always)(/.*)$")
RATE_PATH = re.compile(r"^/rate/(\d+)(/.*)$")
# A paced transfer writes at most this much at once, and at least 20 times a
# second, so that the rate holds over short spans too.
RATE_CHUNK = 64 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    limited = {}  # path -> how many times it was refused so far
    limited_lock = threading.Lock()
    requests_lock = threading.Lock()
    requests_log = os.path.join(root, ".requests")

    def note(request):
        with requests_lock, open(requests_log, "a", encoding="utf-8") as log:
            log.write("%s\t%s\t%.3f\n" % (request.path, request.headers.get("Cookie", "-"), time.time()))

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_HEAD(self):
            note(self)
            self.send_error(501, "Unsupported method")

        def do_GET(self):
            note(self)
            path = self.path.split("?", 1)[0]
            limit = LIMIT_PATH.match(path)
            if limit:
                with limited_lock:
                    refused = limited.get(path, 0)
                    refuse = limit.group(1) == "always" or refused < int(limit.group(1))
                    if refuse:
                        limited[path] = refused + 1
                if refuse:
                    self.send_error(429, "Too Many Requests")
                    return
                path = limit.group(2)
            slow = path.startswith("/slow/")
            if slow:
                path = path[len("/slow"):]
            rate = RATE_PATH.match(path)
            if rate:
                path = rate.group(2)
                rate = max(1, int(rate.group(1)))
            if path.startswith("/channel/"):
                path = path[len("/channel"):]
                if path.endswith("/videos"):
                    path = path[:-len("/videos")]
                    release = os.path.join(root, unquote(path).lstrip("/")) + ".release"
                    # Bounded by the server's own lifetime.
                    while not os.path.exists(release):
                        time.sleep(HOLD_PAUSE)
            name = os.path.normpath(os.path.join(root, unquote(path).lstrip("/")))
            if not name.startswith(root + os.sep) or not os.path.isfile(name):
                self.send_error(404, "File not found")
                return
            with open(name, "rb") as f:
                body = f.read()
            if name.endswith(".xml"):
                base = "http://127.0.0.1:%d" % self.server.server_address[1]
                body = body.replace(b"{base}", base.encode())
                kind = "application/rss+xml"
            elif name.endswith(".ogg"):
                kind = "audio/ogg"
            elif name.endswith((".jpg", ".png", ".webp")):
                kind = "image/" + {"jpg": "jpeg"}.get(name.rsplit(".", 1)[1], name.rsplit(".", 1)[1])
            else:
                kind = "application/octet-stream"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            # A file's date, which yt-dlp takes for a direct link's upload date.
            self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(name), usegmt=True))
            self.end_headers()
            try:
                if rate:
                    self.write_paced(body, rate)
                    return
                if not slow:
                    self.wfile.write(body)
                    return
                for start in range(0, len(body), SLOW_CHUNK):
                    self.wfile.write(body[start:start + SLOW_CHUNK])
                    self.wfile.flush()
                    time.sleep(SLOW_PAUSE)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def write_paced(self, body, rate):
            # Each chunk goes out once the rate allows its last byte, timed from
            # the start, so that time lost in a write is made up, not added.
            chunk = max(1, min(RATE_CHUNK, rate // 20))
            start = time.monotonic()
            for sent in range(0, len(body), chunk):
                piece = body[sent:sent + chunk]
                wait = start + (sent + len(piece)) / rate - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                self.wfile.write(piece)
                self.wfile.flush()

        def log_message(self, *unused):
            pass

    loopback_server.serve(Handler, args.lifetime, args.port)


if __name__ == "__main__":
    sys.exit(main())
