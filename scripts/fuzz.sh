#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every target for the given number of seconds, all of them at once. A crash, a hang, a
# sanitizer report or a broken invariant fails the run; the input that caused it is kept in
# build/fuzz/artifacts/ and replays with: build/fuzz/fuzz/qb_fuzz_<target> <that file>.
# What each run finds is kept in build/fuzz/corpus/<target>/ and seeds the next run.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   scripts/fuzz.sh --seeds      writes the seed corpus fuzz/corpus/ anew from real exchanges
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQB_FUZZ=ON -DQB_TESTS=OFF >/dev/null
cmake --build "$build" --target qb_fuzz

if [ "${1:-}" = "--seeds" ]; then
    "$build/fuzz/qb_fuzz_corpus" fuzz/corpus
    exit 0
fi

seconds=${1:-60}
if [ $# -gt 0 ]; then shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts" "$build/logs"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "fuzz/corpus/$t"
    "$build/fuzz/qb_fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    log="$build/logs/$t.log"
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $t: ${seconds}s, ${runs:-?} inputs, nothing found"
    else
        failed=1
        echo "fuzz $t: FAILED, see $log"
        grep -a -E "invariant broken|ERROR:|SUMMARY:|runtime error|Test unit written" "$log" | head -20
    fi
done
exit $failed
