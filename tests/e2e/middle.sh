#!/usr/bin/env bash
# A man in the middle of a pinned pair, each on a host of its own (network namespaces on a
# bridge made for this run): Ann connects to the address where Bob is reached, through a
# program there that first relays every byte, so that Ann and Bob meet in TLS and pin each
# other's key; then that program is replaced by one that stands in the middle of the session
# with a key of its own to each side. Ann refuses it, says whose key she expected there, and
# nothing she says reaches Bob. Ends 77 (skipped) when not root or without namespaces.
#
# Usage: middle.sh --runner PATH --middle PATH [--keep]
set -euo pipefail

runner="" middle="" keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --runner) runner=$2; shift 2 ;;
        --middle) middle=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
[ -x "$runner" ] && [ -x "$middle" ] || { echo "--runner PATH --middle PATH" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then echo "SKIPPED: the middle test makes network namespaces and needs root"; exit 77; fi
command -v ip >/dev/null || { echo "SKIPPED: ip is missing"; exit 77; }

id=$(( ($$ * 7 + RANDOM) % 100000 ))
pre="qm$id"
bridge="${pre}br"
net="10.$(( 64 + id % 128 )).$(( id / 128 % 250 + 1 ))"
work=$(mktemp -d /tmp/qb-middle.XXXXXX)
declare -A pid fd
declare -a ns addr
declare -A host=([ann]=1 [bob]=2 [mid]=3)  # each one's host number

cleanup() {
    set +e
    for k in "${!pid[@]}"; do kill -9 "${pid[$k]}" 2>/dev/null; done
    for i in "${!ns[@]}"; do
        for p in $(ip netns pids "${ns[i]}" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    done
    { wait; } 2>/dev/null
    for i in "${!ns[@]}"; do
        ip netns del "${ns[i]}" 2>/dev/null
        ip link del "${pre}v$i" 2>/dev/null
    done
    ip link del "$bridge" 2>/dev/null
    if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAILED: $*" >&2
    for f in "$work"/*.out "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; tail -8 "$f" >&2; }; done
    exit 1
}
source "$(dirname "$0")/delaylink.sh"  # wait_for, bridge_hosts
has() { grep -q -- "$2" "$work/$1.out"; }

# Without bridges here the test is skipped; any other step that fails fails it.
ip link add "$bridge" type bridge && ip link del "$bridge" ||
    { echo "SKIPPED: no bridge can be made here"; exit 77; }
bridge_hosts 3 || fail "the hosts could not be made"
ann_ip=${addr[1]} bob_ip=${addr[2]} mid_ip=${addr[3]}

# start_node NAME IP: a runner with a key of its own, on its host.
start_node() {
    local f
    mkdir -p "$work/$1"
    mkfifo "$work/$1.in"
    (exec ip netns exec "${ns[host[$1]]}" "$runner" --name "$1" --dir "$work/$1" --bind "$2" --key \
        <"$work/$1.in" >"$work/$1.out" 2>"$work/$1.err") &
    pid[$1]=$!
    exec {f}>"$work/$1.in"
    fd[$1]=$f
    wait_for 20 "$1 listens" has "$1" "^ready .*listening=1"
}
send() { echo "$2" >&"${fd[$1]}"; }
# start_middle [--key-dir DIR]: the program at the address where Bob is reached.
start_middle() {
    (exec ip netns exec "${ns[host[mid]]}" "$middle" --listen "$mid_ip" --port 2001 --target "$bob_ip" \
        --target-port 2001 "$@" >"$work/mid.out" 2>"$work/mid.err") &
    pid[mid]=$!
    wait_for 20 "the middle listens" has mid "^ready"
}
stop_middle() {
    kill -9 "${pid[mid]}" 2>/dev/null
    wait "${pid[mid]}" 2>/dev/null || true
    unset "pid[mid]"
}

start_node bob "$bob_ip"
start_node ann "$ann_ip"

# Through the relay: Ann and Bob meet in TLS and pin each other.
start_middle
send ann "connect $mid_ip"
wait_for 30 "Ann's lane with Bob is encrypted" has ann "is encrypted (TLS 1.3)"
wait_for 10 "Bob's lane with Ann is encrypted" has bob "is encrypted (TLS 1.3)"
bob_id=$(sed -n 's/.* is encrypted (TLS 1.3)\. Node ID \([A-Z2-7-]*\), short code.*/\1/p' "$work/ann.out" | head -1)
[ -n "$bob_id" ] || fail "Ann's line names no node ID for Bob"
grep -q "$mid_ip:2001" "$work/ann/app/pins.cfg" || fail "Ann's pin of Bob holds no place"
send ann "say through the relay"
wait_for 10 "Bob shows Ann's line" has bob "ann: through the relay"
stop_middle
wait_for 20 "Ann sees Bob gone" has ann "bob Disconnected."

# In the middle: a key of its own to each side.
mkdir -p "$work/mallory"
start_middle --key-dir "$work/mallory"
send ann "connect $mid_ip"
wait_for 30 "Ann refuses the middle" has ann "Quinbarrow refused the connection"
has ann "node ID $bob_id, now presents another key" || fail "Ann's refusal names another node"
send ann "say never seen"
sleep 2
! has bob "never seen" || fail "a line of Ann's reached Bob through the middle"
[ "$(grep -c "The welcome message of ann" "$work/bob.out" || true)" -le 1 ] ||
    fail "Ann's welcome reached Bob through the middle"
echo "PASSED: the middle was refused on the pinned pair"
