#!/usr/bin/env bash
# Downloads between two whole nodes over a LAN link, beside the link's own limits, in one run.
# Two network namespaces per link, joined through a delaying link (tests/e2e/delaylink.sh),
# each running one qb_noderunner: the real node as the program runs it, files written to disk
# and renamed into their names. For each link (loopback, about 1 ms and about 10 ms of round
# trip) it measures
#   - a plain TCP stream (the link's limit) and the plain wire's lock-step exchange of
#     4064-byte chunks (the plain wire's limit), by qb_linkprobe;
#   - a plain-wire download (both nodes --no-lane): one file, and small files;
#   - lane downloads: one large file, the small files asked for as a user picks them (up to
#     32 asked at once), and 8 parts of the large file at once on one connection;
#   - chat lines sent by the sender during the large lane download: how late they arrive;
#   - the lane downloads in several rounds, each right after a plain TCP stream of the same
#     number of bytes on the same link, so that each is set against the link as it was then
#     (an emulated link's rate moves from minute to minute): the median of each, with the
#     lowest and the highest, and the median of the rounds' ratios to their streams;
#   - on loopback, the disk's own rate for the same files (write, fdatasync, rename), in each
#     round before the lane download it is set against.
# Every download is compared byte for byte with its source. Prints one table (MB = 10^6 bytes).
# Run by hand as root; not part of the tests. Needs ip, vde_switch and wirefilter
# (scripts/install-deps.sh) and a build with the tests on (qb_noderunner, qb_linkprobe).
#
# Usage: bench/lan/lan.sh [--build DIR] [--big-mb N] [--small N] [--links "lo 1 10"]
#                         [--rounds N] [--cc NAME] [--keep]
#        (defaults: build/test, 1000 MB, 1000 files of 100 KB, all three links, 3 rounds, the
#        system's congestion control; --cc sets another inside the run's namespaces only)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/test
big_mb=1000
small_count=1000
links="lo 1 10"
rounds=3
cc=
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --big-mb) big_mb=$2; shift 2 ;;
        --small) small_count=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --cc) cc=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
source bench/lan/nodes.sh
need_build "$build" scripts/install-deps.sh join

small_bytes=100000
big_bytes=$((big_mb * 1000000))
part_bytes=$((big_bytes / 8))
work=$(mktemp -d /tmp/qb-lan.XXXXXX)
hosts_init ql
trap hosts_cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

# disk A_NS FOLDER COUNT BYTES: the disk's own MB/s for COUNT files of BYTES, one after another.
disk() {
    local ms
    ms=$(ip netns exec "$1" "$probe" disk "$2" "$3" "$4" | sed 's/.* ms=//')
    rate $(($3 * $4)) "$ms"
}
# on_disk KEY LINK MB/S DISK_MB/S: on loopback, a round's lane figure against the disk's rate.
on_disk() {
    add "$2" "$1_disk" "$4"
    add "$2" "$1_disk_ratio" "$(ratio "$3" "$4")"
}
# lane KEY STREAM_KEY LINK MB/S STREAM_MB/S: one round's lane figure and its ratio to its stream.
lane() {
    add "$3" "$1" "$4"
    add "$3" "$2" "$5"
    add "$3" "$1_ratio" "$(ratio "$4" "$5")"
}

# --- One link --------------------------------------------------------------------------------

# measure LINK A_NS A_IP B_NS B_IP PLAIN_BYTES PLAIN_SMALL: A downloads from B.
measure() {
    local link=$1 ans=$2 aip=$3 bns=$4 bip=$5 plain_bytes=$6 plain_small=$7 ms smalls=()
    local i p
    for i in $(seq -w 1 "$small_count"); do smalls+=("s$i.bin"); done

    ip netns exec "$bns" "$probe" serve "$bip" 2002 &
    probe_pids+=($!)
    sleep 0.3
    ms=$(ip netns exec "$ans" "$probe" stream "$bip" 2002 "$big_bytes" | sed 's/.* ms=//')
    note "$link" stream "$(rate "$big_bytes" "$ms")"
    ms=$(ip netns exec "$ans" "$probe" lockstep "$bip" 2002 "$plain_bytes" | sed 's/.* ms=//')
    note "$link" lockstep "$(rate "$plain_bytes" "$ms")"
    # One chunk per round trip: the link's round trip, as the exchange meets it.
    note "$link" rtt "$(echo "scale=2; $ms / (($plain_bytes + 4063) / 4064)" | bc) ms"

    # The plain wire: a file of the lock-step's size, and a few small files.
    head -c "$plain_bytes" "$work/files/big.bin" >"$work/files/plain.bin"
    start_node "b$link" "$bns" "$bip" --no-lane
    start_node "a$link" "$ans" "$aip" --no-lane
    ln "$work/files/plain.bin" "$work/b$link/share/"
    send "b$link" refresh
    send "a$link" "connect $bip"
    wait_for 20 "a$link knows b$link" knows "a$link" "b$link"
    ms=$(fetch "a$link" "$bip" 1 plain.bin)
    check "a$link" plain.bin
    note "$link" plain_big "$(rate "$plain_bytes" "$ms")"
    ms=$(fetch "a$link" "$bip" 32 "${smalls[@]:0:$plain_small}")
    check "a$link" "${smalls[@]:0:$plain_small}"
    note "$link" plain_small "$(rate $((plain_small * small_bytes)) "$ms")"
    stop_node "a$link"
    stop_node "b$link"

    start_node "b$link" "$bns" "$bip"
    start_node "a$link" "$ans" "$aip"
    send "a$link" "connect $bip"
    wait_for 20 "a$link knows b$link" knows "a$link" "b$link"
    local r s d parts=()
    for p in "$work/files"/part-*.bin; do parts+=("$(basename "$p")"); done
    for r in $(seq 1 "$rounds"); do
        say "$link round $r of $rounds"
        # On loopback the disk, not the link, is the lower limit: it is measured in each round too.
        if [ "$link" = lo ]; then d=$(disk "$ans" "$work/a$link/down" 1 "$big_bytes"); fi
        s=$(stream "$ans" "$bip" "$big_bytes")
        # The sender says a line every quarter second while the large file streams, and its
        # socket's state and the receiver's (window, bytes in flight, unsent and unread, round
        # trip) are noted beside it in ss-LINK-R.txt.
        rm -f "$work/chatting"
        (
            k=0
            while [ ! -e "$work/chatting" ]; do
                k=$((k + 1))
                send "b$link" "say probe-$r-$k"
                { ip netns exec "$bns" ss -tinH state established "( sport = :2001 )"
                  ip netns exec "$ans" ss -tinH state established "( dport = :2001 )"; } \
                    >>"$work/ss-$link-$r.txt" 2>/dev/null || true
                sleep 0.25
            done
        ) &
        local chatter=$!
        ms=$(fetch "a$link" "$bip" 1 big.bin)
        touch "$work/chatting"
        wait "$chatter" || true
        check "a$link" big.bin
        lane lane_big stream_big "$link" "$(rate "$big_bytes" "$ms")" "$s"
        if [ "$link" = lo ]; then on_disk lane_big "$link" "$(rate "$big_bytes" "$ms")" "$d"; fi
        chat_late "$link" "$r" >"$work/chat-$link-$r.txt"
        say "$link chat round $r: $(wc -l <"$work/chat-$link-$r.txt") lines"
        add "$link" chat_median "$(median <"$work/chat-$link-$r.txt")"
        add "$link" chat_most "$(sort -n "$work/chat-$link-$r.txt" | tail -1)"
        if [ "$link" = lo ]; then d=$(disk "$ans" "$work/a$link/down" "$small_count" "$small_bytes"); fi
        s=$(stream "$ans" "$bip" $((small_count * small_bytes)))
        ms=$(fetch "a$link" "$bip" 32 "${smalls[@]}")
        check "a$link" "${smalls[@]}"
        lane lane_small stream_small "$link" "$(rate $((small_count * small_bytes)) "$ms")" "$s"
        if [ "$link" = lo ]; then on_disk lane_small "$link" "$(rate $((small_count * small_bytes)) "$ms")" "$d"; fi
        s=$(stream "$ans" "$bip" "$big_bytes")
        ms=$(fetch "a$link" "$bip" 8 "${parts[@]}")
        check "a$link" "${parts[@]}"
        lane lane_eight stream_eight "$link" "$(rate "$big_bytes" "$ms")" "$s"
    done
    stop_node "a$link"
    stop_node "b$link"

    { kill -9 "${probe_pids[-1]}" && wait "${probe_pids[-1]}"; } 2>/dev/null || true
}

# How late each of the sender's chat lines of round R's large download arrived, in ms, one a line:
# from the sender's "Me: probe-R-K" to the receiver's "bLINK: probe-R-K".
chat_late() {
    local link=$1 r=$2
    join <(sed -n "s/^line Me: \(probe-$r-[0-9]*\) t_us=\([0-9]*\)$/\1 \2/p" "$work/b$link.out" | sort) \
         <(sed -n "s/^line b$link: \(probe-$r-[0-9]*\) t_us=\([0-9]*\)$/\1 \2/p" "$work/a$link.out" | sort) |
        awk '{ printf "%.1f\n", ($3 - $2) / 1000 }'
}

say "work folder $work; making $big_mb MB and $small_count files of $small_bytes bytes"
make_files
make_hosts
if [ -n "$cc" ]; then
    for n in "${ns[@]}"; do ip netns exec "$n" sysctl -qw net.ipv4.tcp_congestion_control="$cc"; done
fi
say "congestion control: $(ip netns exec "${ns[1]}" sysctl -n net.ipv4.tcp_congestion_control)"
for link in $links; do
    case $link in
        lo) measure lo $(link_hosts lo) 64000000 200 ;;
        1) measure 1 $(link_hosts 1) 16000000 100 ;;
        10) measure 10 $(link_hosts 10) 2000000 20 ;;
        *) fail "no link $link (lo, 1 or 10)" ;;
    esac
done

echo
echo "MB/s; the lane rows: the median of $rounds rounds (the lowest to the highest)"
echo
echo "| MB/s | $(for l in $links; do printf '%s | ' "$([ "$l" = lo ] && echo loopback || echo "$l ms link (${result[$l,rtt]})")"; done)"
echo "|---|$(for _ in $links; do printf -- '---|'; done)"
row() {
    printf '| %s |' "$1"
    for l in $links; do printf ' %s |' "${result[$l,$2]:--}"; done
    echo
}
row "plain TCP stream, $big_mb MB" stream
row "lock-step exchange" lockstep
row "plain-wire download, one file" plain_big
row "plain-wire download, small files (32 asked at once)" plain_small
rows() {
    printf '| %s |' "$1"
    for l in $links; do printf ' %s |' "$(spread "$l" "$2")"; done
    echo
}
rows "lane download, $big_mb MB" lane_big
rows "  its round's plain TCP stream" stream_big
rows "  lane / stream" lane_big_ratio
rows "  its round's disk: write, fdatasync, rename (loopback)" lane_big_disk
rows "  lane / disk" lane_big_disk_ratio
rows "lane download, $small_count files of 100 KB (32 asked at once)" lane_small
rows "  its round's plain TCP stream of the same bytes" stream_small
rows "  lane / stream" lane_small_ratio
rows "  its round's disk: the same files (loopback)" lane_small_disk
rows "  lane / disk" lane_small_disk_ratio
rows "lane download, 8 parts at once" lane_eight
rows "  its round's plain TCP stream" stream_eight
rows "  lane / stream" lane_eight_ratio
rows "chat line during the large lane download: median, ms" chat_median
rows "  the latest line, ms" chat_most
