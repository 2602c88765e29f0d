#!/bin/sh
# Pictures of every window and page, for looking at the layout: builds the screenshot tool,
# runs it on a virtual display (Xvfb) when there is no display, and prints where the PNG files
# went. Usage: scripts/screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out=${2:-"$root/screenshots"}
cmake --build "$build" --target qb_screenshots
mkdir -p "$out"
xvfb_pid=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    display=:$((90 + $$ % 9))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    sleep 1
    export DISPLAY=$display
    export QT_QPA_PLATFORM=xcb
elif [ -z "${DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
"$build/qb_screenshots" "$out"
echo "Screenshots in $out"
