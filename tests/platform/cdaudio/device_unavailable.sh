#!/bin/sh
# sonmira --drive SOURCE with a source that cannot be opened: the program keeps running ("Device
# Unavailable" on its display) and says why on stderr in one line. Usage: device_unavailable.sh SONMIRA
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$program" --drive "$work/missing.cue" 2>"$work/err" &
pid=$!
i=0
while ! grep -q "missing.cue" "$work/err" && [ $i -lt 600 ]; do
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
[ "$(grep -c 'missing.cue' "$work/err")" = 1 ] || { echo "FAIL: no single reason line"; exit 1; }
grep -q '^sonmira: cannot open .*missing.cue: no such file' "$work/err" || { echo "FAIL: reason"; exit 1; }
echo PASS
