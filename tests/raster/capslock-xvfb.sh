#!/bin/sh
# Runs the Caps Lock test on a private Xvfb display, toggled there with xdotool.
set -u
test_binary="$1"
display="${CAPS_LOCK_DISPLAY:-:97}"
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "Xvfb or xdotool missing: running without a display"
  exec env -u DISPLAY "$test_binary"
fi
Xvfb "$display" -screen 0 640x480x24 >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
  DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$test_binary"
