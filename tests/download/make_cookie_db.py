#!/usr/bin/env python3
"""Writes a browser's cookie database the way the browser lays it out, for the
cookie tests: make_cookie_db.py firefox|chromium-v10|chromium-v11 FILE HOST NAME VALUE.

Firefox keeps the value in the clear. Chromium encrypts it: "v10" with the fixed
key it uses where the desktop has no keyring, "v11" with a key from the
desktop's keyring, which this one does not have.
"""
import hashlib
import os
import sqlite3
import subprocess
import sys

FIREFOX = """CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL
DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER,
creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0,
sameSite INTEGER DEFAULT 0, rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0)"""
CHROMIUM = """CREATE TABLE cookies (creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL,
top_frame_site_key TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, encrypted_value BLOB
NOT NULL, path TEXT NOT NULL, expires_utc INTEGER NOT NULL, is_secure INTEGER NOT NULL,
is_httponly INTEGER NOT NULL, last_access_utc INTEGER NOT NULL, has_expires INTEGER NOT NULL,
is_persistent INTEGER NOT NULL, priority INTEGER NOT NULL, samesite INTEGER NOT NULL,
source_scheme INTEGER NOT NULL, source_port INTEGER NOT NULL, last_update_utc INTEGER NOT NULL)"""
# 2100-01-01, in seconds (Firefox) and in microseconds since 1601 (Chromium).
EXPIRY = 4102444800
CHROMIUM_EXPIRY = (EXPIRY + 11644473600) * 1000000


def chromium_v10(value):
    key = hashlib.pbkdf2_hmac("sha1", b"peanuts", b"saltysalt", 1, 16)
    encrypted = subprocess.run(
        ["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", (b" " * 16).hex()],
        input=value.encode(), capture_output=True, check=True).stdout
    return b"v10" + encrypted


def main():
    kind, path, host, name, value = sys.argv[1:6]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    if kind == "firefox":
        db.execute(FIREFOX)
        db.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure) "
                   "VALUES (?, ?, ?, '/', ?, 0)", (name, value, host, EXPIRY))
        db.execute("PRAGMA user_version = 12")
    else:
        encrypted = chromium_v10(value) if kind == "chromium-v10" else b"v11" + os.urandom(32)
        db.execute(CHROMIUM)
        db.execute("CREATE TABLE meta (key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value "
                   "LONGVARCHAR)")
        db.execute("INSERT INTO meta VALUES ('version', '21')")
        db.execute("INSERT INTO cookies VALUES (0, ?, '', ?, '', ?, '/', ?, 0, 0, 0, 1, 1, 1, "
                   "0, 1, 80, 0)", (host, name, encrypted, CHROMIUM_EXPIRY))
    db.commit()
    db.close()


if __name__ == "__main__":
    sys.exit(main())
