#!/bin/sh
# Renders the hicolor PNG sizes from kvetchpad.svg (librsvg2-bin); run after changing the SVG.
set -e
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kvetchpad.svg -o "kvetchpad-$size.png"
done
