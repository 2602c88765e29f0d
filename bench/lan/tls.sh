#!/usr/bin/env bash
# The lane inside TLS against the lane in the clear, between two whole nodes over each LAN link
# (loopback, about 1 ms and about 10 ms of round trip; see bench/lan/lan.sh for the hosts):
#   - one large file downloaded on the lane, clear (runners without keys) and encrypted (both
#     with --key), each right after a plain TCP stream of the same bytes on the same link, with
#     the CPU seconds per GB each node spent on it (user + system, from /proc);
#   - the handshake: from the connect to the first chat line across, clear and encrypted. The
#     connecting node says a line as soon as it shows the other connected (polled every 5 ms);
#     the figure is the time from its "Connecting to IP" to the other node showing the line
#     (both stamped on the machine's monotonic clock), so it holds the connection check's
#     600 ms of the plain wire.
# Every download is compared byte for byte with its source. Prints one table (MB = 10^6 bytes).
# Run by hand as root; not part of the tests.
#
# Usage: bench/lan/tls.sh [--build DIR] [--big-mb N] [--links "lo 1 10"] [--rounds N]
#                         [--handshakes N] [--keep]
#        (defaults: build/test, 1000 MB, all three links, 1 round, 5 handshakes)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/test
big_mb=1000
links="lo 1 10"
rounds=1
handshakes=5
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --big-mb) big_mb=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --handshakes) handshakes=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
source bench/lan/nodes.sh
need_build "$build" scripts/install-deps.sh

small_count=1
small_bytes=1000
big_bytes=$((big_mb * 1000000))
work=$(mktemp -d /tmp/qb-tls.XXXXXX)
hosts_init qt
trap hosts_cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

# cpu_ticks NODE: the node's user + system time so far, in clock ticks.
cpu_ticks() {
    local p=${pid[$1]}
    [ "$(cat "/proc/$p/comm")" = qb_noderunner ] || fail "process $p of $1 is not the runner"
    awk '{ print $14 + $15 }' "/proc/$p/stat"
}
# per_gb TICKS BYTES: CPU seconds per 10^9 bytes.
per_gb() { echo "scale=2; $1 / $(getconf CLK_TCK) / ($2 / 1000000000)" | bc; }

# pair LINK MODE A_NS A_IP B_NS B_IP: both nodes started (MODE clear or tls) and connected.
pair() {
    local link=$1 mode=$2 ans=$3 aip=$4 bns=$5 bip=$6 key=()
    [ "$mode" = tls ] && key=(--key)
    start_node "b$link" "$bns" "$bip" "${key[@]}"
    start_node "a$link" "$ans" "$aip" "${key[@]}"
}

# download LINK MODE A_NS A_IP B_NS B_IP: one round of the large file, A from B.
download() {
    local link=$1 mode=$2 ans=$3 aip=$4 bns=$5 bip=$6 s ms ta tb
    pair "$@"
    send "a$link" "connect $bip"
    wait_for 20 "a$link knows b$link" knows "a$link" "b$link"
    if [ "$mode" = tls ]; then
        grep -q "is encrypted (TLS 1.3)" "$work/a$link.out" || fail "$link: the lane is not encrypted"
    fi
    s=$(stream "$ans" "$bip" "$big_bytes")
    ta=$(cpu_ticks "a$link")
    tb=$(cpu_ticks "b$link")
    ms=$(fetch "a$link" "$bip" 1 big.bin)
    ta=$(($(cpu_ticks "a$link") - ta))
    tb=$(($(cpu_ticks "b$link") - tb))
    check "a$link" big.bin
    add "$link" "${mode}_rate" "$(rate "$big_bytes" "$ms")"
    add "$link" "${mode}_stream" "$s"
    add "$link" "${mode}_ratio" "$(ratio "$(rate "$big_bytes" "$ms")" "$s")"
    add "$link" "${mode}_cpu_down" "$(per_gb "$ta" "$big_bytes")"
    add "$link" "${mode}_cpu_up" "$(per_gb "$tb" "$big_bytes")"
    stop_node "a$link"
    stop_node "b$link"
}

# handshake LINK MODE A_NS A_IP B_NS B_IP: ms from A's connect to B showing the line A says
# once it shows B connected (a line said earlier would go on the plain wire, before the offers).
handshake() {
    local link=$1 mode=$2 bip=$6 k=0 t0 t1
    pair "$@"
    send "a$link" "connect $bip"
    while ! grep -q "^line b$link is Connected" "$work/a$link.out"; do
        k=$((k + 1))
        [ "$k" -lt 4000 ] || fail "$link $mode: b$link never connected"
        sleep 0.005
    done
    send "a$link" "say hs"
    wait_for 20 "b$link shows the line" grep -q "^line a$link: hs t_us" "$work/b$link.out"
    t0=$(grep -m1 "^line Connecting to IP" "$work/a$link.out" | sed 's/.* t_us=//')
    t1=$(grep -m1 "^line a$link: hs t_us" "$work/b$link.out" | sed 's/.* t_us=//')
    add "$link" "${mode}_handshake" "$(echo "scale=1; ($t1 - $t0) / 1000" | bc)"
    stop_node "a$link"
    stop_node "b$link"
}

measure() {
    local link=$1 r m
    shift
    ip netns exec "$3" "$probe" serve "$4" 2002 >/dev/null 2>&1 &
    probe_pids+=($!)
    sleep 0.3
    for r in $(seq 1 "$rounds"); do
        for m in clear tls; do
            say "$link: download, $m, round $r of $rounds"
            download "$link" "$m" "$@"
        done
    done
    for r in $(seq 1 "$handshakes"); do
        for m in clear tls; do handshake "$link" "$m" "$@"; done
    done
    { kill -9 "${probe_pids[-1]}" && wait "${probe_pids[-1]}"; } 2>/dev/null || true
}

say "work folder $work; making $big_mb MB"
make_files
make_hosts
for link in $links; do
    # measure LINK A_NS A_IP B_NS B_IP; the stream's server runs beside B.
    read -r ans aip bns bip <<<"$(link_hosts "$link")"
    measure "$link" "$ans" "$aip" "$bns" "$bip"
done

echo
echo "Medians of $rounds round(s) and $handshakes handshake(s) (the lowest to the highest)"
echo
echo "| | $(for l in $links; do printf '%s | ' "$([ "$l" = lo ] && echo loopback || echo "$l ms link")"; done)"
echo "|---|$(for _ in $links; do printf -- '---|'; done)"
rows() {
    printf '| %s |' "$1"
    for l in $links; do printf ' %s |' "$(spread "$l" "$2")"; done
    echo
}
rows "clear lane, $big_mb MB, MB/s" clear_rate
rows "  its plain TCP stream, MB/s" clear_stream
rows "  lane / stream" clear_ratio
rows "  CPU s/GB, receiver" clear_cpu_down
rows "  CPU s/GB, sender" clear_cpu_up
rows "encrypted lane, $big_mb MB, MB/s" tls_rate
rows "  its plain TCP stream, MB/s" tls_stream
rows "  lane / stream" tls_ratio
rows "  CPU s/GB, receiver" tls_cpu_down
rows "  CPU s/GB, sender" tls_cpu_up
rows "connect to first chat line, clear, ms" clear_handshake
rows "connect to first chat line, encrypted, ms" tls_handshake
