#!/usr/bin/env python3
"""Builds the MP3 list benchmark's tree: 100,000 files, a fifth of them with MP3
names in mixed letter case, nested three or four folders deep, with hidden
folders, a link to a folder outside the tree and one inside it, a link loop,
and names outside ASCII (accented Latin, CJK, characters beyond U+FFFF) and a
few that are not UTF-8 at all.

Every link here points at a folder: neither `find -type f` nor the list enters
or lists those, so both see the same files.

usage: make_tree.py DIR   (DIR must not exist yet)
"""
import os
import random
import sys

TOTAL_FILES = 100_000
FILES_PER_FOLDER = 25

WORDS = ["Live", "Live-2", "live", "Intro", "Outro", "Zebra", "apple", "10", "9",
         "Caf\u00e9", "Na\u00efve", "\u00c5ngstr\u00f6m", "\u6771\u4eac", "\u97f3\u697d",
         "\U0001F3B5 Mix", "\U0001D11E Clef", "\uFF21wide", "\u00e9t\u00e9", "Track", "Song"]
MP3_ENDINGS = [".mp3", ".MP3", ".Mp3", ".mP3"]
OTHER_ENDINGS = [".txt", ".jpg", ".wav", ".mp4", ".mp3.txt", ".m3u", ".flac", ".mp3~", ".nfo",
                 ".png", ".part", ".mpeg", ".mp", ".mp33", ".ogg", "", ".cue", ".log", ".json",
                 ".xml"]


def main():
    root = os.fsencode(sys.argv[1])
    rng = random.Random(4)
    os.makedirs(root)

    # 40 x 10 x 10 folders three deep; every fifth of those holds a fourth level.
    leaves = []
    for a in range(40):
        top = f".hidden {a}" if a % 13 == 0 else f"{rng.choice(WORDS)} {a:02d}"
        for b in range(10):
            mid = f".cache{b}" if (a + b) % 17 == 0 else f"Album {rng.choice(WORDS)} {b}"
            for c in range(10):
                leaf = os.path.join(top, mid, f"{rng.choice(WORDS)} Disc {c}")
                if (a * 100 + b * 10 + c) % 5 == 0:
                    leaf = os.path.join(leaf, "CD \U0001F4BF" if c % 2 else "bonus")
                leaves.append(os.fsencode(leaf))

    made = 0
    serial = 0
    for leaf in leaves:
        folder = os.path.join(root, leaf)
        os.makedirs(folder, exist_ok=True)
        for _ in range(FILES_PER_FOLDER):
            if made == TOTAL_FILES:
                break
            serial += 1
            stem = f"{serial:06d} {rng.choice(WORDS)}"
            if serial % 5 == 0:
                name = os.fsencode(stem + rng.choice(MP3_ENDINGS))
            else:
                name = os.fsencode(stem + rng.choice(OTHER_ENDINGS))
            if serial % 997 == 0:
                name = b"caf\xe9 \xff" + name  # Latin-1 bytes: not UTF-8
            if serial % 4999 == 0:
                name = b".mp3" if serial % 2 else b".hidden.mp3"
                name = os.fsencode(f"{serial}") + name if serial % 3 else name
            os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
            made += 1

    # Links to folders: never entered, so the MP3 files they lead to are not listed.
    outside = root + b".outside"
    os.makedirs(outside, exist_ok=True)
    for n in range(20):
        os.close(os.open(os.path.join(outside, b"only via link %d.mp3" % n),
                         os.O_CREAT | os.O_WRONLY, 0o644))
    os.symlink(outside, os.path.join(root, b"Linked Folder"))
    os.symlink(os.path.join(root, leaves[7]), os.path.join(root, leaves[3], b"Shortcut.mp3"))
    # A link loop: a folder that leads back to the tree's root.
    os.symlink(b"../../..", os.path.join(root, leaves[11], b"loop"))
    # A real folder with an MP3 name is a folder, not a file.
    os.makedirs(os.path.join(root, leaves[20], b"not a file.mp3"))
    print(f"{made} files, {made // 5} MP3 names, {len(leaves)} folders below "
          f"{os.fsdecode(root)}")


if __name__ == "__main__":
    main()
