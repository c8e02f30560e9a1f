#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The way back, timed where a user waits, and the ratios we hold ourselves
# to, each measured in the same run, runs alternated:
#   a 3-minute 44.1 kHz recording to a 1024 x 768 picture
#       against sox's spectrogram of it at that size (at most 0.1)
#   --recover of a 60 s sound of ours, the carriers found and the
#   settings given, each against the conversion that made it (at most 1)
# and the peak memory of analysing a 3-minute and a 2-hour recording to the
# same picture (the 2-hour one must not take more: memory goes with the
# picture, not the sound).
#
#   bench/way_back.sh [-r RUNS] TESSARO_CLI
#
# The recordings and the picture are made on the spot (sox, netpbm) in a
# temporary folder and removed afterwards; the 2-hour one is 160 MB.
set -euo pipefail

runs=5
if [ "${1:-}" = "-r" ]; then
  runs=$2
  shift 2
fi
[ $# -eq 1 ] || {
  sed -n '2,17p' "$0"
  exit 2
}
cli=$(realpath "$1")
for tool in sox pgmnoise pnmtopng bc /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "way_back.sh: $tool is missing" >&2
    exit 2
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Wall time of a command, in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# The median of the arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
# Peak memory of a command, in MiB.
peak() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.1f", $1 / 1024}'
}

sox -n -r 44100 -b 16 -c 1 rec3min.wav synth 180 pinknoise vol 0.3
sox -n -r 11025 -b 16 -c 1 rec2h.wav synth 7200 pinknoise vol 0.3
pgmnoise 160 233 | pnmtopng >picture.png

analysis=()
spectrogram=()
for _ in $(seq "$runs"); do
  analysis+=("$(seconds "$cli" --analyse rec3min.wav --size 1024x768 --layout spectrogram -o t.png)")
  spectrogram+=("$(seconds sox rec3min.wav -n spectrogram -x 1024 -y 768 -o s.png)")
done
a=$(median "${analysis[@]}")
s=$(median "${spectrogram[@]}")
printf '3-minute 44.1 kHz recording to 1024 x 768: tessaro-cli --analyse %.3f s, sox spectrogram %.3f s, ratio %.3f (at most 0.1)\n' "$a" "$s" "$(echo "$a / $s" | bc -l)"

conversion=()
recovery=()
given=()
for _ in $(seq "$runs"); do
  conversion+=("$(seconds "$cli" --seed 1 --duration 60 -o sound60.wav picture.png)")
  recovery+=("$(seconds "$cli" --recover sound60.wav --duration 60 -o back.png)")
  given+=("$(seconds "$cli" --recover sound60.wav --center 1500 --bandwidth 1900 --delta-f 15 --duration 60 -o back.png)")
done
c=$(median "${conversion[@]}")
r=$(median "${recovery[@]}")
g=$(median "${given[@]}")
printf '60 s sound: conversion %.3f s, --recover %.3f s, ratio %.2f (at most 1)\n' "$c" "$r" "$(echo "$r / $c" | bc -l)"
printf '60 s sound, its settings given: --recover %.3f s, ratio %.2f (at most 1)\n' "$g" "$(echo "$g / $c" | bc -l)"

printf 'peak memory, --analyse to 1024 x 768: 3-minute recording %s MiB, 2-hour recording %s MiB\n' \
  "$(peak "$cli" --analyse rec3min.wav --size 1024x768 -o m1.png)" \
  "$(peak "$cli" --analyse rec2h.wav --size 1024x768 -o m2.png)"
