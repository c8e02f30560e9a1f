#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The crest factor (peak over RMS) of our sounds, and their peak and clipped
# samples with and without --peak -1, for what the README tells an operator
# to set on the rig. Each classic sound is made with five seeds (the random
# fractions of a hertz move the peaks); the canvas sound is measured by sox.
#
#   bench/crest.sh TESSARO_CLI [PICTURE]
#
# PICTURE defaults to docs/cli-picture.png; bars are made on the spot.
set -euo pipefail

[ $# -ge 1 ] || {
  sed -n '2,10p' "$0"
  exit 2
}
cli=$(realpath "$1")
picture=$(realpath "${2:-$(dirname "$0")/../docs/cli-picture.png}")
for tool in sox python3; do
  command -v "$tool" >/dev/null || {
    echo "crest.sh: $tool is missing" >&2
    exit 2
  }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Vertical bars of full white and black, 126 columns (one to a carrier).
python3 - "$work/bars.png" <<'PY'
import struct, sys, zlib
w, h = 126, 100
raw = b"".join(b"\0" + bytes(255 if x % 8 < 4 else 0 for x in range(w)) for y in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

# One line of the figures of a --json report: crest, peak, clipped.
figures() {
  python3 -c '
import json, sys
r = json.loads(sys.stdin.readline())
print("crest %5.2f dB  peak %6.2f dBFS  clipped %4d" % (r["crest_db"], r["peak_dbfs"], r["clipped"]))'
}

printf '%-28s %-5s %s\n' "sound" "seed" "figures"
for sound in picture text bars; do
  for seed in 1 2 3 4 5; do
    case $sound in
    picture) input=("$picture") ;;
    text) input=(--text "CQ DE N0CALL") ;;
    bars) input=("$work/bars.png") ;;
    esac
    for peak in "" -1; do
      extra=()
      label=$sound
      if [ -n "$peak" ]; then
        extra=(--peak "$peak")
        label="$sound --peak $peak"
      fi
      line=$("$cli" --json --seed "$seed" "${extra[@]}" -o "$work/s.wav" "${input[@]}" | figures)
      printf '%-28s %-5s %s\n' "$label" "$seed" "$line"
    done
  done
done

# A canvas sound: the picture over 300..3000 Hz, 30 s at 11025 Hz.
"$cli" --rate 11025 --low 300 --high 3000 --length 30 --layout waterfall -o "$work/c.wav" \
  "$picture"
sox "$work/c.wav" -n stats 2>&1 |
  awk '/Pk lev dB/ {pk=$4} /RMS lev dB/ {rms=$4} END {printf "%-28s %-5s crest %5.2f dB  peak %6.2f dBFS\n", "canvas (picture)", "-", pk - rms, pk}'
