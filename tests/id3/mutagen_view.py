"""What mutagen, a second reader of ID3v2.3 and ID3v2.4 tags, shows of each file's tag.

    mutagen_view.py FILE...

Prints one JSON object per file: {"file": name, "frames": {key: text}} or
{"file": name, "error": text}. A frame's text is what a player shows: text
frames' values joined by " / " (so that a second, empty value shows), other
frames' summary and a digest of their data.
"""
import hashlib
import json
import sys

from mutagen.id3 import ID3


def view(frame):
    shown = frame._pprint()
    if frame.FrameID == "TDRC":
        # mutagen writes the seconds of a date it merges itself; the tag holds none
        shown = shown.replace(":00", "") if shown.count(":") == 2 else shown
    data = getattr(frame, "data", None)
    if isinstance(data, bytes):
        shown += " " + hashlib.sha1(data).hexdigest()
    return shown


for name in sys.argv[1:]:
    try:
        tag = ID3(name)
        frames = {key: view(frame) for key, frame in tag.items()}
        print(json.dumps({"file": name, "frames": frames}))
    except Exception as error:  # every failure of the reader is an answer here
        print(json.dumps({"file": name, "error": type(error).__name__}))
