#!/usr/bin/env bash
# Times the program's download run against plain yt-dlp on one loopback feed of
# 10 short entries, with Debian's yt-dlp and with the current one beside the
# project (../shared/ytdlp), when there is one:
#   program         corvalt_download_runner: both listings and the download child at once,
#                   which gets every entry once the listings are read
#   floor           one plain yt-dlp over the same entry list with the same flags
#   per-entry loop  a shell loop running yt-dlp once per entry, same flags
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

# The program's own command line for the downloads (src/download/ytdlp_arguments.cpp).
cat > "$work/flags.sh" <<'SH'
flags=(--ignore-config --no-update --no-abort-on-error --no-playlist -f bestaudio/best -x
       --audio-format mp3 --audio-quality 192K -P temp:.corvalt-staging -o '%(title)s.%(ext)s'
       --newline --progress
       --progress-template 'download:corvalt-progress %(info.id)j %(progress.{status,_percent_str})j'
       --progress-template 'postprocess:corvalt-convert %(info.id)j %(progress.{status,postprocessor})j'
       --print 'before_dl:corvalt-entry %(id)j %(original_url)j'
       --print 'after_move:corvalt-file %(id)j %(filepath)j')
SH
for i in $(seq -w 1 $entries); do echo "$base/Entry_$i.ogg"; done > "$work/entries.txt"
cat > "$work/floor.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
cd "$work/out"
yt-dlp "\${flags[@]}" -a "$work/entries.txt" > /dev/null 2>&1
SH
cat > "$work/loop.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
cd "$work/out"
while read -r address; do yt-dlp "\${flags[@]}" -- "\$address" > /dev/null 2>&1; done < "$work/entries.txt"
SH
chmod +x "$work"/*.sh

versions=("debian:/usr/bin")
shared=$(cd "$here/.." && pwd)/shared/ytdlp
if [ -x "$shared/yt-dlp" ]; then
    versions+=("current:$shared")
else
    echo "no current yt-dlp in $shared: timing Debian's only" >&2
fi

# One hyperfine round per run and version, each timing all three once, so that a
# change in the machine's load falls on all of them alike.
for round in $(seq "$runs"); do
    for version in "${versions[@]}"; do
        name=${version%%:*}
        PATH="${version#*:}:$PATH" hyperfine --runs 1 --style none \
            --export-json "$work/${name}_round_$round.json" \
            --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
            -n program "'$runner' '$feed' '$work/out'" \
            -n floor "'$work/floor.sh'" \
            -n per-entry-loop "'$work/loop.sh'" 2>/dev/null
    done
done

labels=()
for version in "${versions[@]}"; do
    name=${version%%:*}
    labels+=("$name=$(PATH="${version#*:}:$PATH" yt-dlp --version)")
done
python3 - "$entries" "$work" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys
entries, work, labels = sys.argv[1], sys.argv[2], sys.argv[3:]
print(f"Download of {entries} loopback entries, mean (sd) of interleaved runs, in seconds:")
print(f"{'yt-dlp':<22}{'program':>14}{'floor':>14}{'per-entry loop':>16}{'program/floor':>15}{'loop/floor':>12}")
worst = 0.0
for label in labels:
    name, version = label.split("=", 1)
    times = {}
    for path in sorted(glob.glob(os.path.join(work, f"{name}_round_*.json"))):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).append(r["mean"])
    mean = {k: statistics.mean(v) for k, v in times.items()}
    sd = {k: (statistics.stdev(v) if len(v) > 1 else 0.0) for k, v in times.items()}
    cell = lambda k: f"{mean[k]:.2f} ({sd[k]:.2f})"
    ratio = mean["program"] / mean["floor"]
    worst = max(worst, ratio)
    print(f"{name + ' ' + version:<22}{cell('program'):>14}{cell('floor'):>14}"
          f"{cell('per-entry-loop'):>16}{ratio:>15.2f}{mean['per-entry-loop'] / mean['floor']:>12.2f}")
print(f"target: program within 1.25 x floor with either version -> worst {worst:.2f}")
PY
