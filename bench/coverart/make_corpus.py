#!/usr/bin/python3
"""Lays out the benchmark corpus from a few FFmpeg encodes.

usage: make_corpus.py BASES_DIR CORPUS_DIR FILES SMALL_COVER

BASES_DIR holds v24.mp3, v23.mp3, none.mp3 and v24v1.mp3 as FFmpeg writes
them. Each corpus file is a copy of one of them; every fourth tagged file
also gets a small "Cover" picture, as an earlier tagging run would leave it.
"""
import os
import shutil
import sys

from mutagen.id3 import APIC, ID3, TIT2

bases_dir, corpus, count, small_cover = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
kinds = ["v24", "v23", "none", "v24v1"]
with open(small_cover, "rb") as f:
    small = f.read()

for i in range(count):
    kind = kinds[i % len(kinds)]
    folder = os.path.join(corpus, f"channel{i % 10}")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"track{i:03d}.mp3")
    shutil.copyfile(os.path.join(bases_dir, kind + ".mp3"), path)
    if kind != "none" and (i // len(kinds)) % 4 == 0:
        tags = ID3(path)
        tags.add(TIT2(encoding=3, text=f"Track {i}"))
        tags.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Cover", data=small))
        if kind == "v23":
            tags.update_to_v23()
            tags.save(path, v2_version=3)
        else:
            tags.save(path, v2_version=4)
