#!/bin/sh
# sonmira --drive SOURCE with a source that cannot be opened: the program keeps running ("Device
# Unavailable" on its display) and says why on stderr in one line, naming the file that is
# missing: the disc image itself, or the data file its cue sheet names.
# Usage: device_unavailable.sh SONMIRA
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# check SOURCE NAME REASON: the program on SOURCE keeps running and writes exactly one line that
# mentions NAME, and that line matches REASON.
check() {
    source=$1 name=$2 reason=$3
    "$program" --drive "$source" 2>"$work/err" &
    pid=$!
    i=0
    while ! grep -qF "$name" "$work/err" && [ $i -lt 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    running=no
    kill -0 $pid 2>/dev/null && running=yes
    kill $pid 2>/dev/null
    wait $pid
    cat "$work/err"
    [ $running = yes ] || { echo "FAIL: the program ended"; exit 1; }
    [ "$(grep -cF "$name" "$work/err")" = 1 ] || { echo "FAIL: no single reason line"; exit 1; }
    grep -q "$reason" "$work/err" || { echo "FAIL: reason"; exit 1; }
}

check "$work/missing.cue" "missing.cue" '^sonmira: cannot open .*missing.cue: no such file'

printf 'FILE "Disc One.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' >"$work/disc.cue"
check "$work/disc.cue" "Disc One.bin" '^sonmira: cannot open .*disc.cue: its data file .*/Disc One.bin is missing$'
echo PASS
