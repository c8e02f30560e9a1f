#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-command cases of tessaro-cli, where a user waits: a 12 MP photo as
# JPEG and PNG, a 75 MP PNG, a 12000 x 9000 PNG past the size cap, a 1 s and
# a 60 s sound; wall time (hyperfine, runs alternated) and peak memory
# (/usr/bin/time) beside it, and the ratios we hold ourselves to:
#   12 MP JPEG             against djpeg decoding it whole
#   12000 x 9000 refusal   against tessaro-cli --version
#   1 s sound              against /bin/true
#
#   bench/whole_command.sh [-r RUNS] TESSARO_CLI [OTHER_TESSARO_CLI]
#
# With two programs (say, before and after a change) every case runs both,
# in the same hyperfine run. The pictures are made on the spot (netpbm,
# cjpeg) in a temporary folder and removed afterwards; the 75 MP one takes
# a minute. Needs hyperfine and libjpeg-turbo-progs (djpeg, cjpeg).
set -euo pipefail

runs=20
if [ "${1:-}" = "-r" ]; then
  runs=$2
  shift 2
fi
[ $# -ge 1 ] || {
  sed -n '2,16p' "$0"
  exit 2
}
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
for tool in hyperfine djpeg cjpeg pnmtopng ppmforge pgmnoise python3; do
  command -v "$tool" >/dev/null || {
    echo "whole_command.sh: $tool is missing" >&2
    exit 2
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "# machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# making the pictures in $work"
# A photo-like 4000 x 3000: fractal clouds with sensor-like noise, so the
# files compress as photos do (JPEG about 5 MB, PNG about 22 MB).
ppmforge -clouds -seed 7 -width 4000 -height 3000 >clouds.ppm 2>/dev/null
for c in r g b; do pgmnoise -randomseed=7 4000 3000 | pamfunc -divisor=6 >"noise$c.pgm"; done
rgb3toppm noiser.pgm noiseg.pgm noiseb.pgm >noise.ppm
pamarith -add clouds.ppm noise.ppm >photo12.ppm
cjpeg -quality 92 photo12.ppm >photo12.jpg
pnmtopng photo12.ppm >photo12.png 2>/dev/null
pnmtile 10000 7500 photo12.ppm | pnmtopng -compression 3 >photo75.png 2>/dev/null
# A small picture for the sounds: the time goes to the synthesis.
pamscale -xsize 126 -ysize 94 photo12.ppm | pnmtopng >small.png 2>/dev/null
# Past the cap (324 MB of pixels): a real header and 170 MB of image data
# that no reader should ever inflate.
python3 - <<'EOF'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open("huge.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 12000, 9000, 8, 2, 0, 0, 0)))
    f.write(chunk(b"IDAT", bytes(170 << 20)))
    f.write(chunk(b"IEND", b""))
EOF
rm -f clouds.ppm noise*.p?m photo12.ppm
ls -l photo12.jpg photo12.png photo75.png small.png huge.png | awk '{print "#", $5, $9}'

# case name, then the arguments after the program
cases=(
  "jpeg-12mp|--duration 1 -o out.wav photo12.jpg"
  "png-12mp|--duration 1 -o out.wav photo12.png"
  "png-75mp|--duration 1 -o out.wav photo75.png"
  "refused-12000x9000|-o out.wav huge.png"
  "sound-1s|--duration 1 --seed 1 -o out.wav small.png"
  "sound-60s|--duration 60 --seed 1 -o out.wav small.png"
  "version|--version"
)

mean_ms() { # hyperfine JSON -> mean in ms of command $2
  python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"]*1000))' "$1" "$2"
}
peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

declare -A mean
echo
printf "%-20s %-8s %10s %10s\n" case program "mean ms" "peak KiB"
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  args=${entry#*|}
  commands=()
  for p in "${programs[@]}"; do commands+=("$p $args"); done
  hyperfine -N -i -w 2 -r "$runs" --export-json "$name.json" "${commands[@]}" >/dev/null 2>&1
  for i in "${!programs[@]}"; do
    # shellcheck disable=SC2086
    peak=$(peak_kib ${programs[$i]} $args || true)
    m=$(mean_ms "$name.json" "$i")
    mean["$name/$i"]=$m
    printf "%-20s %-8s %10s %10s\n" "$name" "#$((i + 1))" "$m" "$peak"
  done
done

# The references, timed in one run each with the first program's cases.
hyperfine -N -w 2 -r "$runs" --export-json refs.json "djpeg -outfile /dev/null photo12.jpg" \
  "/bin/true" >/dev/null 2>&1
djpeg_ms=$(mean_ms refs.json 0)
true_ms=$(mean_ms refs.json 1)
printf "%-20s %-8s %10s %10s\n" djpeg-12mp ref "$djpeg_ms" "$(peak_kib djpeg -outfile /dev/null photo12.jpg)"
printf "%-20s %-8s %10s\n" true ref "$true_ms"

echo
echo "# ratios (want: jpeg <= 0.5 x djpeg, refusal <= 2 x --version, 1 s <= 6 x true)"
for i in "${!programs[@]}"; do
  python3 - "${mean[jpeg-12mp/$i]}" "$djpeg_ms" "${mean[refused-12000x9000/$i]}" \
    "${mean[version/$i]}" "${mean[sound-1s/$i]}" "$true_ms" "$((i + 1))" <<'EOF'
import sys
j, d, r, v, s, t, n = map(float, sys.argv[1:])
print("#%d: jpeg/djpeg %.2f  refusal/version %.2f  1s/true %.1f" % (n, j / d, r / v, s / t))
EOF
done
