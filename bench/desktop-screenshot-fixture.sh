#!/usr/bin/env bash
# Makes the PNG benchmark's fixture: a real desktop screenshot at 3240x2160
# (a private Xvfb with openbox): terminals full of text and coloured listings,
# window frames, and a photo-like picture (ImageMagick's fractal plasma, fixed
# seed, softened and given sensor grain) in a viewer, PHOTO_SIZE (1400x900) big.
#   bench/desktop-screenshot-fixture.sh <out.ppm> [display number]
set -euo pipefail
out=$1
display=:${2:-73}
photo=${PHOTO_SIZE:-1400x900}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb "$display" -screen 0 3240x2160x24 -nolisten tcp &
sleep 1
export DISPLAY=$display
openbox &
sleep 1
convert -size "$photo" -seed 7 plasma:fractal -blur 0x1.5 -attenuate 0.25 +noise Gaussian "$work/photo.png"
xsetroot -solid '#3b4f6b'
xterm -geometry 150x50+40+40 -fa 'DejaVu Sans Mono' -fs 13 -e sh -c 'ls -la --color=always /usr/bin | head -120; sleep 600' &
xterm -geometry 110x60+1500+60 -fa 'DejaVu Sans Mono' -fs 12 -bg '#fdf6e3' -fg '#333333' \
  -e sh -c 'cat /usr/include/zlib.h | head -200; sleep 600' &
display -geometry +1700+1150 "$work/photo.png" &
sleep 10
import -window root -depth 8 "$work/shot.ppm"
mv "$work/shot.ppm" "$out"
