#!/usr/bin/env bash
# Times the program's download run against plain yt-dlp on loopback feeds, with
# Debian's yt-dlp and with a current one (the one first on PATH when it is not
# Debian's), when there is one. Every side lists the feed itself: each is given
# the feed's address, so the listing counts on both sides.
#
# A, first download of one feed of 10 short (1 s) entries:
#   program         corvalt_download_runner
#   plain+tags      one plain yt-dlp over the feed, -f bestaudio/best -x --audio-format mp3
#                   --audio-quality 192K --embed-metadata and the program's --parse-metadata
#                   flags: what tagging through yt-dlp costs
#   plain           the same without --embed-metadata and the metadata flags: the floor
# B, first download of one feed of 3 long entries (5 minutes of tone and noise, Opus),
#   served through the feed server's /rate/BPS/ at BPS = size / the time one
#   `ffmpeg -i X -vn -c:a libmp3lame -b:a 192k out.mp3` of it takes here, so that a
#   transfer takes about as long as a conversion:
#   program         corvalt_download_runner, which can convert one entry while the next
#                   is on its way
#   plain           one plain yt-dlp, -x --audio-format mp3 --audio-quality 192K, which
#                   transfers and converts one after the other
# After each program run its "times:" line (how long it spent transferring,
# converting and both at once) is kept and printed at the end.
# Re-run, one feed of 100 entries whose MP3s are all in the folder already:
#   re-run          corvalt_download_runner again: it reads the tags in the folder
#                   and asks for no entry
#   before          what a re-run did before the program read the tags: one plain
#                   yt-dlp over every entry, each extracted to learn its file is there
#   listing         the same yt-dlp asked only for the flat listing
# Needs a build (scripts/build), yt-dlp, ffmpeg, python3 and hyperfine.
# RUNS=N sets the number of timed rounds, interleaved (default 3); for a quick try,
# LONG_SECONDS=N makes B's entries N seconds long (default 300) and RERUN_ENTRIES=N
# sets the re-run's feed (default 100). RERUN_FILL=copy fills the re-run's folder
# from one downloaded entry, copied with its tag renamed for each of the others,
# and leaves "before" out: so a folder of 10,000 takes seconds, not hours.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${CORVALT_BUILD_DIR:-$here/build}
runner=$build_dir/bench/download/corvalt_download_runner
runs=${RUNS:-3}
entries=10
long_entries=3
long_seconds=${LONG_SECONDS:-300}
rerun_entries=${RERUN_ENTRIES:-100}
rerun_fill=${RERUN_FILL:-run}
rerun_count=$(python3 -c "import sys; print(f'{int(sys.argv[1]):,}')" "$rerun_entries")  # as the log writes it

[ -x "$runner" ] || { echo "build first: $runner is missing" >&2; exit 1; }
. "$here/bench/download/bench_common.sh"
need_tools yt-dlp ffmpeg python3 hyperfine

mkdir -p "$work/srv" "$work/out"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=1" -c:a libvorbis "$work/tone.ogg"
# Noise keeps the encoders from coasting on a pure tone.
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$long_seconds:sample_rate=48000" \
    -f lavfi -i "anoisesrc=duration=$long_seconds:color=pink:amplitude=0.1:sample_rate=48000" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" \
    -c:a libopus -b:a 128k "$work/long.ogg"
long_size=$(stat -c %s "$work/long.ogg")
convert_start=$EPOCHREALTIME
ffmpeg -loglevel error -y -i "$work/long.ogg" -vn -c:a libmp3lame -b:a 192k "$work/long.mp3"
convert_end=$EPOCHREALTIME
rm -f "$work/long.mp3"
read -r convert_seconds bps < <(python3 -c "import sys; t = float(sys.argv[2]) - float(sys.argv[1])
print(f'{t:.2f}', max(1, int(int(sys.argv[3]) / t)))" "$convert_start" "$convert_end" "$long_size")
# A feed NAME.xml titled TITLE of COUNT entries named PREFIX_i, copies of FILE
# served under ROUTE (a path in front of the file's name, may be empty).
make_feed() {
    local name=$1 title=$2 prefix=$3 count=$4 file=$5 route=${6:-} items=
    for i in $(seq -w 1 "$count"); do
        cp "$file" "$work/srv/${prefix}_$i.ogg"
        items+="<item><title>${prefix}_$i</title><enclosure url=\"{base}/$route${prefix}_$i.ogg\" type=\"audio/ogg\" length=\"1\"/></item>"
    done
    cat > "$work/srv/$name.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>$title</title><link>{base}/</link><description>bench</description>
$items
</channel></rss>
XML
}
make_feed feed "Bench Feed" Entry $entries "$work/tone.ogg"
make_feed long "Long Feed" Long $long_entries "$work/long.ogg" "rate/$bps/"
make_feed rerun "Rerun Feed" Again "$rerun_entries" "$work/tone.ogg"
# The re-run's feed cut to its first entry, which a copy fill downloads.
python3 - "$work/srv/rerun.xml" "$work/srv/rerun1.xml" <<'PY'
import re, sys
feed = open(sys.argv[1]).read()
first = re.search(r"<item>.*?</item>", feed).group(0)
open(sys.argv[2], "w").write(re.sub(r"(<item>.*</item>)", first, feed, flags=re.S))
PY

serve_feeds
base=http://127.0.0.1:$port
feed=$base/feed.xml
long_feed=$base/long.xml
rerun_feed=$base/rerun.xml
rerun1_feed=$base/rerun1.xml

# The program's own command line for the downloads (src/download/ytdlp_arguments.cpp),
# less what only its record of entries feeds: the gates and the channel's name.
# tag_flags are its tagging through yt-dlp; plain_flags a plain conversion to MP3.
cat > "$work/flags.sh" <<'SH'
tag_flags=(--embed-metadata --no-embed-chapters
           --parse-metadata '%(title)s:%(meta_title)s'
           --parse-metadata '%(artist,channel,uploader)s:%(meta_artist)s'
           --parse-metadata '%(channel,uploader)s:%(meta_album_artist)s'
           --parse-metadata '%(album,channel,uploader)s:%(meta_album)s'
           --parse-metadata '%(upload_date>%Y-%m-%d|)s:(?P<meta_date>.*)'
           --parse-metadata '%(webpage_url)s:%(meta_purl)s'
           --parse-metadata '%(extractor_key)s %(id)s:%(meta_corvalt_video)s'
           --parse-metadata ':(?P<meta_description>)(?P<meta_synopsis>)(?P<meta_comment>)(?P<meta_track>)(?P<meta_composer>)(?P<meta_genre>)(?P<meta_disc>)(?P<meta_show>)(?P<meta_season_number>)(?P<meta_episode_id>)(?P<meta_episode_sort>)'
           --ppa 'Metadata+ffmpeg_o:-write_id3v1 0')
flags=(--ignore-config --no-update --no-abort-on-error --no-playlist -f bestaudio/best -x
       --audio-format mp3 --audio-quality 192K -P temp:.corvalt-staging -o '%(title)s.%(ext)s'
       --newline --progress
       --progress-template 'download:corvalt-progress %(info.id)j %(progress.{status,_percent_str})j'
       --progress-template 'postprocess:corvalt-convert %(info.id)j %(progress.{status,postprocessor})j'
       --print 'before_dl:corvalt-entry %(id)j %(original_url)j'
       --print 'after_move:corvalt-file %(id)j %(filepath)j'
       "${tag_flags[@]}")
plain_flags=(--ignore-config --no-update --no-abort-on-error -f bestaudio/best -x
             --audio-format mp3 --audio-quality 192K -o '%(title)s.%(ext)s')
SH
# Fails unless the folder holds COUNT MP3s, so that a side that gave up early
# cannot pass for a fast one.
cat > "$work/made.sh" <<'SH'
made=$(find "$1" -name '*.mp3' -not -path '*/.corvalt-staging/*' | wc -l)
[ "$made" = "$2" ] || { echo "made $made of $2 MP3s in $1" >&2; exit 1; }
SH
# program.sh FEED COUNT TIMES_FILE: the runner into out/, its "times:" line
# appended to TIMES_FILE.
cat > "$work/program.sh" <<SH
#!/usr/bin/env bash
set -e
status=0
"$runner" "\$1" "$work/out" > "$work/program.log" 2> "$work/program.err" || status=\$?
grep '^times:' "$work/program.err" >> "\$3" || echo "times: none printed" >> "\$3"
[ "\$status" = 0 ] || { cat "$work/program.log" "$work/program.err" >&2; exit "\$status"; }
. "$work/made.sh" "$work/out" "\$2"
SH
# plain.sh FEED COUNT [tags]: one plain yt-dlp over the feed into out/.
cat > "$work/plain.sh" <<SH
#!/usr/bin/env bash
set -e
. "$work/flags.sh"
[ "\${3:-}" = tags ] && plain_flags+=("\${tag_flags[@]}")
cd "$work/out"
yt-dlp "\${plain_flags[@]}" -- "\$1" > /dev/null 2>&1
. "$work/made.sh" "$work/out" "\$2"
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

pick_versions

# One round per run and version, each timing every side of A and of B once, so
# that a change in the machine's load falls on all of them alike.
bench_round() {
    local dir=$1 name=$2 round=$3 scenario=$4 feed=$5 count=$6
    shift 6
    if ! PATH="$dir:$PATH" hyperfine --runs 1 --style none \
        --export-json "$work/${name}_${scenario}_$round.json" \
        --prepare "rm -rf '$work/out' && mkdir -p '$work/out'" \
        -n program "'$work/program.sh' '$feed' $count '$work/${name}_${scenario}_times.log'" \
        "$@" > /dev/null 2> "$work/hyperfine.err"; then
        echo "$name, $scenario, round $round: a command failed" >&2
        cat "$work/hyperfine.err" >&2
        exit 1
    fi
}
for round in $(seq "$runs"); do
    for version in "${versions[@]}"; do
        name=${version%%:*}
        bench_round "${version#*:}" "$name" "$round" short "$feed" $entries \
            -n plain+tags "'$work/plain.sh' '$feed' $entries tags" \
            -n plain "'$work/plain.sh' '$feed' $entries"
        bench_round "${version#*:}" "$name" "$round" long "$long_feed" $long_entries \
            -n plain "'$work/plain.sh' '$long_feed' $long_entries"
    done
done

# The re-runs: the folder is filled once per version, then left as it is.
for version in "${versions[@]}"; do
    name=${version%%:*}
    rm -rf "$work/rerun" && mkdir -p "$work/rerun"
    before_side=(-n before "'$work/before.sh'")
    if [ "$rerun_fill" = copy ]; then
        before_side=()
        PATH="${version#*:}:$PATH" "$runner" "$rerun1_feed" "$work/rerun" > "$work/${name}_fill.log" 2>&1
        # Each copy's tag names its own entry: the first entry's number, of the
        # same width, replaced in the tag only, so every size stays as it was.
        python3 - "$work/rerun/Rerun_Feed" "$rerun_entries" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
width = len(str(count))
first = f"Again_{1:0{width}d}"
mp3 = open(os.path.join(folder, first + ".mp3"), "rb").read()
size = 10 + (mp3[6] << 21 | mp3[7] << 14 | mp3[8] << 7 | mp3[9])
tag, audio = mp3[:size], mp3[size:]
assert first.encode() in tag, "the first entry's tag does not name it"
for i in range(2, count + 1):
    name = f"Again_{i:0{width}d}"
    with open(os.path.join(folder, name + ".mp3"), "wb") as out:
        out.write(tag.replace(first.encode(), name.encode()) + audio)
PY
    else
        PATH="${version#*:}:$PATH" "$runner" "$rerun_feed" "$work/rerun" > "$work/${name}_fill.log" 2>&1
    fi
    made=$(find "$work/rerun/Rerun_Feed" -maxdepth 1 -name '*.mp3' | wc -l)
    [ "$made" = "$rerun_entries" ] || { echo "$name: the first run made $made of $rerun_entries MP3s" >&2; exit 1; }
    for round in $(seq "$runs"); do
        PATH="${version#*:}:$PATH" hyperfine --runs 1 --style none \
            --export-json "$work/${name}_rerun_$round.json" \
            -n re-run "'$runner' '$rerun_feed' '$work/rerun'" \
            "${before_side[@]}" \
            -n listing "'$work/listing.sh'" 2>/dev/null
    done
    grep -q "^To download: 0 of $rerun_count videos ($rerun_count are in the folder already).$" \
        <(PATH="${version#*:}:$PATH" "$runner" "$rerun_feed" "$work/rerun" 2>/dev/null) ||
        { echo "$name: the re-run did not find every video in the folder" >&2; exit 1; }
done

label_versions
python3 - "$entries" "$long_entries" "$long_seconds" "$long_size" "$convert_seconds" "$bps" \
    "$rerun_entries" "$work" "${labels[@]}" <<'PY'
import glob, json, os, statistics, sys
entries, long_entries, long_seconds, long_size, convert_seconds, bps = sys.argv[1:7]
rerun_entries, work, labels = int(sys.argv[7]), sys.argv[8], sys.argv[9:]

def times_of(pattern):
    times = {}
    for path in sorted(glob.glob(os.path.join(work, pattern))):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).append(r["mean"])
    mean = {k: statistics.mean(v) for k, v in times.items()}
    sd = {k: (statistics.stdev(v) if len(v) > 1 else 0.0) for k, v in times.items()}
    return mean, lambda k: f"{mean[k]:.2f} ({sd[k]:.2f})"

print(f"A: first download of {entries} loopback entries of 1 s, listing included, "
      "mean (sd) of interleaved runs, in seconds:")
print(f"{'yt-dlp':<22}{'program':>14}{'plain+tags':>14}{'plain':>14}"
      f"{'program/plain+tags':>20}{'program/plain':>15}")
worst_tags = worst_plain = 0.0
for label in labels:
    name, version = label.split("=", 1)
    mean, cell = times_of(f"{name}_short_*.json")
    to_tags = mean["program"] / mean["plain+tags"]
    to_plain = mean["program"] / mean["plain"]
    worst_tags, worst_plain = max(worst_tags, to_tags), max(worst_plain, to_plain)
    print(f"{name + ' ' + version:<22}{cell('program'):>14}{cell('plain+tags'):>14}{cell('plain'):>14}"
          f"{to_tags:>20.2f}{to_plain:>15.2f}")
print(f"target: program within 0.8 x plain+tags with either version -> worst {worst_tags:.2f}")
print(f"target: program within 1.0 x plain with either version -> worst {worst_plain:.2f}")
print()
print(f"B: first download of {long_entries} entries of {long_seconds} s ({int(long_size) / 1e6:.2f} MB each) "
      f"at {int(bps) / 1e6:.2f} MB/s, as one conversion here takes {convert_seconds} s,")
print("listing included, mean (sd) of interleaved runs, in seconds:")
print(f"{'yt-dlp':<22}{'program':>14}{'plain':>14}{'program/plain':>15}")
worst = 0.0
for label in labels:
    name, version = label.split("=", 1)
    mean, cell = times_of(f"{name}_long_*.json")
    ratio = mean["program"] / mean["plain"]
    worst = max(worst, ratio)
    print(f"{name + ' ' + version:<22}{cell('program'):>14}{cell('plain'):>14}{ratio:>15.2f}")
print(f"target: program within 0.7 x plain with either version -> worst {worst:.2f}")
print()
print("The program's own account of each timed run, in round order:")
for scenario in ("short", "long"):
    for label in labels:
        name, version = label.split("=", 1)
        path = os.path.join(work, f"{name}_{scenario}_times.log")
        lines = open(path).read().splitlines() if os.path.exists(path) else []
        for round, line in enumerate(lines, 1):
            print(f"{'A' if scenario == 'short' else 'B'} {name + ' ' + version:<20} round {round}: {line}")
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
    per = lambda k: (f"{(mean[k] - mean['listing']) / rerun_entries * 1000:.1f} ms"
                     if k in mean else "n/a")
    before = cell('before') if 'before' in mean else "n/a"
    print(f"{name + ' ' + version:<22}{cell('re-run'):>14}{before:>14}{cell('listing'):>14}"
          f"{ratio:>16.2f}{per('before'):>18}{per('re-run'):>15}")
print(f"target: re-run within 1.5 x listing with either version -> worst {worst:.2f}")
PY
