#!/usr/bin/env bash
# Times the program's download run against plain yt-dlp on one loopback feed of
# 10 short entries:
#   program         corvalt_download_runner: both listings and a child per entry
#   per-entry loop  a shell loop running yt-dlp once per entry, same flags
#   loop+listings   the same loop after the two listings the program makes
#   whole feed      one yt-dlp over the whole feed (the floor)
# Needs a build (scripts/build), yt-dlp, ffmpeg, python3 and hyperfine.
# RUNS=N sets the number of timed runs of each (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${CORVALT_BUILD_DIR:-$here/build}
runner=$build_dir/bench/download/corvalt_download_runner
runs=${RUNS:-3}
entries=10

[ -x "$runner" ] || { echo "build first: $runner is missing" >&2; exit 1; }
for tool in yt-dlp ffmpeg python3 hyperfine; do
    command -v "$tool" >/dev/null || { echo "$tool is not on PATH" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/srv" "$work/out"
items=
for i in $(seq -w 1 $entries); do
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a libvorbis \
        "$work/srv/Entry_$i.ogg"
    items+="<item><title>Entry_$i</title><enclosure url=\"{base}/Entry_$i.ogg\" type=\"audio/ogg\" length=\"1\"/></item>"
done
cat > "$work/srv/feed.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Bench Feed</title><link>{base}/</link><description>bench</description>
$items
</channel></rss>
XML

python3 "$here/tests/download/feed_server.py" --root "$work/srv" --lifetime 1800 > "$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
base=http://127.0.0.1:$port
feed=$base/feed.xml

# The program's own per-entry command line (src/download/ytdlp_arguments.cpp).
cat > "$work/flags.sh" <<'SH'
flags=(--ignore-config --no-update --no-playlist -f bestaudio/best -x --audio-format mp3
       --audio-quality 192K -P temp:.corvalt-staging -o '%(title)s.%(ext)s' --newline
       --progress --progress-template 'download:corvalt-progress %(progress.{status,_percent_str})j'
       --print 'after_move:corvalt-file %(filepath)j')
SH
cat > "$work/loop.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
cd "$work/out"
for i in \$(seq -w 1 $entries); do yt-dlp "\${flags[@]}" -- "$base/Entry_\$i.ogg" > /dev/null; done
SH
cat > "$work/loop_listings.sh" <<SH
#!/usr/bin/env bash
set -e
yt-dlp --ignore-config --no-update --flat-playlist -I 0 --ignore-no-formats-error -J -- "$feed" > /dev/null
yt-dlp --ignore-config --no-update --flat-playlist -J -- "$feed" > /dev/null
exec "$work/loop.sh"
SH
cat > "$work/whole.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
cd "$work/out"
yt-dlp "\${flags[@]}" -- "$feed" > /dev/null
SH
chmod +x "$work"/*.sh

# One hyperfine round per run, each timing all four once, so that a change in
# the machine's load falls on all of them alike.
for round in $(seq "$runs"); do
    hyperfine --runs 1 --style none --export-json "$work/round_$round.json" \
        --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
        -n program "'$runner' '$feed' '$work/out'" \
        -n per-entry-loop "'$work/loop.sh'" \
        -n loop+listings "'$work/loop_listings.sh'" \
        -n whole-feed "'$work/whole.sh'" 2>/dev/null
done

python3 - "$entries" "$work"/round_*.json <<'PY'
import json, statistics, sys
times = {}
for name in sys.argv[2:]:
    for r in json.load(open(name))["results"]:
        times.setdefault(r["command"], []).append(r["mean"])
mean = {name: statistics.mean(t) for name, t in times.items()}
spread = {name: (statistics.stdev(t) if len(t) > 1 else 0.0) for name, t in times.items()}
loop, listed, whole = mean["per-entry-loop"], mean["loop+listings"], mean["whole-feed"]
print(f"Download of {sys.argv[1]} loopback entries, mean of {len(times['program'])} interleaved runs:")
print(f"{'':16}{'time (s)':>10}{'sd (s)':>8}{'/ loop':>9}{'/ loop+list':>13}{'/ whole':>9}")
for name in ("program", "per-entry-loop", "loop+listings", "whole-feed"):
    print(f"{name:16}{mean[name]:10.2f}{spread[name]:8.2f}{mean[name] / loop:9.2f}"
          f"{mean[name] / listed:13.2f}{mean[name] / whole:9.2f}")
print(f"target: program within 1.10 x per-entry loop -> {mean['program'] / loop:.2f}")
PY
