#!/usr/bin/env python3
"""Stands in front of the real yt-dlp (CORVALT_TEST_REAL_YTDLP) for the tests.

Every call goes on to it as it is. What a -J call prints comes back with the
marks of YouTube's listings, which no feed on loopback carries: each entry
whose title CORVALT_TEST_MARKS (a JSON object) names gets the members given
for that title there, e.g. {"Members": {"availability": "subscriber_only"}}.
"""
import json
import os
import subprocess
import sys


def main():
    real = os.environ["CORVALT_TEST_REAL_YTDLP"]
    arguments = sys.argv[1:]
    if "-J" not in arguments:
        os.execv(real, [real] + arguments)
    marks = json.loads(os.environ.get("CORVALT_TEST_MARKS", "{}"))
    listed = subprocess.run([real] + arguments, stdout=subprocess.PIPE)
    try:
        listing = json.loads(listed.stdout)
    except ValueError:
        sys.stdout.buffer.write(listed.stdout)
        return listed.returncode
    for entry in listing.get("entries") or []:
        if isinstance(entry, dict):
            entry.update(marks.get(entry.get("title"), {}))
    json.dump(listing, sys.stdout)
    sys.stdout.write("\n")
    return listed.returncode


if __name__ == "__main__":
    sys.exit(main())
