#!/usr/bin/env bash
# Nodes on one network find each other, each on a host of its own (a network namespace on a
# bridge made for this run):
#   announce: three nodes started at once see each other by their announcements alone, with
#             the address and port they listen on, and a connection made from the list is
#             marked as such; a node asked to look by DNS-SD where no daemon runs says so once
#             and still finds the others; they go on hearing each other, and a node killed is
#             dropped by the others within three periods (1 s each here);
#   dnssd:    with an avahi-daemon per host (each on a private system bus, with its own
#             /run through a mount namespace) and every announcement dropped by nftables, the
#             nodes find each other by DNS-SD alone;
#   flood:    garbage datagrams and announcements of 100,000 made-up node IDs leave the node
#             answering its commands and its connections, its table bounded, still hearing
#             the real node three periods later.
# Ends 77 (skipped) when not root, without namespaces, or (dnssd) without avahi-daemon.
#
# Usage: nearby.sh --runner PATH [--phase announce|dnssd|flood|all] [--keep]
set -euo pipefail

runner=""
phase=all
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --runner) runner=$2; shift 2 ;;
        --phase) phase=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
runner=$(realpath "$runner" 2>/dev/null || echo "$runner")
[ -x "$runner" ] || { echo "no runner at '$runner' (--runner PATH)" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then echo "SKIPPED: the nearby test makes network namespaces and needs root"; exit 77; fi
for tool in ip nft python3 unshare; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done
if [ "$phase" = dnssd ]; then
    for tool in avahi-daemon dbus-daemon; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
    done
fi

id=$(( ($$ * 7 + RANDOM) % 100000 ))
pre="qn$id"
bridge="${pre}br"
net="10.$(( 64 + id % 128 )).$(( id / 128 % 250 + 1 ))"
work=$(mktemp -d /tmp/qb-nearby.XXXXXX)
start_s=$(date +%s.%N)
declare -a ns addr pid fd
hosts=0
source "$(dirname "$0")/delaylink.sh"

cleanup() {
    set +e
    {
        for i in $(seq 1 "$hosts"); do
            [ -n "${pid[i]:-}" ] && kill -9 "${pid[i]}"
            # The daemons of a host end with it: each was started inside its namespace.
            for p in $(ip netns pids "${ns[i]}"); do kill -9 "$p"; done
        done
        wait
    } 2>/dev/null
    for i in $(seq 1 "$hosts"); do
        ip netns del "${ns[i]}" 2>/dev/null
        ip link del "${pre}v$i" 2>/dev/null
    done
    ip link del "$bridge" 2>/dev/null
    if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

elapsed() { printf '%.1f' "$(echo "$(date +%s.%N) - $start_s" | bc)"; }
say() { echo "[nearby $(elapsed)s] $*"; }
fail() {
    echo "FAILED: $*" >&2
    for i in $(seq 1 "$hosts"); do
        echo "--- n$i out" >&2; grep -v '^line' "$work/n$i.out" 2>/dev/null | tail -4 >&2
        [ -s "$work/n$i.err" ] && { echo "--- n$i stderr" >&2; tail -5 "$work/n$i.err" >&2; }
    done
    exit 1
}
out() { echo "$work/n$1.out"; }
send() { echo "$2" >&"${fd[$1]}"; }
# The last list node $1 told.
last_nearby() { grep '^nearby ' "$(out "$1")" | tail -1; }
sees() { last_nearby "$1" | grep -qF -- "$2"; }
sees_count() { last_nearby "$1" | grep -qF -- "nearby count=$2 "; }

make_hosts() {
    hosts=$1
    bridge_hosts "$hosts" || fail "no bridge can be made here"
}

# start_node I [runner options...]: the runner of host I, or with HOST_SCRIPT set, the runner
# started by that script inside the host (which gets the folder, the host's number and the
# runner's command line).
start_node() {
    local i=$1 f
    shift
    mkfifo "$work/n$i.in"
    if [ -n "${HOST_SCRIPT:-}" ]; then
        (cd "$work" && exec setsid ip netns exec "${ns[i]}" unshare -m --propagation private \
            bash "$HOST_SCRIPT" "$work/h$i" "$i" "$runner" --name "n$i" --dir "$work/n$i" "$@" \
            <"$work/n$i.in" >>"$work/n$i.out" 2>>"$work/n$i.err") &
    else
        (cd "$work" && exec setsid ip netns exec "${ns[i]}" "$runner" --name "n$i" \
            --dir "$work/n$i" "$@" <"$work/n$i.in" >>"$work/n$i.out" 2>>"$work/n$i.err") &
    fi
    pid[i]=$!
    exec {f}>"$work/n$i.in"
    fd[i]=$f
}

# --- announce ------------------------------------------------------------------------------
phase_announce() {
    make_hosts 3
    # Node 3 also asks DNS-SD, on a bus with no daemon behind it. A period of 1 s: a node not
    # heard for 3 s is dropped.
    for i in 1 2; do start_node "$i" --discovery --nearby-period-ms 1000; done
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" start_node 3 --discovery --dns-sd \
        --nearby-period-ms 1000
    for i in 1 2 3; do
        for j in 1 2 3; do
            [ "$i" = "$j" ] && continue
            wait_for 10 "n$i lists n$j" sees "$i" "n$j@${addr[j]}:2001"
        done
        sees_count "$i" 2 || fail "n$i lists more than the two others: $(last_nearby "$i")"
    done
    say "three nodes see each other by their announcements"
    grep -q "DNS-SD is not available" "$(out 3)" || fail "n3 did not say DNS-SD is missing"
    [ "$(grep -c 'DNS-SD is not available' "$(out 3)")" = 1 ] || fail "n3 said it more than once"
    send 1 "connect ${addr[2]}"
    wait_for 10 "n1 marks n2 connected" sees 1 "n2@${addr[2]}:2001+"
    say "a connection shows in the list"
    # Well past three periods: every node still hears the others.
    sleep 5
    for i in 1 2 3; do sees_count "$i" 2 || fail "n$i stopped hearing the others: $(last_nearby "$i")"; done
    kill -9 "${pid[3]}"
    for i in 1 2; do wait_for 6 "n$i drops n3, which is gone" sees_count "$i" 1; done
    sees 1 "n2@${addr[2]}:2001+" || fail "n1 lost n2: $(last_nearby 1)"
    say "the others go on hearing each other, and drop a node that left within three periods"
}

# --- dnssd ---------------------------------------------------------------------------------
host_with_avahi() {
    cat >"$work/avahi-host.sh" <<'HOST'
# Inside the host's own network and mount namespaces: a private /run, a system bus and an
# avahi-daemon of its own, then the runner with the rest of the arguments.
dir=$1 i=$2
shift 2
mkdir -p "$dir/bus"
mount -t tmpfs qbrun /run
mkdir -p /run/avahi-daemon
sed -e "s|<listen>.*</listen>|<listen>unix:path=$dir/bus/system_bus_socket</listen>|" \
    -e '/<pidfile>/d' -e '/<user>/d' \
    -e 's|<includedir>system.d</includedir>|<includedir>/usr/share/dbus-1/system.d</includedir>|' \
    /usr/share/dbus-1/system.conf >"$dir/system.conf"
dbus-daemon --config-file="$dir/system.conf" --nofork --nopidfile &
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus/system_bus_socket"
for _ in $(seq 1 50); do [ -S "$dir/bus/system_bus_socket" ] && break; sleep 0.1; done
iface=$(ip -o link show | awk -F': ' '$2 != "lo" {print $2}' | cut -d@ -f1 | head -1)
sed -e 's/^#\{0,1\}use-ipv6=.*/use-ipv6=no/' -e "s/^#\{0,1\}allow-interfaces=.*/allow-interfaces=$iface/" \
    -e "s/^#\{0,1\}host-name=.*/host-name=qbhost$i/" /etc/avahi/avahi-daemon.conf >"$dir/avahi-daemon.conf"
avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot >"$dir/avahi.log" 2>&1 &
for _ in $(seq 1 50); do [ -S /run/avahi-daemon/socket ] && break; sleep 0.1; done
exec "$@"
HOST
    echo "$work/avahi-host.sh"
}

phase_dnssd() {
    make_hosts 3
    HOST_SCRIPT=$(host_with_avahi)
    for i in 1 2 3; do
        mkdir -p "$work/h$i"
        # Every announcement and query is dropped, both ways.
        ip netns exec "${ns[i]}" nft -f - <<NFT
table inet qbnearby {
    chain in { type filter hook input priority 0; udp dport 2001 drop; }
    chain out { type filter hook output priority 0; udp dport 2001 drop; }
}
NFT
        HOST_SCRIPT=$HOST_SCRIPT start_node "$i" --discovery --dns-sd
    done
    for i in 1 2 3; do
        for j in 1 2 3; do
            [ "$i" = "$j" ] && continue
            wait_for 20 "n$i lists n$j through DNS-SD" sees "$i" "n$j@${addr[j]}:2001"
        done
    done
    say "three nodes see each other by DNS-SD alone"
    grep -q "DNS-SD is not available" "$work"/n*.out && fail "a node with its daemon said DNS-SD is missing"
    # The announcements let through: each node is heard both ways and still listed once.
    # A second address on each host is a change of the network: the node queries and
    # announces at once.
    for i in 1 2 3; do
        ip netns exec "${ns[i]}" nft delete table inet qbnearby
        ip -n "${ns[i]}" addr add "$net.$((100 + i))/32" dev "${pre}p$i"
    done
    both() {
        send "$1" "status both$2"
        wait_for 5 "n$1 answers" grep -q "status tag=both$2 " "$(out "$1")"
        grep "status tag=both$2 " "$(out "$1")" | grep -q " both=2 "
    }
    for i in 1 2 3; do
        tries=0
        until both "$i" "$tries"; do
            tries=$((tries + 1))
            [ "$tries" -lt 20 ] || fail "n$i does not hear the others both ways"
            sleep 0.5
        done
        sees_count "$i" 2 || fail "n$i lists a node twice: $(last_nearby "$i")"
    done
    say "heard both ways, each node is listed once"
    return 0
}

# --- flood ---------------------------------------------------------------------------------
phase_flood() {
    make_hosts 3
    for i in 1 2; do start_node "$i" --discovery --nearby-period-ms 1000; done
    wait_for 10 "n1 lists n2" sees 1 "n2@${addr[2]}:2001"
    ip netns exec "${ns[3]}" python3 "$(dirname "$0")/nearbyflood.py" "${addr[1]}" 2001 \
        --garbage 20000 --ids 100000 >"$work/flood.out" || fail "the flood did not run"
    say "flood: $(cat "$work/flood.out")"
    # The node answers at once, and its table holds no more than its bound.
    send 1 "status after-flood"
    wait_for 10 "n1 answers after the flood" grep -q "status tag=after-flood" "$(out 1)"
    table=$(grep "status tag=after-flood" "$(out 1)" | sed 's/.* table=\([0-9]*\).*/\1/')
    [ "$table" -le 256 ] || fail "n1's table holds $table nodes"
    # Three periods on, n1 still hears n2: its reading did not stop at the flood.
    sleep 4
    sees 1 "n2@${addr[2]}:2001" || fail "n1 no longer hears n2 after the flood: $(last_nearby 1)"
    send 2 "connect ${addr[1]}"
    wait_for 10 "n2 connects to n1 after the flood" sees 2 "n1@${addr[1]}:2001+"
    say "after the flood n1 answers, holds $table nodes, and takes a connection"
}

# Every node still running is told to quit, so that it ends as the program does (a sanitizer
# build checks for leaks then); what a sanitizer reported fails the run.
quit_all() {
    local i
    for i in $(seq 1 "$hosts"); do
        [ -n "${pid[i]:-}" ] && kill -0 "${pid[i]}" 2>/dev/null && send "$i" "quit"
    done
    for _ in $(seq 1 50); do
        local running=0
        for i in $(seq 1 "$hosts"); do [ -n "${pid[i]:-}" ] && kill -0 "${pid[i]}" 2>/dev/null && running=1; done
        [ "$running" = 0 ] && break
        sleep 0.1
    done
    if grep -lE "ERROR: [A-Za-z]+Sanitizer|runtime error" "$work"/n*.err 2>/dev/null; then
        fail "a sanitizer reported an error (above)"
    fi
}

run_phase() {
    say "phase $1"
    "phase_$1"
    quit_all
    cleanup
    trap cleanup EXIT
    hosts=0
    pid=(); fd=()
    work=$(mktemp -d /tmp/qb-nearby.XXXXXX)
}

case $phase in
    all) run_phase announce; run_phase flood
         command -v avahi-daemon >/dev/null && run_phase dnssd ;;
    announce|dnssd|flood) run_phase "$phase" ;;
    *) echo "unknown phase $phase" >&2; exit 2 ;;
esac
say "passed"
