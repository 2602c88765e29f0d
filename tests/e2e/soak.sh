#!/usr/bin/env bash
# One node under a steady load: 200 peers connected to it at once (qb_swarm processes, each
# holding many client nodes on loopback addresses of their own), 50 of them downloading a file
# of 1 MB from it again and again, every peer saying a chat line a second and the node itself
# one a second to all of them. Every 5 s the node reports its resident memory and its event
# loop's lateness (a 10 ms timer in the node's process: how late it fires, p50/p99/max).
#
# Checks that every peer stays connected, that every copy downloaded is byte for byte the file,
# that the node holds nothing once the peers have gone and that it ends cleanly (under the
# sanitizers: without a leak). The memory and lateness figures are printed, not judged; so are
# the message boxes and stalls that messages cut apart or run together cause (see
# docs/reliability.md). With root the run has a
# network namespace of its own, so it never meets another program's port; without, it uses a
# loopback block and a port of its own.
#
# Usage: soak.sh --runner PATH --swarm PATH [--seconds S] [--peers N] [--downloaders D]
#                [--procs P] [--heaptrack] [--keep]
#   --heaptrack runs the node under heaptrack and prints what it still held at the end.
set -euo pipefail

runner=""
swarm=""
seconds=300
peers=200
downloaders=50
procs=4
connect_ms=100
heap=0
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --runner) runner=$(realpath "$2"); shift 2 ;;
        --swarm) swarm=$(realpath "$2"); shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --peers) peers=$2; shift 2 ;;
        --downloaders) downloaders=$2; shift 2 ;;
        --procs) procs=$2; shift 2 ;;
        --connect-ms) connect_ms=$2; shift 2 ;;
        --heaptrack) heap=1; shift ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
[ -x "$runner" ] && [ -x "$swarm" ] || { echo "--runner and --swarm take the built programs" >&2; exit 2; }
if [ "$heap" = 1 ] && ! command -v heaptrack >/dev/null; then echo "heaptrack is not installed" >&2; exit 2; fi

id=$(( ($$ * 7 + RANDOM) % 100000 ))
work=$(mktemp -d /tmp/qb-soak.XXXXXX)
netns=""
in_ns=()
if [ "$(id -u)" = 0 ] && ip netns add "qs${id}" 2>/dev/null; then
    netns="qs${id}"
    ip -n "$netns" link set lo up
    in_ns=(ip netns exec "$netns")
    block=127.0
    port=2001
else
    # Another program on this machine never uses this block; the port is ours as well.
    block="127.$(( 100 + id % 100 ))"
    port=$(( 30000 + id % 20000 ))
fi
hub_ip="$block.0.1"
hub_pid=""
swarm_pids=()
start_s=$(date +%s.%N)

cleanup() {
    set +e
    for p in "${swarm_pids[@]}" $hub_pid; do kill -9 "$p" 2>/dev/null; done
    [ -n "$netns" ] && for p in $(ip netns pids "$netns" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    { wait; } 2>/dev/null
    [ -n "$netns" ] && ip netns del "$netns" 2>/dev/null
    if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

elapsed() { printf '%.1f' "$(echo "$(date +%s.%N) - $start_s" | bc)"; }
say() { echo "[soak $(elapsed)s] $*"; }
fail() {
    echo "FAILED: $*" >&2
    tail -5 "$work/hub.err" "$work"/swarm*.out >&2 2>/dev/null
    exit 1
}
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }

# The file: every byte value, then random bytes.
mkdir -p "$work/hub/share"
{
    printf "$(printf '\\%03o' $(seq 0 255))"
    head -c 1048320 /dev/urandom
} >"$work/hub/share/soak.bin"

mkfifo "$work/hub.in"
hub_cmd=("$runner" --name hub --dir "$work/hub" --bind "$hub_ip" --port "$port" --no-lines --probe-ms 10)
[ "$heap" = 1 ] && hub_cmd=(heaptrack -o "$work/heaptrack" "${hub_cmd[@]}")
(cd "$work" && exec "${in_ns[@]}" "${hub_cmd[@]}" <"$work/hub.in" >"$work/hub.out" 2>"$work/hub.err") &
hub_pid=$!
exec {hub_fd}>"$work/hub.in"
for _ in $(seq 1 100); do grep -q '^ready ' "$work/hub.out" && break; sleep 0.1; done
grep -q "^ready name=hub ip=$hub_ip port=$port listening=1" "$work/hub.out" || fail "the node does not listen: $(cat "$work/hub.out")"

# The node answers between two events of its own. Under the sanitizers, busy with 200 peers
# that have just joined or all left at once, it has taken more than 10 s.
answer_s=60
hub_status() {
    local tag="t$(date +%s%N)" line=""
    echo "status $tag" >&"$hub_fd"
    for _ in $(seq 1 $(( answer_s * 20 ))); do
        line=$(grep -m1 "^status tag=$tag " "$work/hub.out" || true)
        [ -n "$line" ] && break
        sleep 0.05
    done
    [ -n "$line" ] || fail "the node does not answer status within $answer_s s"
    echo "$line"
}

per=$(( (peers + procs - 1) / procs ))
left=$peers
dl_left=$downloaders
# Each swarm gets ready in its own time, under the sanitizers seconds apart; its own clock would
# end its load that much earlier than the others'. The load ends for all at once, by a "quit"
# after the run's last check; the swarm's own limit only ends one that never hears it.
swarm_fds=()
for p in $(seq 1 "$procs"); do
    count=$(( left < per ? left : per ))
    [ "$count" -gt 0 ] || break
    dl=$(( (dl_left + procs - p) / (procs - p + 1) ))
    mkfifo "$work/swarm$p.in"
    (cd "$work" && exec "${in_ns[@]}" "$swarm" --hub "$hub_ip" --port "$port" --first "$block.$p.1" \
        --count "$count" --index-base $(( (p - 1) * per + 1 )) --dir "$work/clients" \
        --seconds $(( seconds + 300 )) --downloaders "$dl" --file soak.bin \
        --source "$work/hub/share/soak.bin" --connect-ms "$connect_ms" \
        <"$work/swarm$p.in" >"$work/swarm$p.out" 2>"$work/swarm$p.err") &
    swarm_pids+=($!)
    exec {fd}>"$work/swarm$p.in"
    swarm_fds+=("$fd")
    left=$(( left - count ))
    dl_left=$(( dl_left - dl ))
done
say "node $hub_ip:$port${netns:+ in namespace $netns}; ${#swarm_pids[@]} swarm processes with $peers peers, $downloaders downloading"

for _ in $(seq 1 1200); do
    [ "$(cat "$work"/swarm*.out | grep -c '^swarm ready')" = "${#swarm_pids[@]}" ] && break
    sleep 0.1
done
ready_lines=$(grep -h '^swarm ready' "$work"/swarm*.out || true)
[ "$(grep -c . <<<"$ready_lines")" = "${#swarm_pids[@]}" ] || fail "the swarms did not get ready"
ramp_ms=$(sed -n 's/.* ms=\([0-9]*\).*/\1/p' <<<"$ready_lines" | sort -n | tail -1)
together=$(sed -n 's/.*connected=\([0-9]*\) of.*/\1/p' <<<"$ready_lines" | paste -sd+ | bc)
echo "probe-reset" >&"$hub_fd"
first=$(hub_status)
[ "$(field "$first" connected)" = "$peers" ] || fail "the node holds $(field "$first" connected) of $peers connections"
say "$peers peers connected in ${ramp_ms} ms, $together of them know the node by name; rss $(field "$first" rss_kb) KiB"

samples="$work/samples.txt"
t0=$(date +%s)
n=0
while :; do
    now=$(date +%s)
    [ $(( now - t0 )) -ge "$seconds" ] && break
    echo "say the node says line $((++n))" >&"$hub_fd"
    if [ $(( (now - t0) % 5 )) = 0 ]; then
        line=$(hub_status)
        echo "$(( now - t0 )) $(field "$line" rss_kb) $(field "$line" transcript_bytes) $(field "$line" connected) $(field "$line" files) $(field "$line" lat_p50_us) $(field "$line" lat_p99_us) $(field "$line" lat_max_us)" >>"$samples"
        [ "$(field "$line" connected)" = "$peers" ] || fail "the node holds $(field "$line" connected) of $peers connections: $line"
    fi
    sleep 1
done
last=$(hub_status)

# The peers leave all at once: the node tells each of them who is left, every time.
for fd in "${swarm_fds[@]}"; do { echo "quit" >&"$fd"; } 2>/dev/null || true; done
for p in "${swarm_pids[@]}"; do
    rc=0
    wait "$p" || rc=$?
    [ "$rc" = 0 ] || fail "a swarm process ended with status $rc"
done
swarm_pids=()
done_lines=$(grep -h '^swarm done' "$work"/swarm*.out || true)
[ "$(grep -c . <<<"$done_lines")" -ge 1 ] || fail "no swarm summary"
sum() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$done_lines" | paste -sd+ | bc; }
downloads=$(sum downloads); bad=$(sum bad); boxes=$(sum boxes); lost=$(sum hub_lost)
sent=$(sum lines_sent); heard=$(sum lines_heard); refused=$(sum refused); stalled=$(sum stalled)
merged=$(sum merged)
grep -h '^swarm box\|^swarm error\|^swarm bad' "$work"/swarm*.out | head -5 || true
[ "$bad" = 0 ] || fail "$bad downloaded copies differ from the file"
[ "$downloads" -gt 0 ] || fail "no download finished"
[ "$lost" = 0 ] || fail "peers lost the node $lost times"
# Two hundred closes, each answered with a contact list to everyone left, take the node a while.
for _ in $(seq 1 60); do
    after=$(hub_status)
    [ "$(field "$after" connected)" = 0 ] && break
    sleep 0.5
done
[ "$(field "$after" connected)" = 0 ] || fail "connections left 30 s after the peers went: $after"
[ "$(field "$after" files)" = 0 ] && [ "$(field "$after" numbers)" = 0 ] ||
    fail "files or numbers left after the peers went: $after"

echo "quit" >&"$hub_fd"
rc=0
wait "$hub_pid" || rc=$?
hub_pid=""
[ "$rc" = 0 ] || fail "the node ended with status $rc: $(tail -20 "$work/hub.err")"

echo "  t/s  rss/KiB  transcript/B  conns  files  lat p50/us  p99/us  max/us"
awk '{printf "%5d %8d %13d %6d %6d %11d %7d %7d\n", $1, $2, $3, $4, $5, $6, $7, $8}' "$samples"
rss0=$(field "$first" rss_kb); rss1=$(field "$last" rss_kb)
tb0=$(field "$first" transcript_bytes); tb1=$(field "$last" transcript_bytes)
# The transcript only grows, as the program keeps every line; the rest is what matters.
grow=$(( rss1 - rss0 )); tgrow=$(( (tb1 - tb0) / 1024 ))
if [ "$heap" = 1 ]; then
    report=$(ls "$work"/heaptrack*.zst "$work"/heaptrack*.gz 2>/dev/null | head -1)
    [ -n "$report" ] && heaptrack_print "$report" 2>/dev/null | grep -E 'leaked|peak heap|total memory' | head -5
fi
say "PASSED"
echo "FIGURES peers=$peers downloaders=$downloaders seconds=$seconds ramp_ms=$ramp_ms" \
    "downloads=$downloads bytes=$(( downloads * 1048576 )) bad=0 refused=$refused stalled=$stalled" \
    "merged=$merged peer_boxes=$boxes node_boxes=$(field "$last" boxes) identified=$together" \
    "chat_sent=$sent chat_heard=$heard" \
    "rss_start_kb=$rss0 rss_end_kb=$rss1 rss_growth_kb=$grow transcript_growth_kb=$tgrow" \
    "rss_after_all_left_kb=$(field "$after" rss_kb)" \
    "lat_n=$(field "$last" lat_n) lat_p50_us=$(field "$last" lat_p50_us)" \
    "lat_p99_us=$(field "$last" lat_p99_us) lat_max_us=$(field "$last" lat_max_us)"
