#!/usr/bin/env bash
# Times the MP3 list's rebuild on a 100,000-file tree against its floor, the
# same walk, filter and sort done by find and sort, and checks that both give
# the same paths byte for byte. Also prints the runner's peak memory beside
# that of an empty window.
#
# usage: bench/library/mp3_list_bench.sh [BUILD_DIR]   (default: build)
# The tree is made once under ${BENCH_DIR:-/tmp/corvalt-bench-library} and kept.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
runner=$build/bench/library/mp3_list_runner
work=${BENCH_DIR:-/tmp/corvalt-bench-library}
tree=$work/tree

for tool in hyperfine /usr/bin/time python3 find sort cmp; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$runner" ] || { echo "build the runner first: $runner" >&2; exit 1; }

mkdir -p "$work"
# The stamp is a copy of the script that made the tree: a changed script makes it anew.
if ! cmp -s "$here/make_tree.py" "$work/tree.done"; then
    rm -rf "$tree" "$tree.outside" "$work/tree.done"
    python3 "$here/make_tree.py" "$tree"
    cp "$here/make_tree.py" "$work/tree.done"
fi

floor="find '$tree' -type f -iname '*.mp3' | LC_ALL=C sort"
list="'$runner' '$tree'"

# Same output, byte for byte.
bash -c "$floor" >"$work/floor.txt"
"$runner" "$tree" >"$work/runner.txt" 2>"$work/runner.log"
if cmp -s "$work/floor.txt" "$work/runner.txt"; then
    same="yes, $(wc -l <"$work/runner.txt") paths"
else
    same="NO (diff $work/floor.txt $work/runner.txt)"
fi

hyperfine --warmup 3 --runs 30 --style basic --export-json "$work/times.json" \
    -n floor "$floor >/dev/null" -n runner "$list >/dev/null"

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
list_kb=$(peak_kb "$runner" "$tree")
empty_kb=$(peak_kb "$runner" --empty)
floor_kb=$(peak_kb bash -c "$floor")

python3 - "$work/times.json" "$list_kb" "$empty_kb" "$floor_kb" "$same" <<'PY'
import json, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
floor, runner = times["floor"], times["runner"]
list_kb, empty_kb, floor_kb = (int(v) for v in sys.argv[2:5])
# The median: on a shared machine a few runs of either side may stall.
ratio = runner["median"] / floor["median"]
beyond = (list_kb - empty_kb) / 1024
print()
print(f"{'':34}{'floor (find | sort)':>22}{'runner (window)':>20}")
print(f"{'time, mean +- sd':34}{floor['mean']:>13.3f} +- {floor['stddev']:.3f} s"
      f"{runner['mean']:>11.3f} +- {runner['stddev']:.3f} s")
print(f"{'time, median':34}{floor['median']:>20.3f} s{runner['median']:>18.3f} s")
print(f"{'peak memory (max RSS)':34}{floor_kb / 1024:>20.1f} MB{list_kb / 1024:>18.1f} MB")
print(f"{'ratio runner / floor (medians)':34}{ratio:>42.2f}   (target <= 1.50: "
      f"{'met' if ratio <= 1.5 else 'MISSED'})")
print(f"{'empty window peak memory':34}{empty_kb / 1024:>39.1f} MB")
print(f"{'runner beyond empty window':34}{beyond:>39.1f} MB   (target < 100 MB: "
      f"{'met' if beyond < 100 else 'MISSED'})")
print(f"{'same output byte for byte':34}{sys.argv[5]:>42}")
PY
