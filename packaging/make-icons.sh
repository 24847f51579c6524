#!/bin/sh
# Makes the menu icon in the hicolor theme's sizes from the panel's images:
# the small sizes from icon32.png (drawn for 32 px), the larger ones from the
# "V" of logo.jpg, cut square and given icon32's rounded corners. Nothing is
# scaled up: the logo's "V" is 70 px high, so 64 px is the largest.
# Usage: make-icons.sh OUTPUT-DIR logo.jpg icon32.png
#   writes OUTPUT-DIR/<N>x<N>/apps/vellumar-panel.png
set -eu
out="$1" logo="$2" small="$3"
# No time stamps or other metadata: the same images make the same files.
plain="-strip -define png:exclude-chunks=date,time"

for size in 16 22 24 32; do
  mkdir -p "$out/${size}x$size/apps"
  convert "$small" -resize "${size}x$size" $plain "$out/${size}x$size/apps/vellumar-panel.png"
done
for size in 48 64; do
  mkdir -p "$out/${size}x$size/apps"
  radius=$((size / 6))
  convert "$logo" -crop 70x70+0+6 +repage -resize "${size}x$size" -alpha set \
    \( -size "${size}x$size" xc:none -fill white -draw "roundrectangle 0,0,$((size - 1)),$((size - 1)),$radius,$radius" \) \
    -compose DstIn -composite $plain "$out/${size}x$size/apps/vellumar-panel.png"
done
