#!/usr/bin/env python3
"""Captures what one yt-dlp says when a listing or a download fails, on 127.0.0.1.

Usage: capture_failures.py YT_DLP OUTPUT

Runs YT_DLP once per case, with the run's own options, against servers that
this script starts on 127.0.0.1, and writes one line per message the program
reads, its fields split by tabs: the case's name; "address" for a listing of
the address the user typed, "video" for the download of one entry; the address
asked; and the message as the program keeps it (an "ERROR: " line without that
prefix, or the exception line that ends a traceback). The name that does not resolve is asked inside a network namespace
of its own (unshare -rn), so that no lookup leaves the machine.
"""
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time

LISTING = ["--ignore-config", "--no-update", "--flat-playlist", "-J", "--socket-timeout", "3"]
DOWNLOAD = ["--ignore-config", "--no-update", "--no-abort-on-error", "--no-playlist",
            "-f", "bestaudio/best", "-o", "%(id)s.%(ext)s", "--socket-timeout", "3",
            "--retries", "1", "--fragment-retries", "1"]

# A tiny Ogg page: enough for yt-dlp to take the answer for a media file.
MEDIA = b"OggS" + bytes(60)


class Handler(http.server.BaseHTTPRequestHandler):
    served = {}

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", kind="text/html"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts[0] == "status":
            self.answer(int(parts[1]), b"<html><body>no</body></html>")
        elif parts[0] == "media":  # the page answers, its download then gets the status
            count = Handler.served.get(self.path, 0)
            if self.command == "GET":
                Handler.served[self.path] = count + 1
            if count == 0:
                self.answer(200, MEDIA, "audio/ogg")
            else:
                self.answer(int(parts[1]), b"no")
        elif parts[0] == "text":
            self.answer(200, b"<html><head><title>Words</title></head><body>Just words.</body></html>")
        else:
            self.answer(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


# Fixed ports, so that the lines that quote an address read the same in every capture.
WEB_PORT, RESET_PORT, SILENT_PORT, GARBAGE_PORT, TLS_PORT = range(38571, 38576)


def listen(port):
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(16)
    return sock


def serve_forever(sock, handle):
    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=handle, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def reset(conn):
    conn.recv(4096)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    conn.close()


def silent(conn):
    time.sleep(30)
    conn.close()


def garbage(conn):
    conn.sendall(b"HELLO THIS IS NOT TLS\r\n" * 20)
    time.sleep(1)
    conn.close()


def untrusted_tls(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", TLS_PORT), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def messages(output):
    """The messages the program keeps: ERROR lines and a traceback's exception."""
    kept, in_traceback = [], False
    # Lines end at "\n" only: yt-dlp puts a "\r" of its progress inside some.
    for line in output.split("\n"):
        if line.startswith("ERROR: "):
            kept.append(line[len("ERROR: "):].strip())
            in_traceback = False
        elif line.startswith("Traceback (most recent call last):"):
            in_traceback = True
        elif in_traceback and line.strip() and not line.startswith(" "):
            kept.append(line.strip())
            in_traceback = False
    return kept


def write_record(folder, name, formats):
    """An entry's record as the run hands it on, with the given formats."""
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as record:
        json.dump({"id": "x", "title": "t", "extractor": "generic", "extractor_key": "Generic",
                   "webpage_url": "http://127.0.0.1:9/a", "formats": formats}, record)
    return path


# An extractor that breaks on its page: yt-dlp, told to go on after errors,
# reports the bare Python fault without a traceback.
BROKEN_PLUGIN = """
from yt_dlp.extractor.common import InfoExtractor


class CorvaltBrokenIE(InfoExtractor):
    _VALID_URL = r'https?://127\\.0\\.0\\.1:\\d+/broken/.+'

    def _real_extract(self, url):
        return None.get('formats')
"""


def install_broken_plugin(folder):
    """Puts the broken extractor where yt-dlp finds plugins; returns its config root."""
    config = os.path.join(folder, "config")
    plugins = os.path.join(config, "yt-dlp/plugins/corvalt_broken/yt_dlp_plugins/extractor")
    os.makedirs(plugins)
    with open(os.path.join(plugins, "corvalt_broken.py"), "w") as plugin:
        plugin.write(BROKEN_PLUGIN)
    return config


def main():
    ytdlp, output = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="corvalt-failures-")
    http_port = Server(("127.0.0.1", WEB_PORT), Handler)
    threading.Thread(target=http_port.serve_forever, daemon=True).start()
    web = "http://127.0.0.1:%d" % http_port.server_address[1]
    reset_port = serve_forever(listen(RESET_PORT), reset)
    silent_port = serve_forever(listen(SILENT_PORT), silent)
    garbage_port = serve_forever(listen(GARBAGE_PORT), garbage)
    tls_port = untrusted_tls(folder)
    # The entries' own records stand for what the listing handed on; their address:
    entry_address = "http://127.0.0.1:9/a.ogg"
    records = {
        # A record that yt-dlp cannot read breaks it: a traceback.
        "crash": write_record(folder, "crash", "abc"),
        "media_connection_refused": write_record(
            folder, "refused", [{"url": "http://127.0.0.1:9/a.ogg", "format_id": "0", "ext": "ogg"}]),
        # Nothing but a storyboard: no format that bestaudio/best can take.
        "format_unavailable": write_record(
            folder, "images", [{"url": "http://127.0.0.1:9/a.mhtml", "format_id": "sb0",
                                "ext": "mhtml", "vcodec": "none", "acodec": "none",
                                "protocol": "mhtml"}]),
    }

    cases = [("http_%d" % code, LISTING, web + "/status/%d" % code)
             for code in (403, 404, 410, 429, 500, 502, 503)]
    cases += [("media_%d" % code, DOWNLOAD, web + "/media/%d/song.ogg" % code)
              for code in (403, 404, 429, 500)]
    cases += [
        ("not_a_url", LISTING, "not a url"),
        ("unsupported_url", LISTING, web + "/text/page.html"),
        ("format_unavailable", DOWNLOAD, None),
        ("connection_refused", LISTING, "http://127.0.0.1:9/feed.xml"),
        ("media_connection_refused", DOWNLOAD, None),
        ("connection_reset", LISTING, "http://127.0.0.1:%d/feed.xml" % reset_port),
        ("timed_out", LISTING, "http://127.0.0.1:%d/feed.xml" % silent_port),
        ("tls_garbage", LISTING, "https://127.0.0.1:%d/feed.xml" % garbage_port),
        ("tls_untrusted", LISTING, "https://127.0.0.1:%d/text/page.html" % tls_port),
        ("name_not_resolved", LISTING, "http://channel.invalid/feed.xml"),
        ("crash", DOWNLOAD, None),
        ("extractor_fault", DOWNLOAD, web + "/broken/page"),
    ]
    config = install_broken_plugin(folder)
    rows = []
    for name, options, address in cases:
        command = [ytdlp] + options
        if name in records:
            command += ["--load-info-json", records[name]]
        else:
            command += ["--", address]
        if name == "name_not_resolved":
            command = ["unshare", "-rn"] + command
        # Bytes, not text: universal newlines would split a line at its "\r".
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        if name == "extractor_fault":
            env["XDG_CONFIG_HOME"] = config
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=120)
        found = messages((done.stderr + b"\n" + done.stdout).decode("utf-8", "replace"))
        if not found:
            found = ["(no message; exit code %d)" % done.returncode]
        what = "address" if options is LISTING else "video"
        rows += ["\t".join((name, what, address or entry_address, message)) for message in found]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
