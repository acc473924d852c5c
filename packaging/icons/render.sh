#!/bin/sh
# Renders the PNG icons from the SVG sources. The PNGs are committed, so a build needs no image
# tool; run this only after changing a drawing (needs rsvg-convert, Debian package librsvg2-bin).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 22 24 32 48 64 128 256; do
    source=$here/orlavane.svg
    if [ "$size" = 16 ]; then
        source=$here/orlavane-16.svg
    fi
    mkdir -p "$here/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --output "$here/hicolor/${size}x${size}/apps/orlavane.png" "$source"
done
