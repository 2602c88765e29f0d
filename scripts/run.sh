#!/usr/bin/env bash
# Installs what is missing, builds Quinbarrow and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build build/release --target quinbarrow
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: Quinbarrow runs without a window (Qt offscreen platform)."
    echo "It listens, answers, serves and logs as usual. Stop it with Ctrl+C."
    export QT_QPA_PLATFORM=offscreen
fi
exec build/release/quinbarrow "$@"
