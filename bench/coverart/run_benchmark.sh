#!/usr/bin/env bash
# Times the cover-art job (coverart_runner) against the same job done with
# mutagen and against `cp -r` of the same files, the floor for rewriting every
# file, on a first pass over untagged-by-us files and a second pass over the
# tagged ones. Every timed run gets fresh copies. Not part of CTest.
#
# Targets, both printed at the end: the first pass within 1.1x of the
# crash-safe floor (copy + fsync + rename of every file) in the same run, and
# the second pass ahead of mutagen's.
#
# usage: bench/coverart/run_benchmark.sh [BUILD_DIR]
# env:   FILES (200), RUNS (5), WORK (/var/tmp/corvalt-bench-coverart; keep it on
#        the disk being measured, not on a tmpfs)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
runner=$(cd "$build" && pwd)/bench/coverart/coverart_runner
files=${FILES:-200}
runs=${RUNS:-5}
work=${WORK:-/var/tmp/corvalt-bench-coverart}
python=/usr/bin/python3  # Debian's, which has python3-mutagen

for tool in ffmpeg hyperfine /usr/bin/time "$python" "$runner"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
"$python" -c 'import mutagen' || { echo "missing: python3-mutagen" >&2; exit 2; }

mkdir -p "$work"
bases=$work/bases
corpus=$work/corpus
image=$work/cover.jpg

# A 300 KB JPEG for the job, a small one for the files that already have a cover.
if [ ! -f "$image" ]; then
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x960" -vf "noise=alls=30:allf=t" \
        -frames:v 1 -q:v 9 "$image"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x120" -frames:v 1 -q:v 5 "$work/small.jpg"
fi

# About 5 MB of 192 kbit/s audio each, tagged as FFmpeg (and so yt-dlp) tags.
if [ ! -f "$bases/done" ]; then
    mkdir -p "$bases"
    encode() {
        ffmpeg -v error -y -f lavfi -i "sine=frequency=$1:duration=215" \
            -f lavfi -i "anoisesrc=d=215:a=0.1" -filter_complex amix=inputs=2 -ac 2 -ar 44100 \
            -b:a 192k -c:a libmp3lame -metadata title="Tone $1" -metadata artist=Corvalt \
            "${@:3}" "$bases/$2.mp3"
    }
    encode 440 v24 &
    encode 523 v23 -id3v2_version 3 &
    encode 659 none -write_id3v2 0 &
    encode 784 v24v1 -write_id3v1 1 &
    wait
    touch "$bases/done"
fi
if [ "$(cat "$corpus.count" 2>/dev/null)" != "$files" ]; then
    rm -rf "$corpus"
    "$python" "$here/make_corpus.py" "$bases" "$corpus" "$files" "$work/small.jpg"
    echo "$files" >"$corpus.count"
fi

# Second-pass inputs: the corpus as each tool's own first pass leaves it.
rm -rf "$work/tagged-corvalt" "$work/tagged-mutagen"
cp -r "$corpus" "$work/tagged-corvalt"
"$runner" "$work/tagged-corvalt" "$image" 2>/dev/null
cp -r "$corpus" "$work/tagged-mutagen"
"$python" "$here/mutagen_tagger.py" "$work/tagged-mutagen" "$image"
sync

run=$work/run
# The peers leave their writes in the page cache; these variants also wait
# until the same files are on disk, as the runner does before each rename.
flush_files="find '$run' -name '*.mp3' -exec sync {} +"
fresh() { echo "rm -rf '$run' && cp -r '$1' '$run' && sync"; }

echo "Corpus: $files files, $(du -sh "$corpus" | cut -f1); image $(stat -c %s "$image") bytes"
echo "Peak memory (maximum resident set, first pass):"
for label in corvalt mutagen; do
    eval "$(fresh "$corpus")"
    if [ $label = corvalt ]; then
        cmd=("$runner" "$run" "$image")
    else
        cmd=("$python" "$here/mutagen_tagger.py" "$run" "$image")
    fi
    /usr/bin/time -f "  $label: %M KB" "${cmd[@]}" 2>&1 | grep -E "^  $label:"
done

bench_pass() {
    local pass=$1 ours=$2 theirs=$3
    hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$work/$pass.json" \
        -n "corvalt" --prepare "$(fresh "$ours")" "'$runner' '$run' '$image' 2>/dev/null" \
        -n "corvalt, no flush" --prepare "$(fresh "$ours")" \
        "'$runner' --no-flush '$run' '$image' 2>/dev/null" \
        -n "mutagen" --prepare "$(fresh "$theirs")" \
        "'$python' '$here/mutagen_tagger.py' '$run' '$image'" \
        -n "cp -r" --prepare "rm -rf '$run' && sync" "cp -r '$ours' '$run'" \
        -n "mutagen + fsync" --prepare "$(fresh "$theirs")" \
        "'$python' '$here/mutagen_tagger.py' '$run' '$image' && $flush_files" \
        -n "cp -r + fsync" --prepare "rm -rf '$run' && sync" "cp -r '$ours' '$run' && $flush_files" \
        -n "copy + rename" --prepare "$(fresh "$ours")" "'$python' '$here/replace_floor.py' '$run'" \
        -n "copy + fsync + rename" --prepare "$(fresh "$ours")" \
        "'$python' '$here/replace_floor.py' '$run' --flush"
}
echo
echo "== First pass (files as FFmpeg left them) =="
bench_pass first "$corpus" "$corpus"
echo
echo "== Second pass (files already tagged by the same tool) =="
bench_pass second "$work/tagged-corvalt" "$work/tagged-mutagen"

"$python" - "$work/first.json" "$work/second.json" <<'PY'
import json, sys
print()
names = ["corvalt", "corvalt, no flush", "mutagen", "cp -r", "mutagen + fsync", "cp -r + fsync",
         "copy + rename", "copy + fsync + rename"]
passes = [{r["command"]: r["mean"] for r in json.load(open(p))["results"]} for p in sys.argv[1:]]
print(f"{'mean time':<34}{'first pass':>12}{'second pass':>13}")
for n in names:
    print(f"{n:<34}" + "".join(f"{t[n]:>11.2f}s " for t in passes))
ratios = [
    ("mutagen / corvalt", lambda t: t["mutagen"] / t["corvalt"]),
    ("corvalt / cp -r", lambda t: t["corvalt"] / t["cp -r"]),
    ("mutagen + fsync / corvalt", lambda t: t["mutagen + fsync"] / t["corvalt"]),
    ("corvalt / copy + fsync + rename", lambda t: t["corvalt"] / t["copy + fsync + rename"]),
]
for label, ratio in ratios:
    print(f"{label:<34}" + "".join(f"{ratio(t):>11.2f}x " for t in passes))
print(f"{'flush cost (corvalt - no flush)':<34}"
      + "".join(f"{t['corvalt'] - t['corvalt, no flush']:>11.2f}s " for t in passes))
first, second = passes
floor_ratio = first["corvalt"] / first["copy + fsync + rename"]
ahead = second["mutagen"] / second["corvalt"]
print()
print(f"target: first pass within 1.10x copy + fsync + rename -> {floor_ratio:.2f}x "
      f"({'met' if floor_ratio <= 1.10 else 'NOT met'})")
print(f"target: second pass ahead of mutagen -> mutagen takes {ahead:.2f}x as long "
      f"({'met' if ahead > 1 else 'NOT met'})")
PY
rm -rf "$run"
