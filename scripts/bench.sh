#!/usr/bin/env bash
# Builds the benchmarks in a Release build of their own and runs them: the logic first, then
# whole downloads over loopback beside the bare exchange, then what the windows show. Arguments
# go to every benchmark program (for example --benchmark_filter=Download). Results are
# printed, and written as JSON into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

dir=build/bench-release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BENCH=ON -DQB_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qb_bench_logic qb_bench_transfer qb_bench_windows

export QT_QPA_PLATFORM=offscreen
# Repetitions in random order, medians reported: the machine may be busy with other work.
common=(--benchmark_repetitions="${QB_BENCH_REPETITIONS:-3}"
        --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true
        --benchmark_out_format=json)

echo "== Machine"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "temporary folder: ${TMPDIR:-/tmp} ($(df -T "${TMPDIR:-/tmp}" | awk 'NR==2 {print $2}'))"

echo "== The logic: assembler, share folder listing, search"
"$dir/bench/qb_bench_logic" "${common[@]}" --benchmark_out="$dir/logic.json" "$@"

echo "== Downloads between two nodes over loopback, and the bare exchange"
"$dir/bench/qb_bench_transfer" "${common[@]}" --benchmark_out="$dir/transfer.json" "$@"

echo "== The windows: a peer's listing, a search answer and a long chat line shown on screen"
"$dir/bench/qb_bench_windows" "${common[@]}" --benchmark_out="$dir/windows.json" "$@"
echo "Results: $dir/logic.json $dir/transfer.json $dir/windows.json"
