#!/usr/bin/env bash
# Types into text edited on the canvas through ibus with its Hangul engine and through
# Qt's compose input context, each under a private X server (and session bus for ibus),
# and checks that the committed text reaches the document. Usage: input-methods.sh
# TESTS_CANVAS [SHOT.png]. Exits 77 (skipped) when the tools are missing.
set -euo pipefail
tests=$1
shot=${2:-}
for tool in xvfb-run dbus-run-session ibus-daemon ibus xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[[ -e /usr/share/ibus/component/hangul.xml ]] || { echo "ibus-hangul is not installed"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
filter=--gtest_filter=InPlaceTextEditorTyping.*

# Hangul: the Hangul key switches the engine to Hangul, g k s compose 한, space commits it.
xvfb-run -a -s '-screen 0 1280x900x24' dbus-run-session -- bash -c '
  set -euo pipefail
  ibus-daemon --replace --daemonize --panel=disable --xim
  for _ in $(seq 100); do ibus engine hangul 2>/dev/null && break; sleep 0.1; done
  ibus engine hangul
  # The tests make a home of their own: the file naming the bus is handed to them.
  IBUS_ADDRESS_FILE=$(ls "$XDG_CONFIG_HOME"/ibus/bus/* | head -n 1) QT_IM_MODULE=ibus exec "$@"' input-methods \
  env BREVANT_TYPING='key|Hangul|type|gks' BREVANT_TYPING_PREEDIT='한' BREVANT_TYPING_COMMIT='key|space' \
  BREVANT_TYPING_TEXT='한 ' BREVANT_TYPING_SHOT="$shot" "$tests" -platform xcb "$filter"

# Compose: a compose file of one sequence (grave, then e), typed through Qt's own compose
# context.
printf '<grave> <e> : "è" egrave\n' >"$home/compose"
XCOMPOSEFILE=$home/compose LC_ALL=C.UTF-8 QT_IM_MODULE=compose \
  BREVANT_TYPING='key|grave|e' BREVANT_TYPING_TEXT='è' \
  xvfb-run -a -s '-screen 0 1280x900x24' "$tests" -platform xcb "$filter"
