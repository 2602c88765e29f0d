#!/usr/bin/env bash
# Figures of the nodes nearby, each node on a host of its own (a network namespace on a bridge
# made for this run), with qb_noderunner --discovery --stamp:
#   start:  3 nodes started at once, ROUNDS times: from the launch until every node lists both
#           others (median and range);
#   leave:  of 3 nodes one is killed (no word to the others): until the others drop it;
#   many:   N nodes on one bridge: until every node lists all the others, then for SECONDS the
#           datagrams per second one node sends and receives (nftables counters) and the CPU
#           all runners use (from /proc), per node.
# Usage: bench/nearby/nearby.sh --runner PATH [--rounds 10] [--nodes 100] [--seconds 60]
#        [--only start|leave|many]
set -euo pipefail

runner="" rounds=10 many=100 seconds=60 only=""
while [ $# -gt 0 ]; do
    case $1 in
        --runner) runner=$(realpath "$2"); shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --nodes) many=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        *) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
[ -x "$runner" ] || { echo "no runner (--runner PATH)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces)" >&2; exit 2; }

id=$(( ($$ * 7 + RANDOM) % 100000 ))
pre="qb$id"
bridge="${pre}br"
net="10.$(( 64 + id % 128 ))"
work=$(mktemp -d /tmp/qb-nearbybench.XXXXXX)
declare -a ns pid fds=()
hosts=0
look=(--discovery)  # what the runners are started with

cleanup() {
    set +e
    {
        for i in $(seq 1 "$hosts"); do [ -n "${pid[i]:-}" ] && kill -9 "${pid[i]}"; done
        for f in "${fds[@]}"; do exec {f}>&-; done
        wait
    } 2>/dev/null
    fds=()
    pid=()
    for i in $(seq 1 "$hosts"); do ip netns del "${ns[i]}" 2>/dev/null; ip link del "${pre}v$i" 2>/dev/null; done
    ip link del "$bridge" 2>/dev/null
    hosts=0
}
trap 'cleanup; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

monotonic_us() { python3 -c 'import time; print(time.monotonic_ns() // 1000)'; }
addr_of() { echo "$net.$(( $1 / 250 )).$(( $1 % 250 + 1 ))"; }

make_hosts() {
    ip link add "$bridge" type bridge
    ip link set "$bridge" up
    for i in $(seq 1 "$1"); do
        hosts=$i
        ns[i]="${pre}n$i"
        ip netns add "${ns[i]}"
        ip link add "${pre}v$i" type veth peer name "${pre}p$i"
        ip link set "${pre}p$i" netns "${ns[i]}"
        ip link set "${pre}v$i" master "$bridge" up
        ip -n "${ns[i]}" addr add "$(addr_of "$i")/16" broadcast + dev "${pre}p$i"
        ip -n "${ns[i]}" link set "${pre}p$i" multicast on up
        ip -n "${ns[i]}" link set lo up
    done
}

start_nodes() {
    for i in $(seq 1 "$1"); do
        mkdir -p "$work/r/n$i"
        mkfifo "$work/r/n$i.in"
        # No latency probe: its timer would cost more than what is measured.
        (exec ip netns exec "${ns[i]}" "$runner" --name "n$i" --dir "$work/r/n$i" "${look[@]}" \
            --stamp --no-lines --probe-ms 3600000 <"$work/r/n$i.in" >"$work/r/n$i.out" \
            2>"$work/r/n$i.err") &
        pid[i]=$!
        # Held open for the run: the runner ends at the end of its input.
        exec {f}>"$work/r/n$i.in"
        fds+=("$f")
    done
}

# The stamp of node $1's first list of $2 others; "" while there is none.
first_full() { grep -m1 "^nearby count=$2 " "$work/r/n$1.out" 2>/dev/null | sed 's/.* t_us=//' || true; }

# Waits until every one of nodes 1..$1 has listed $2 others; prints the latest stamp.
wait_all() {
    local n=$1 others=$2 limit=$3 latest=0 t
    for _ in $(seq 1 $((limit * 10))); do
        latest=0
        for i in $(seq 1 "$n"); do
            t=$(first_full "$i" "$others")
            [ -n "$t" ] || { latest=""; break; }
            [ "$t" -gt "$latest" ] && latest=$t
        done
        [ -n "$latest" ] && { echo "$latest"; return 0; }
        sleep 0.1
    done
    return 1
}

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "median %d ms (range %d to %d ms, %d runs)\n", m, a[1], a[NR], NR}'; }

bench_start() {
    for r in $(seq 1 "$rounds"); do
        rm -rf "$work/r"
        make_hosts 3
        t0=$(monotonic_us)
        start_nodes 3
        t1=$(wait_all 3 2 20) || {
            cp -r "$work/r" "/tmp/qb-nearby-failed-$r"
            echo "round $r: not all listed within 20 s (outputs in /tmp/qb-nearby-failed-$r)" >&2
            cleanup
            continue
        }
        echo $(( (t1 - t0) / 1000 ))
        cleanup
    done | tee "$work/start.txt" >&2
    echo "3 nodes started at once, until each lists both others: $(median <"$work/start.txt")"
}

bench_leave() {
    rm -rf "$work/r"
    make_hosts 3
    start_nodes 3
    wait_all 3 2 20 >/dev/null || { echo "leave: not all listed within 20 s" >&2; cleanup; return; }
    local k1 k2 a="" b=""
    k1=$(wc -l <"$work/r/n1.out")
    k2=$(wc -l <"$work/r/n2.out")
    kill -9 "${pid[3]}"
    t0=$(monotonic_us)
    # The first list of one node that each of the others tells after the kill.
    dropped() { tail -n +"$(( $2 + 1 ))" "$work/r/n$1.out" | grep -m1 "^nearby count=1 " | sed 's/.* t_us=//' || true; }
    for _ in $(seq 1 2000); do
        a=$(dropped 1 "$k1")
        b=$(dropped 2 "$k2")
        if [ -n "$a" ] && [ -n "$b" ]; then break; fi
        sleep 0.1
    done
    echo "a node killed is dropped by the other two after $(( (a - t0) / 1000 )) and $(( (b - t0) / 1000 )) ms"
    cleanup
}

cpu_ticks() {
    local total=0 p
    for p in $(for i in $(seq 1 "$hosts"); do ip netns pids "${ns[i]}"; done); do
        total=$(( total + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) ))
    done
    echo "$total"
}

bench_many() {
    rm -rf "$work/r"
    hz=$(getconf CLK_TCK)
    make_hosts "$many"
    ip netns exec "${ns[1]}" nft -f - <<NFT
table inet qbcount {
    counter got {}
    counter sent {}
    chain in { type filter hook input priority 0; udp dport 2001 counter name got; }
    chain out { type filter hook output priority 0; udp dport 2001 counter name sent; }
}
NFT
    t0=$(monotonic_us)
    start_nodes "$many"
    t1=$(wait_all "$many" $((many - 1)) 120) || {
        echo "$many nodes: not all listed within 120 s; the lists' sizes at the end:" \
            "$(for i in $(seq 1 "$many"); do grep '^nearby ' "$work/r/n$i.out" | tail -1 | cut -d' ' -f2; done | sort | uniq -c | paste -sd' ')"
        cp -r "$work/r" /tmp/qb-nearby-failed-many
        cleanup
        return
    }
    echo "$many nodes started at once, until each lists all $((many - 1)) others: $(( (t1 - t0) / 1000 )) ms"
    sleep 5
    counters() { ip netns exec "${ns[1]}" nft list counters table inet qbcount | awk '/packets/ {print $2}' | paste -sd' '; }
    read -r got0 sent0 < <(counters)
    c0=$(cpu_ticks)
    s0=$(monotonic_us)
    sleep "$seconds"
    read -r got1 sent1 < <(counters)
    c1=$(cpu_ticks)
    s1=$(monotonic_us)
    awk -v g=$((got1 - got0)) -v s=$((sent1 - sent0)) -v c=$((c1 - c0)) -v us=$((s1 - s0)) \
        -v n="$many" -v hz="$hz" 'BEGIN {
        secs = us / 1e6
        printf "steady, over %.0f s: one node sends %.3f and receives %.1f datagrams/s; CPU %.3f%% of a core per node (all %d runners: %.1f%%)\n",
            secs, s / secs, g / secs, 100 * c / hz / secs / n, n, 100 * c / hz / secs }'
    cleanup
    # The same runners that do not look, for what they cost anyway.
    rm -rf "$work/r"
    make_hosts "$many"
    look=()
    start_nodes "$many"
    look=(--discovery)
    sleep 10
    c0=$(cpu_ticks)
    s0=$(monotonic_us)
    sleep "$seconds"
    c1=$(cpu_ticks)
    s1=$(monotonic_us)
    awk -v c=$((c1 - c0)) -v us=$((s1 - s0)) -v n="$many" -v hz="$hz" 'BEGIN {
        printf "the same %d runners without discovery: CPU %.3f%% of a core per node\n", n, 100 * c / hz / (us / 1e6) / n }'
    cleanup
}

case $only in
    start) bench_start ;;
    leave) bench_leave ;;
    many) bench_many ;;
    "") bench_start; bench_leave; bench_many ;;
esac
