#!/bin/bash
# Starts the program with its windows (offscreen) in a network namespace of its own and runs one
# attack of attack.py on it. Root. The program's folder is a fresh temporary one.
#
#   bench/connections/measure.sh PROGRAM [--nofile N] SCENARIO ARGS...
set -eu
program=$(realpath "$1"); shift
nofile=""
if [ "${1:-}" = "--nofile" ]; then nofile=$2; shift 2; fi
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/quinbarrow"
export here work nofile
unshare -n bash -c '
    ip link set lo up
    limit=()
    if [ -n "$nofile" ]; then limit=(prlimit --nofile="$nofile:$nofile"); fi
    QT_QPA_PLATFORM=offscreen "${limit[@]}" "$work/quinbarrow" >"$work/out" 2>&1 &
    pid=$!
    for _ in $(seq 50); do ss -ltn | grep -q ":2001 " && break; sleep 0.1; done
    sleep 1
    python3 "$here/attack.py" --node 127.0.0.1 --port 2001 --pid "$pid" "$@"
    kill "$pid"
' measure "$@"
