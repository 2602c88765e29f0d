#!/usr/bin/env bash
# Installs what is missing, builds Quinbarrow and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
cmake --build build/release --target quinbarrow
# Without a display the program runs on Qt's offscreen platform by itself, and says so.
exec build/release/quinbarrow "$@"
