#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes docs/screenshot.png (the main window with a picture opened) and
# docs/spectrogram.png (the sound it makes, as a waterfall that scrolls down:
# low frequencies at the left, the latest sound at the top). Needs a build
# in build/ and sox and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
QT_QPA_PLATFORM=offscreen TESSARO_SHOT_DIR="$shots" \
  ./build/bin/ui_tests --gtest_filter='Look.*' >/dev/null
cp "$shots/screenshot.png" docs/screenshot.png
# 641 frequency rows span 0..5512 Hz; rows 350..582 hold 500..2500 Hz.
sox "$shots/sign.wav" -n spectrogram -r -z 50 -x 300 -y 641 -o "$shots/raw.png"
convert "$shots/raw.png" -crop 300x233+0+350 +repage -transverse docs/spectrogram.png
# The converter's --text and --lsb examples of the README.
./build/bin/tessaro-cli --seed 1 --text "CQ DE N0CALL" -o "$shots/cq.wav" \
  --spectrogram docs/cli-text-spectrogram.png
./build/bin/tessaro-cli --seed 1 --lsb --caption N0CALL -o "$shots/lsb.wav" \
  --spectrogram docs/cli-lsb-spectrogram.png docs/cli-picture.png
# The way back: that sound as a receiver recorded it (44.1 kHz, 1.5 s in,
# in noise), drawn with its scales, and its picture recovered.
./build/bin/tessaro-cli --seed 1 -o "$shots/sent.wav" docs/cli-picture.png
sox -R "$shots/sent.wav" -r 44100 -b 16 "$shots/late.wav" pad 1.5 1
sox -R -n -r 44100 -b 16 "$shots/noise.wav" synth 32.5 whitenoise vol 0.015
sox -R -m "$shots/late.wav" "$shots/noise.wav" "$shots/recording.flac"
./build/bin/tessaro-cli --analyse "$shots/recording.flac" --low 300 --high 2700 --size 400x250 \
  -o docs/way-back-recording.png
./build/bin/tessaro-cli --recover "$shots/recording.flac" --center 1500 --duration 30 --rows 62 \
  -o docs/way-back-recovered.png
# The canvas examples of "For sound artists", from docs/canvas-picture.png;
# the track is half a minute of pink noise.
sox -n -r 44100 -c 2 "$shots/music.flac" synth 30 pinknoise tremolo 2 60 vol 0.3
./build/bin/tessaro-cli --mix "$shots/music.flac" --at 0:05 --gain -12 --low 5000 --high 15000 \
  --length 20 -o "$shots/hidden.flac" --spectrogram docs/canvas-hidden.png docs/canvas-picture.png
./build/bin/tessaro-cli --layout waterfall --length 180 --rate 48000 --low 500 --high 3000 \
  -o "$shots/wide.wav" --spectrogram docs/canvas-wide.png docs/canvas-picture.png
./build/bin/tessaro-cli --scale log --low 20 --high 20000 --length 180 -o "$shots/log.flac" \
  --spectrogram docs/canvas-log.png docs/canvas-picture.png
./build/bin/tessaro-cli --bands-per-octave 36 --low 55 --high 7040 --length 60 \
  -o "$shots/octaves.flac" --spectrogram docs/canvas-octaves.png docs/canvas-picture.png
