#!/usr/bin/env bash
# Renders brackenvolde-256.png (the Linux icon theme's size) and brackenvolde.icns (the macOS
# bundle's icon) from brackenvolde.svg. Run it after changing the drawing and commit what it
# writes; the build only copies these files. Needs rsvg-convert (Debian's librsvg2-bin) and
# python3.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 32 64 128 256 512 1024; do
  rsvg-convert --width "$size" --height "$size" brackenvolde.svg --output "$work/$size.png"
done
cp "$work/256.png" brackenvolde-256.png

# An .icns is "icns", its total length, then one entry per size: a type code, the entry's
# length and a PNG (every size from 16 up may be PNG on macOS 10.7 and later).
python3 - "$work" brackenvolde.icns <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09",
         1024: b"ic10"}
body = b""
for size, code in types.items():
    png = open(f"{work}/{size}.png", "rb").read()
    body += code + struct.pack(">I", 8 + len(png)) + png
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
