#!/bin/sh
# Pictures of every window and page, for looking at the layout: builds the screenshot tool,
# runs it on a virtual display (Xvfb) when there is no display, and prints where the PNG files
# went. Usage: scripts/screenshots.sh [BUILD_DIR] [OUTPUT_DIR] [FONT_POINTS]
# FONT_POINTS stands for the desktop's font size; QT_SCALE_FACTOR=2 shows a high-DPI screen.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# By default the build that scripts/run.sh makes, configured here the same way when missing.
build=${1:-"$root/build/release"}
out=${2:-"$root/screenshots"}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target qb_screenshots
mkdir -p "$out"
xvfb_pid=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null 2>&1; then
    display=:$((90 + $$ % 9))
    # Room for every window at twice the size.
    Xvfb "$display" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    sleep 1
    export DISPLAY=$display
    export QT_QPA_PLATFORM=xcb
elif [ -z "${DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
"$build/qb_screenshots" "$out" ${3:+"$3"}
echo "Screenshots in $out"
