# What the download benches share, sourced by them: a work folder that goes
# with the bench, the loopback feed server, and the yt-dlp versions to time.
# Expects `here` (the source tree) to be set.

# Fails unless every named tool is on PATH.
need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is not on PATH" >&2; exit 1; }
    done
}

# Makes $work, removed with the feed server when the bench ends.
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Serves $work/srv on loopback; sets $port.
serve_feeds() {
    python3 "$here/tests/download/feed_server.py" --root "$work/srv" --lifetime 3600 > "$work/port" &
    server_pid=$!
    for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
    port=$(head -n1 "$work/port")
}

# Sets versions to NAME:FOLDER pairs: Debian's yt-dlp, and the one first on
# PATH when it is not Debian's.
pick_versions() {
    versions=("debian:/usr/bin")
    if [ "$(yt-dlp --version)" != 2023.03.04 ]; then
        versions+=("current:$(dirname "$(command -v yt-dlp)")")
    else
        echo "no current yt-dlp first on PATH: timing Debian's only" >&2
    fi
}

# Sets labels to NAME=VERSION for each of $versions, for the report.
label_versions() {
    labels=()
    for version in "${versions[@]}"; do
        labels+=("${version%%:*}=$(PATH="${version#*:}:$PATH" yt-dlp --version)")
    done
}
