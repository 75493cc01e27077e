#!/usr/bin/env bash
# Renders the program's icon at the sizes installed beside the scalable one. The PNGs are kept in
# the repository, so run this only after changing packaging/icons/DudUrur7342.svg.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh librsvg2-bin

icons=packaging/icons
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" "$icons/DudUrur7342.svg" \
        --output "$icons/DudUrur7342-$size.png"
done
ls -l "$icons"
# The Windows executable's icon: the small sizes as bitmaps, 256 as PNG, as Windows expects.
scripts/install-deps.sh icoutils
icotool -c -o "$icons/DudUrur7342.ico" "$icons"/DudUrur7342-{16,24,32,48,64}.png \
    --raw="$icons/DudUrur7342-256.png"
