#!/usr/bin/env bash
# Times the program's first download of a loopback feed of 10 short (1 s)
# entries, each with its own 1280x720 JPEG picture (itunes:image), against one
# plain yt-dlp doing the same work: -x --audio-format mp3 --audio-quality 192k
# --embed-metadata --embed-thumbnail --convert-thumbnails jpg. Interleaved
# rounds, with Debian's yt-dlp and with a current one (the one first on PATH
# when it is not Debian's). Every side lists the feed itself. Each side must
# leave 10 MP3s, each with a picture, or the bench fails.
# Needs a build (scripts/build), yt-dlp, ffmpeg, ImageMagick's convert, python3
# and hyperfine. RUNS=N sets the number of rounds (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${CORVALT_BUILD_DIR:-$here/build}
runner=$build_dir/bench/download/corvalt_download_runner
runs=${RUNS:-3}
entries=10

[ -x "$runner" ] || { echo "build first: $runner is missing" >&2; exit 1; }
. "$here/bench/download/bench_common.sh"
need_tools yt-dlp ffmpeg convert python3 hyperfine

mkdir -p "$work/srv" "$work/out"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a libvorbis "$work/tone.ogg"
items=
for i in $(seq -w 1 "$entries"); do
    cp "$work/tone.ogg" "$work/srv/Pic_$i.ogg"
    # A cover on a blurred copy of itself, each entry's own.
    convert -size 720x720 "plasma:fractal" -seed "$i" -swirl 90 "$work/cover.png"
    convert "$work/cover.png" -resize 1280x1280^ -gravity center -extent 1280x720 -blur 0x20 \
        "$work/cover.png" -gravity center -composite -quality 92 "$work/srv/Pic_$i.jpg"
    items+="<item><title>Pic_$i</title><itunes:image href=\"{base}/Pic_$i.jpg\"/><enclosure url=\"{base}/Pic_$i.ogg\" type=\"audio/ogg\" length=\"1\"/></item>"
done
cat > "$work/srv/feed.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel><title>Picture Feed</title><link>{base}/</link><description>bench</description>
$items
</channel></rss>
XML

serve_feeds
feed=http://127.0.0.1:$port/feed.xml

# Fails unless the folder holds COUNT MP3s, each with a picture.
cat > "$work/made.sh" <<'SH'
made=$(find "$1" -name '*.mp3' | wc -l)
[ "$made" = "$2" ] || { echo "made $made of $2 MP3s in $1" >&2; exit 1; }
/usr/bin/python3 - "$1" <<'PY'
import pathlib, sys
from mutagen.id3 import ID3
bare = [p.name for p in pathlib.Path(sys.argv[1]).rglob("*.mp3") if not ID3(p).getall("APIC")]
if bare:
    sys.exit("without a picture: " + ", ".join(bare))
PY
SH
cat > "$work/program.sh" <<SH
#!/usr/bin/env bash
set -e
"$runner" "$feed" "$work/out" > "$work/program.log" 2>&1 || { cat "$work/program.log" >&2; exit 1; }
. "$work/made.sh" "$work/out" $entries
SH
cat > "$work/plain.sh" <<SH
#!/usr/bin/env bash
set -e
cd "$work/out"
yt-dlp --ignore-config --no-update -f bestaudio/best -x --audio-format mp3 --audio-quality 192k \
    --embed-metadata --embed-thumbnail --convert-thumbnails jpg -o '%(title)s.%(ext)s' \
    -- "$feed" > /dev/null 2>&1
. "$work/made.sh" "$work/out" $entries
SH
chmod +x "$work"/*.sh

pick_versions
for round in $(seq "$runs"); do
    for version in "${versions[@]}"; do
        name=${version%%:*}
        PATH="${version#*:}:$PATH" hyperfine --runs 1 --style none \
            --export-json "$work/${name}_$round.json" \
            --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
            -n program "'$work/program.sh'" -n plain "'$work/plain.sh'" > /dev/null
    done
done

label_versions
python3 - "$entries" "$work" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys
entries, work, labels = sys.argv[1], sys.argv[2], sys.argv[3:]
print(f"First download of {entries} loopback entries of 1 s with pictures, listing included,")
print("mean (sd) of interleaved runs, in seconds:")
print(f"{'yt-dlp':<22}{'program':>14}{'plain':>14}{'program/plain':>15}")
worst = 0.0
for label in labels:
    name, version = label.split("=", 1)
    times = {}
    for path in sorted(glob.glob(os.path.join(work, f"{name}_*.json"))):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).append(r["mean"])
    mean = {k: statistics.mean(v) for k, v in times.items()}
    cell = lambda k: f"{mean[k]:.2f} ({statistics.stdev(times[k]) if len(times[k]) > 1 else 0:.2f})"
    ratio = mean["program"] / mean["plain"]
    worst = max(worst, ratio)
    print(f"{name + ' ' + version:<22}{cell('program'):>14}{cell('plain'):>14}{ratio:>15.2f}")
print(f"target: program within 0.8 x plain with either version -> worst {worst:.2f}")
PY
