#!/usr/bin/env bash
# Writes resources/assets/designed-glyphs.json from the Debian font packages it names,
# unpacked into a temporary folder: installing them would change the fonts that every
# test and the application see. Needs a build with the target brevant_designed_glyphs.
#   text/tools/designed-glyphs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" --target brevant_designed_glyphs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download fonts-manrope fonts-inter fonts-vollkorn >/dev/null)
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/x"; done
fonts=$work/x/usr/share/fonts
list() { local dir=$1 ext=$2; shift 2; local IFS=,; local files=(); for w in "$@"; do files+=("$dir/$w.$ext"); done; echo "${files[*]}"; }
tolm=$(list "$fonts/truetype/manrope" ttf Manrope-{ExtraLight,Light,Regular,Medium,SemiBold,Bold,ExtraBold})
pelo=$(list "$fonts/opentype/inter" otf Inter-{Thin,ExtraLight,Light,Regular,Medium,SemiBold,Bold,ExtraBold,Black})
osab=$(list "$fonts/truetype/vollkorn" ttf Vollkorn-{Regular,Medium,SemiBold,Bold,ExtraBold,Black})
"$build/text/brevant_designed_glyphs" resources/assets/designed-glyphs.json Tolm="$tolm" Pelo="$pelo" Osab="$osab"
