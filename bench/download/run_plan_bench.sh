#!/usr/bin/env bash
# Times the run's planning alone (which entries to download and under which
# names) on synthetic listings and folders of tagged MP3s, no server:
#   re-run     COUNT entries, all in the folder already: each found by its id
#   first run  COUNT entries into an empty folder: each named, none taken twice
# Names are compared as a case-blind, normalising file system compares them.
# Target: a re-run of 100,000 entries plans in under 1 s of CPU, growing with
# the entries, not with entries times files.
# OLD_RUNNER=path also times a corvalt_plan_runner built from an earlier
# commit, at the smaller counts only (it compared each entry with every file).
# Needs a build (scripts/build).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${CORVALT_BUILD_DIR:-$here/build}
runner=$build_dir/bench/download/corvalt_plan_runner
[ -x "$runner" ] || { echo "build first: $runner is missing" >&2; exit 1; }

echo "== planning, this build"
"$runner" 1000 10000 100000
if [ -n "${OLD_RUNNER:-}" ]; then
    echo "== planning, $OLD_RUNNER"
    "$OLD_RUNNER" 1000 3000 10000
fi
