#!/usr/bin/env bash
# Draws assets/icon.png, the 512 × 512 application icon (needs ImageMagick), and assets/icon.ico.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
convert -size 512x512 xc:none \
  -fill '#201c29' -draw 'roundrectangle 16,16 495,495 96,96' \
  -fill none -stroke '#c1a36a' -strokewidth 18 -draw 'roundrectangle 52,52 459,459 70,70' \
  -stroke none -fill '#c1a36a' -draw 'polygon 140,128 372,128 372,180 220,316 372,316 372,368 140,368 140,316 292,180 140,180' \
  -fill '#7da3b7' -draw 'roundrectangle 140,396 372,412 8,8' \
  -define png:color-type=6 "PNG32:$root/assets/icon.png"
# The Windows executable's icon file, from it (tools/make_icon_file.cpp, built with the project).
"${ZODE_BUILD_DIR:-$root/build}/make_icon_file" "$root/assets/icon.png" "$root/assets/icon.ico"
