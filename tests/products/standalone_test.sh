#!/bin/sh
# Starts the standalone program on the test display with a private home folder whose ALSA
# configuration makes the default device a null device that also records what is played,
# checks that audio is being processed, closes the program through its window and checks
# that it quit cleanly and saved its settings.
#
#   standalone_test.sh <standalone program> <x11_close_window tool>
set -u
program=$1
closer=$2

if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run the tests under tools/test.sh (it provides one)"
    exit 1
fi

home=$(mktemp -d)
pid=""
atoms=""
cleanup() {
    [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
    [ -n "$atoms" ] && kill "$atoms" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home"
unset XDG_CONFIG_HOME
recording="$home/played.raw"
cat > "$home/.asoundrc" <<EOF
pcm.!default {
    type asym
    playback.pcm {
        type plug
        slave {
            pcm { type file slave.pcm "null" file "$recording" format "raw" }
            format S16_LE
            rate 48000
            channels 2
        }
    }
    capture.pcm { type plug slave.pcm "null" }
}
EOF

# Stands in for the desktop's window manager, which provides the close protocol's atoms.
"$closer" atoms 60 > "$home/atoms.log" &
atoms=$!
waited=0
until grep -q ready "$home/atoms.log" 2>/dev/null; do
    [ "$waited" -ge 50 ] && { echo "cannot reach the display"; exit 1; }
    sleep 0.1
    waited=$((waited + 1))
done

"$program" > "$home/program.log" 2>&1 &
pid=$!

fail() {
    echo "FAIL: $*"
    echo "--- program output:"
    cat "$home/program.log"
    exit 1
}

"$closer" wait "$pid" 20 > /dev/null || fail "no window appeared"

# Audio is processed: the recording keeps growing.
sleep 2
first=$(stat -c %s "$recording" 2>/dev/null || echo 0)
sleep 1
second=$(stat -c %s "$recording" 2>/dev/null || echo 0)
[ "$first" -gt 0 ] || fail "nothing was played"
[ "$second" -gt "$first" ] || fail "playing stopped ($first bytes, then $second)"

"$closer" close "$pid" > /dev/null || fail "could not ask the window to close"
waited=0
while kill -0 "$pid" 2>/dev/null; do
    [ "$waited" -ge 100 ] && fail "the program did not quit within 10 s of closing its window"
    sleep 0.1
    waited=$((waited + 1))
done
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"

settings="$home/.config/Zorna Q.settings"
[ -f "$settings" ] || fail "no settings file was written"
grep -q 'name="filterState"' "$settings" || fail "the processor state was not saved"
grep -q 'name="windowX"' "$settings" || fail "the window position was not saved"
echo "standalone: played $second bytes, closed cleanly"
