#!/usr/bin/env bash
# Drives the real program on a real X server as a user would: starts it under
# Xvfb, types the two folders (clicks into the boxes, then keys), runs a
# Compare (Alt+C) and a Full mirror (Alt+F) of two small generated trees, and
# saves a screenshot after each job. The mirror is checked against the master
# at the end.
#
#   scripts/xvfb-demo.sh [OUTPUT_DIR]     default: build/xvfb-demo
#
# QOR_BUILD_DIR names a build directory that already holds the program
# (default: build/release, configured and built here). The last screenshot is
# the README's docs/xvfb-full-mirror.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/xvfb-demo}"
build="${QOR_BUILD_DIR:-$root/build/release}"
"$root/scripts/install-deps.sh" --demo
[ -n "${QOR_BUILD_DIR:-}" ] || "$root/scripts/build-release.sh" "$build" qormirror
program="$(cat "$build/qormirror-path")"
mkdir -p "$out"

work="$(mktemp -d /tmp/qor-xvfb-demo-XXXXXX)"
server=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Two small trees: a master with a few documents, a mirror a little behind it.
master="$work/Documents"
mirror="$work/Backup"
mkdir -p "$master/Invoices" "$master/Photos/Holiday" "$master/Notes" "$mirror/Notes"
for i in 1 2 3 4 5 6; do head -c $((i * 40000)) /dev/zero >"$master/Invoices/2024-0$i.pdf"; done
for name in beach harbour sunset; do head -c 250000 /dev/urandom >"$master/Photos/Holiday/$name.jpg"; done
echo "ideas for the garden" >"$master/Notes/ideas.txt"
echo "an old draft" >"$mirror/Notes/old draft.txt"
cp "$master/Invoices/2024-01.pdf" "$mirror/2024-01.pdf"

# A display number that is free.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The window keeps its size and place under XDG_CONFIG_HOME: a fresh one here.
XDG_CONFIG_HOME="$work/config" HOME="$work" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
app=$!
window="$(xdotool search --sync --onlyvisible --name '^QOR Mirror')"
xdotool windowmove "$window" 40 30 windowsize --sync "$window" 900 600
xdotool windowfocus --sync "$window"
sleep 1

# Clicks at a point of the window, in its own coordinates.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
# Types a folder into the box under the pointer's last click, replacing its text.
type_folder() {
  xdotool key ctrl+a
  xdotool type --delay 15 "$1"
  sleep 0.5
  xdotool key Escape # the completion popup offers, the typed text stays
  sleep 0.3
}

# The two boxes sit under their captions, the master's in the left half of the
# panes, the mirror's in the right half.
click 180 32
type_folder "$master"
click 520 32
type_folder "$mirror"

shot() { sleep "$2"; import -window "$window" "$out/$1"; echo "wrote $out/$1"; }

xdotool key alt+c # Compare
shot 1-compare.png 2
xdotool key alt+f # Full mirror
for _ in $(seq 100); do diff -rq "$master" "$mirror" >/dev/null 2>&1 && break; sleep 0.1; done
shot 2-full-mirror.png 1.5

if diff -rq "$master" "$mirror"; then
  echo "the mirror is a copy of the master"
else
  echo "the mirror differs from the master" >&2
  exit 1
fi
