#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once as a normal build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer; then a short run of every fuzz target.
# The tests with real sound get a virtual sound device of their own for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

audio=$(mktemp -d "${TMPDIR:-/tmp}/qb-audio.XXXXXX")
trap 'scripts/virtual-audio.sh stop "$audio" || true' EXIT
trap 'exit 130' INT TERM
if scripts/virtual-audio.sh start "$audio"; then
    export PULSE_SERVER="unix:$audio/native" PULSE_COOKIE="$audio/cookie"
else
    echo "== No virtual sound device: the tests with real sound skip"
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

echo "== Build and test"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --timeout 300

echo "== Build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
# The multi-host mesh, the soak and the transfers of hundreds of megabytes run in the normal
# build only: under the sanitizers their nodes are too slow for the times they wait for.
ctest --test-dir build/asan -j "$jobs" --timeout 600 -LE 'e2e|big'

echo "== Short fuzz run (a minute per target, all targets at once)"
scripts/fuzz.sh 60
