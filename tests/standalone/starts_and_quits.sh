#!/usr/bin/env bash
# The Standalone application, with no audio device, starts, shows its window holding the
# editor, keeps running for a couple of seconds and quits cleanly on SIGINT (JUCE's
# standalone applications on Linux quit on it), saving its settings on the way out.
#   starts_and_quits.sh APP
set -uo pipefail

app="${1:?usage: starts_and_quits.sh APP}"
title="Harrowby Wavecask"
editor_width=1120
editor_height=700

fail() {
    echo "FAIL: $*"
    [ -f "${work:-}/app.log" ] && sed 's/^/  app: /' "$work/app.log"
    exit 1
}

[ -x "$app" ] || fail "no executable at $app"
if ! command -v xwininfo >/dev/null 2>&1 || ! command -v xprop >/dev/null 2>&1; then
    echo "skipped: xwininfo or xprop not installed (Debian package x11-utils)"
    exit 77
fi
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    if command -v xvfb-run >/dev/null 2>&1 && [ -z "${WAVECASK_UNDER_XVFB:-}" ]; then
        WAVECASK_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
    fi
    echo "skipped: no X display"
    exit 77
fi

work="$(mktemp -d)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A private home for the settings the application writes. A fresh update-check stamp
# there keeps the editor from asking the web site.
home="$work/home"
mkdir -p "$home/.config/Harrowby Studio"
date +%s%3N >"$home/.config/Harrowby Studio/rs.dat"
# An empty ALSA configuration: no audio device, whatever this machine has.
: >"$work/asound.conf"

HOME="$home" ALSA_CONFIG_PATH="$work/asound.conf" "$app" >"$work/app.log" 2>&1 &
pid=$!

running() { kill -0 "$pid" 2>/dev/null; }

# The application's own window (other tests may show windows of the same title), its
# width and height.
window_geometry() {
    local id size
    while read -r id size; do
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $pid"; then
            echo "${size%%+*}"
            return
        fi
    done < <(xwininfo -root -tree | grep -F "\"$title\": (" | sed -E 's/^ *(0x[0-9a-f]+) .*\) +([0-9]+x[0-9]+\+).*/\1 \2/')
}

# Up to a minute for a slow machine. The window may first appear small and grow to the
# editor's size once the editor is in it.
geometry=""
width=0
height=0
for _ in $(seq 600); do
    running || fail "exited before showing its window"
    geometry="$(window_geometry)"
    if [ -n "$geometry" ]; then
        width="${geometry%%x*}"
        height="${geometry#*x}"
        [ "$width" -ge "$editor_width" ] && [ "$height" -ge "$editor_height" ] && break
    fi
    sleep 0.1
done
[ -n "$geometry" ] || fail "no window titled '$title' within a minute"
[ "$width" -ge "$editor_width" ] && [ "$height" -ge "$editor_height" ] \
    || fail "window is ${width}x${height}, smaller than the ${editor_width}x${editor_height} editor"

sleep 2
running || fail "exited while running"

kill -INT "$pid"
for _ in $(seq 300); do
    running || break
    sleep 0.1
done
running && fail "still running 30 s after SIGINT"
wait "$pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGINT"

settings="$home/.config/$title.settings"
[ -f "$settings" ] || fail "no settings written to $settings"
grep -q 'name="audioSetup"' "$settings" || fail "the settings hold no audio set-up"

echo "passed: window ${width}x${height}, ran, quit with status 0"
