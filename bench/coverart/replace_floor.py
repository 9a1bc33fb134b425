#!/usr/bin/python3
"""The floor for replacing every file: copy each MP3 file below FOLDER to a
new file beside it and rename that over the old one, with no tag work at all.

usage: replace_floor.py FOLDER [--flush]
"""
import os
import shutil
import sys

folder, flush = sys.argv[1], "--flush" in sys.argv[2:]
for parent, subfolders, files in os.walk(folder):
    for name in files:
        if name.lower().endswith(".mp3"):
            path = os.path.join(parent, name)
            fresh = os.path.join(parent, "." + name + ".copy")
            shutil.copyfile(path, fresh)
            if flush:
                fd = os.open(fresh, os.O_RDONLY)
                os.fsync(fd)
                os.close(fd)
            os.replace(fresh, path)
