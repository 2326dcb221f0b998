#!/usr/bin/env bash
# The whole preview, as a user runs it: the Virtual Test Camera at 1920x1080
# YUY2, 30 frames a second, previewed with each video renderer (and with
# none, for the cost of Start without one) into a 1920x1080 and a 640x480
# panel. Each line: Start time, frames delivered and dropped by the capture
# pin, CPU per wall second (1.0 is one core) and per frame, heap allocations
# per frame. A last line takes the camera's MJPEG format, whose compression
# and decoding allocate in libjpeg-turbo for every picture. The last two
# lines add the video effects (a greyscale effect drawn into every frame)
# and picture in picture (the Virtual Webcam's 1080p picture over it).
#
#   bench/preview.sh [SECONDS]          (default 10; the release build must exist)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
program=build/release/bench/preview_bench
if [[ ! -x "$program" ]]; then
    echo "preview.sh: build the release preset first (cmake --build --preset release --target preview_bench)" >&2
    exit 1
fi
for size in 1920x1080 640x480; do
    for renderer in VR_VideoRenderer VR_VMR9 VR_EVR VR_NONE; do
        printf '%-16s ' "$renderer"
        "$program" --size "$size" --seconds "$seconds" --set "Video_Renderer=$renderer" 2>/dev/null
    done
done
printf '%-16s ' "MJPEG"
"$program" --size 1920x1080 --seconds "$seconds" --format MJPG --format 1920x1080 2>/dev/null
printf '%-16s ' "Effects"
"$program" --size 1920x1080 --seconds "$seconds" --set "Video_Renderer=VR_VMR9" --effect ef_greyscale 2>/dev/null
printf '%-16s ' "Effects+PIP"
"$program" --size 1920x1080 --seconds "$seconds" --set "Video_Renderer=VR_VMR9" --effect ef_greyscale \
    --pip "Virtual Webcam" 2>/dev/null
