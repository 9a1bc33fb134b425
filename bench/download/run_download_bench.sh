#!/usr/bin/env bash
# Times the program's download run against plain yt-dlp on loopback feeds, with
# Debian's yt-dlp and with a current one (the one first on PATH when it is not
# Debian's), when there is one.
#
# First run, one feed of 10 short entries:
#   program         corvalt_download_runner: both listings and the download child at once,
#                   which gets every entry once the listings are read
#   floor           one plain yt-dlp over the same entry list with the same flags
#   per-entry loop  a shell loop running yt-dlp once per entry, same flags
# Re-run, one feed of 100 entries whose MP3s are all in the folder already:
#   re-run          corvalt_download_runner again: it reads the tags in the folder
#                   and asks for no entry
#   before          what a re-run did before the program read the tags: one plain
#                   yt-dlp over every entry, each extracted to learn its file is there
#   listing         the same yt-dlp asked only for the flat listing
# Needs a build (scripts/build), yt-dlp, ffmpeg, python3 and hyperfine.
# RUNS=N sets the number of timed runs of each (default 3).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${CORVALT_BUILD_DIR:-$here/build}
runner=$build_dir/bench/download/corvalt_download_runner
runs=${RUNS:-3}
entries=10
rerun_entries=${RERUN_ENTRIES:-100}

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
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a libvorbis "$work/tone.ogg"
# A feed NAME.xml titled TITLE of COUNT entries named PREFIX_i.
make_feed() {
    local name=$1 title=$2 prefix=$3 count=$4 items=
    for i in $(seq -w 1 "$count"); do
        cp "$work/tone.ogg" "$work/srv/${prefix}_$i.ogg"
        items+="<item><title>${prefix}_$i</title><enclosure url=\"{base}/${prefix}_$i.ogg\" type=\"audio/ogg\" length=\"1\"/></item>"
    done
    cat > "$work/srv/$name.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>$title</title><link>{base}/</link><description>bench</description>
$items
</channel></rss>
XML
}
make_feed feed "Bench Feed" Entry $entries
make_feed rerun "Rerun Feed" Again "$rerun_entries"

python3 "$here/tests/download/feed_server.py" --root "$work/srv" --lifetime 1800 > "$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
base=http://127.0.0.1:$port
feed=$base/feed.xml
rerun_feed=$base/rerun.xml

# The program's own command line for the downloads (src/download/ytdlp_arguments.cpp),
# less what only its record of entries feeds: the gates and the channel's name.
cat > "$work/flags.sh" <<'SH'
flags=(--ignore-config --no-update --no-abort-on-error --no-playlist -f bestaudio/best -x
       --audio-format mp3 --audio-quality 192K -P temp:.corvalt-staging -o '%(title)s.%(ext)s'
       --newline --progress
       --progress-template 'download:corvalt-progress %(info.id)j %(progress.{status,_percent_str})j'
       --progress-template 'postprocess:corvalt-convert %(info.id)j %(progress.{status,postprocessor})j'
       --print 'before_dl:corvalt-entry %(id)j %(original_url)j'
       --print 'after_move:corvalt-file %(id)j %(filepath)j'
       --embed-metadata --no-embed-chapters
       --parse-metadata '%(title)s:%(meta_title)s'
       --parse-metadata '%(artist,channel,uploader)s:%(meta_artist)s'
       --parse-metadata '%(channel,uploader)s:%(meta_album_artist)s'
       --parse-metadata '%(album,channel,uploader)s:%(meta_album)s'
       --parse-metadata '%(upload_date>%Y-%m-%d|)s:(?P<meta_date>.*)'
       --parse-metadata '%(webpage_url)s:%(meta_purl)s'
       --parse-metadata '%(extractor_key)s %(id)s:%(meta_corvalt_video)s'
       --parse-metadata ':(?P<meta_description>)(?P<meta_synopsis>)(?P<meta_comment>)(?P<meta_track>)(?P<meta_composer>)(?P<meta_genre>)(?P<meta_disc>)(?P<meta_show>)(?P<meta_season_number>)(?P<meta_episode_id>)(?P<meta_episode_sort>)'
       --ppa 'Metadata+ffmpeg_o:-write_id3v1 0')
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
for i in $(seq -w 1 "$rerun_entries"); do echo "$base/Again_$i.ogg"; done > "$work/rerun_entries.txt"
cat > "$work/before.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
cd "$work/rerun/Rerun_Feed"
yt-dlp "\${flags[@]}" -a "$work/rerun_entries.txt" > /dev/null 2>&1
SH
cat > "$work/listing.sh" <<SH
#!/usr/bin/env bash
yt-dlp --ignore-config --no-update --flat-playlist -J -- "$rerun_feed" > /dev/null
SH
chmod +x "$work"/*.sh

versions=("debian:/usr/bin")
if [ "$(yt-dlp --version)" != 2023.03.04 ]; then
    versions+=("current:$(dirname "$(command -v yt-dlp)")")
else
    echo "no current yt-dlp first on PATH: timing Debian's only" >&2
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

# The re-runs: the folder is filled once per version, then left as it is.
for version in "${versions[@]}"; do
    name=${version%%:*}
    rm -rf "$work/rerun" && mkdir -p "$work/rerun"
    PATH="${version#*:}:$PATH" "$runner" "$rerun_feed" "$work/rerun" > "$work/${name}_fill.log"
    made=$(find "$work/rerun/Rerun_Feed" -maxdepth 1 -name '*.mp3' | wc -l)
    [ "$made" = "$rerun_entries" ] || { echo "$name: the first run made $made of $rerun_entries MP3s" >&2; exit 1; }
    for round in $(seq "$runs"); do
        PATH="${version#*:}:$PATH" hyperfine --runs 1 --style none \
            --export-json "$work/${name}_rerun_$round.json" \
            -n re-run "'$runner' '$rerun_feed' '$work/rerun'" \
            -n before "'$work/before.sh'" \
            -n listing "'$work/listing.sh'" 2>/dev/null
    done
    grep -q "^To download: 0 of $rerun_entries videos ($rerun_entries are in the folder already).$" \
        <(PATH="${version#*:}:$PATH" "$runner" "$rerun_feed" "$work/rerun") ||
        { echo "$name: the re-run did not find every video in the folder" >&2; exit 1; }
done

labels=()
for version in "${versions[@]}"; do
    name=${version%%:*}
    labels+=("$name=$(PATH="${version#*:}:$PATH" yt-dlp --version)")
done
python3 - "$entries" "$rerun_entries" "$work" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys
entries, rerun_entries, work, labels = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]

def times_of(pattern):
    times = {}
    for path in sorted(glob.glob(os.path.join(work, pattern))):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).append(r["mean"])
    mean = {k: statistics.mean(v) for k, v in times.items()}
    sd = {k: (statistics.stdev(v) if len(v) > 1 else 0.0) for k, v in times.items()}
    return mean, lambda k: f"{mean[k]:.2f} ({sd[k]:.2f})"

print(f"Download of {entries} loopback entries, mean (sd) of interleaved runs, in seconds:")
print(f"{'yt-dlp':<22}{'program':>14}{'floor':>14}{'per-entry loop':>16}{'program/floor':>15}{'loop/floor':>12}")
worst = 0.0
for label in labels:
    name, version = label.split("=", 1)
    mean, cell = times_of(f"{name}_round_*.json")
    ratio = mean["program"] / mean["floor"]
    worst = max(worst, ratio)
    print(f"{name + ' ' + version:<22}{cell('program'):>14}{cell('floor'):>14}"
          f"{cell('per-entry-loop'):>16}{ratio:>15.2f}{mean['per-entry-loop'] / mean['floor']:>12.2f}")
print(f"target: program within 1.25 x floor with either version -> worst {worst:.2f}")
print()
print(f"Re-run over {rerun_entries} loopback entries all in the folder, mean (sd), in seconds;")
print("per entry: what a re-run costs on top of the listing, divided by the entries:")
print(f"{'yt-dlp':<22}{'re-run':>14}{'before':>14}{'listing':>14}{'re-run/listing':>16}"
      f"{'per entry before':>18}{'per entry now':>15}")
worst = 0.0
for label in labels:
    name, version = label.split("=", 1)
    mean, cell = times_of(f"{name}_rerun_*.json")
    ratio = mean["re-run"] / mean["listing"]
    worst = max(worst, ratio)
    per = lambda k: f"{(mean[k] - mean['listing']) / rerun_entries * 1000:.1f} ms"
    print(f"{name + ' ' + version:<22}{cell('re-run'):>14}{cell('before'):>14}{cell('listing'):>14}"
          f"{ratio:>16.2f}{per('before'):>18}{per('re-run'):>15}")
print(f"target: re-run within 1.5 x listing with either version -> worst {worst:.2f}")
PY
