#!/usr/bin/python3
"""The peer of coverart_runner: the same job done with mutagen.

Walks FOLDER as the runner does (names ending in ".mp3" in any letter case,
folder links not entered), opens each file's ID3 tag, replaces the APIC frame
described "Cover" and saves the tag as ID3v2.4, keeping an ID3v1 tag.
"""
import os
import sys

from mutagen.id3 import APIC, ID3, ID3NoHeaderError


def mp3_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [d for d in subfolders if d != ".corvalt-staging"]
        for name in files:
            if name.lower().endswith(".mp3"):
                yield os.path.join(folder, name)


def main():
    folder, image = sys.argv[1], sys.argv[2]
    with open(image, "rb") as f:
        data = f.read()
    mime = "image/jpeg" if image.lower().endswith(".jpg") else "image/png"
    failed = 0
    for path in mp3_files(folder):
        try:
            try:
                tags = ID3(path)
            except ID3NoHeaderError:
                tags = ID3()
            tags.add(APIC(encoding=3, mime=mime, type=3, desc="Cover", data=data))
            tags.save(path, v2_version=4)
        except Exception as error:  # one file's failure must not end the job
            failed += 1
            print(f"Failed: {path}: {error}", file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
