#!/bin/sh
# Runs the Caps Lock test on a private X server (a free display), toggled there with xdotool.
set -u
test_binary="$1"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "xvfb-run or xdotool missing: running without a display"
  exec env -u DISPLAY "$test_binary"
fi
exec xvfb-run -a -s '-screen 0 640x480x24' env QT_QPA_PLATFORM=xcb "$test_binary"
