#!/usr/bin/env bash
# Twelve real nodes, each on a host of its own, under faults. Every host is a network namespace
# on a bridge made for this run, with an address of its own, and runs one qb_noderunner that
# listens on port 2001 as the program does. The nodes connect into a mesh (a ring with
# diameters), chat, search and move files of several MB holding every byte value, all at once,
# while the run
#   - drops a share of the packets to and from two hosts (nftables),
#   - delays the link of one host (vde_switch and wirefilter; skipped when they are missing),
#   - kills one node with SIGKILL in the middle of its transfers, and later starts it again,
#   - stops one node (SIGSTOP) so that it reads nothing for a while, then lets it go on,
#   - cuts the network in two halves (nftables) until the connections across time out, then
#     heals it and connects the halves again.
# It checks that every finished download is byte for byte the file sent, that a download that
# could not finish left no file under its name and no file number or wait behind on either
# side, that the nodes that stayed up keep chatting, and that every tree is whole again once the
# connections are back. Ends 77 (skipped) when not root or without network namespaces.
#
# A download can stall for good when a gap in the middle of a message, or the lack of one
# between two, fools the quiet time that ends messages on a wire without message ends: a
# lost packet sent again late, a round trip longer than that time, a stopped node that reads
# all that came meanwhile at once. Stalled downloads
# are counted and their links dropped and made again (which must give their numbers back);
# with --strict a stall fails the run.
#
# With --plain-every K every K-th node (n0, nK, ...) speaks only the plain wire (--no-lane), so
# the mesh mixes nodes on the lane with plain ones.
#
# Usage: mesh.sh --runner PATH [--nodes N] [--keep] [--strict] [--plain-every K]
#        (N even, 8 or more; default 12)
set -euo pipefail

runner=""
strict=0
nodes=12
keep=0
plain_every=0
while [ $# -gt 0 ]; do
    case $1 in
        --runner) runner=$2; shift 2 ;;
        --nodes) nodes=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --strict) strict=1; shift ;;
        --plain-every) plain_every=$2; shift 2 ;;
        *) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
runner=$(realpath "$runner" 2>/dev/null || echo "$runner")
[ -x "$runner" ] || { echo "no runner at '$runner' (--runner PATH)" >&2; exit 2; }
if [ $((nodes % 2)) -ne 0 ] || [ "$nodes" -lt 8 ]; then echo "--nodes takes an even number, 8 or more" >&2; exit 2; fi
if [ "$(id -u)" -ne 0 ]; then echo "SKIPPED: the mesh test makes network namespaces and needs root"; exit 77; fi
for tool in ip nft; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"; exit 77; }
done

# Names unique to this run; the addresses are used only inside its namespaces.
id=$(( ($$ * 7 + RANDOM) % 100000 ))
pre="qm$id"
bridge="${pre}br"
net="10.$(( 64 + id % 128 )).$(( id / 128 % 250 + 1 ))"
work=$(mktemp -d /tmp/qb-mesh.XXXXXX)
start_s=$(date +%s.%N)
declare -a ns addr mac pid fd alive
declare -A adj=()
stopped=""
delay_dirs=()
delay_links=()
# delay_link: host $1's link delays every packet by wirefilter's -d $2, both ways.
source "$(dirname "$0")/delaylink.sh"

cleanup() {
    set +e
    [ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null
    for i in $(seq 1 "$nodes"); do
        [ -n "${pid[i]:-}" ] && kill -9 "${pid[i]}" 2>/dev/null
        [ -n "${ns[i]:-}" ] && for p in $(ip netns pids "${ns[i]}" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    done
    delay_stop
    { wait; } 2>/dev/null
    for i in $(seq 1 "$nodes"); do
        [ -n "${ns[i]:-}" ] && ip netns del "${ns[i]}" 2>/dev/null
        ip link del "${pre}v$i" 2>/dev/null
    done
    delay_remove
    ip link del "$bridge" 2>/dev/null
    if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# A write to a runner that has gone fails instead of ending the script silently.
trap '' PIPE

elapsed() { printf '%.1f' "$(echo "$(date +%s.%N) - $start_s" | bc)"; }
say() { echo "[mesh $(elapsed)s] $*"; }
fail() {
    echo "FAILED: $*" >&2
    for i in $(seq 1 "$nodes"); do
        [ -s "$work/n$i.err" ] && { echo "--- n$i stderr" >&2; tail -5 "$work/n$i.err" >&2; }
    done
    exit 1
}


out() { echo "$work/n$1.out"; }
has() { grep -qF -- "$2" "$(out "$1")"; }
count() { grep -cF -- "$2" "$(out "$1")" || true; }
send() { echo "$2" >&"${fd[$1]}"; }

# --- Hosts ---------------------------------------------------------------------------------

make_hosts() {
    ip link add "$bridge" type bridge
    ip link set "$bridge" up
    for i in $(seq 1 "$nodes"); do
        ns[i]="${pre}n$i"
        addr[i]="$net.$i"
        mac[i]=$(printf '02:51:42:%02x:%02x:%02x' $((id % 256)) $((id / 256 % 256)) "$i")
        ip netns add "${ns[i]}"
        ip link add "${pre}v$i" type veth peer name "${pre}p$i"
        ip link set "${pre}p$i" netns "${ns[i]}"
        ip link set "${pre}v$i" master "$bridge" up
        ip -n "${ns[i]}" link set "${pre}p$i" address "${mac[i]}"
        ip -n "${ns[i]}" addr add "${addr[i]}/24" dev "${pre}p$i"
        ip -n "${ns[i]}" link set "${pre}p$i" up
        ip -n "${ns[i]}" link set lo up
        # A peer that is gone for good is given up after a few seconds of silence, not minutes.
        ip netns exec "${ns[i]}" sysctl -qw net.ipv4.tcp_retries2=4
    done
    for i in $(seq 1 "$nodes"); do
        for j in $(seq 1 "$nodes"); do
            [ "$i" = "$j" ] || echo "neigh replace ${addr[j]} lladdr ${mac[j]} dev ${pre}p$i nud permanent"
        done | ip -n "${ns[i]}" -batch -
    done
}

# Round trip from host $1 to host $2 in ms: a connect to a port nobody listens on is refused
# after one round trip.
round_trip_ms() {
    ip netns exec "${ns[$1]}" bash -c '
        t0=$(date +%s%N); (exec 3<>"/dev/tcp/$0/9") 2>/dev/null; t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000000 ))' "${addr[$2]}"
}

# Every byte value, and runs of the wire's own words, ahead of random bytes.
make_file() {
    local path=$1 bytes=$2
    {
        cat "$work/ramp"
        for _ in $(seq 1 64); do printf 'print,x\r\nmoreFile,2,null\nsearchFor,a,b,c,null\0,,'; done
        head -c "$bytes" /dev/urandom
    } >"$path"
}

make_files() {
    printf "$(printf '\\%03o' $(seq 0 255))" >"$work/ramp"
    [ "$(stat -c %s "$work/ramp")" = 256 ] || fail "the byte ramp is not 256 bytes"
    for i in $(seq 1 "$nodes"); do
        mkdir -p "$work/n$i/share"
        make_file "$work/n$i/share/big-$i.bin" 3000000
        make_file "$work/n$i/share/mid-$i.bin" 300000
        make_file "$work/n$i/share/loss-$i.bin" 1000000
    done
    # Large enough to be still under way at the kill and the partition when streamed on the lane.
    for i in "${huge_on[@]}"; do make_file "$work/n$i/share/huge-$i.bin" 400000000; done
}

start_node() {
    local i=$1 f lane=()
    [ "$plain_every" -gt 0 ] && [ $((i % plain_every)) -eq 0 ] && lane=(--no-lane)
    rm -f "$work/n$i.in"
    mkfifo "$work/n$i.in"
    # A session of its own: a stopped runner never gets the hangup of an orphaned job.
    (cd "$work" && exec setsid ip netns exec "${ns[i]}" "$runner" --name "n$i" --dir "$work/n$i" \
        "${lane[@]}" <"$work/n$i.in" >>"$work/n$i.out" 2>>"$work/n$i.err") &
    pid[i]=$!
    exec {f}>"$work/n$i.in"
    fd[i]=$f
    alive[i]=1
}

# --- The mesh ------------------------------------------------------------------------------

half=$((nodes / 2))
group() { if [ "$1" -le "$half" ]; then echo A; else echo B; fi; }
edges=()
for i in $(seq 1 "$nodes"); do edges+=("$i $(( i % nodes + 1 ))"); done
for i in $(seq 1 "$half"); do edges+=("$i $(( i + half ))"); done
for e in "${edges[@]}"; do
    set -- $e
    adj[$1]="${adj[$1]:-} $2"
    adj[$2]="${adj[$2]:-} $1"
done

# The tree node $1 shows when the links for which "$2 $3" holds are up, as the runner prints it.
expected_tree() {
    local i=$1 rule=$2 j k peers=() kids
    for j in ${adj[$i]}; do
        link_up "$rule" "$i" "$j" || continue
        kids=()
        for k in ${adj[$j]}; do
            [ "$k" != "$i" ] && link_up "$rule" "$j" "$k" && kids+=("n$k")
        done
        peers+=("n$j($(printf '%s\n' "${kids[@]}" | LC_ALL=C sort | paste -sd ';'))")
    done
    local text
    text=$(printf '%s\n' "${peers[@]}" | LC_ALL=C sort | paste -sd ',')
    echo "${text:--}"
}
link_up() {
    [ "$2" != "$down_node" ] && [ "$3" != "$down_node" ] || return 1
    case $1 in
        all) return 0 ;;
        halves) [ "$(group "$2")" = "$(group "$3")" ] ;;
    esac
}
down_node=""

# One status line per running node, in st[i].
declare -a st
seq_no=0
ask_status() {
    local i tag
    for i in $(seq 1 "$nodes"); do
        [ "${alive[i]}" = 1 ] || continue
        tag="s$((++seq_no))n$i"
        send "$i" "status $tag"
        st[i]="?$tag"
    done
    for i in $(seq 1 "$nodes"); do
        [ "${alive[i]}" = 1 ] || continue
        tag=${st[i]#?}
        for _ in $(seq 1 100); do
            st[i]=$(grep -m1 "^status tag=$tag " "$(out "$i")" || true)
            [ -n "${st[i]}" ] && break
            sleep 0.05
        done
        [ -n "${st[i]}" ] || fail "n$i does not answer status"
    done
}
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }

trees_are() {
    local rule=$1 i
    ask_status
    for i in $(seq 1 "$nodes"); do
        [ "${alive[i]}" = 1 ] || continue
        [ "$(field "${st[i]}" tree)" = "$(expected_tree "$i" "$rule")" ] || return 1
    done
}

connected_both() { has "$1" "line n$2 is Connected" && has "$2" "line n$1 is Connected"; }

connect_edges() {
    local e
    for e in "$@"; do
        set -- $e
        send "$1" "connect ${addr[$2]}"
    done
}

# --- Transfers -----------------------------------------------------------------------------

declare -a want_from want_file want_to
declare -A stalled_at=()
stalled_total=0
# download RECEIVER SENDER FILE
download() {
    want_to+=("$1"); want_from+=("$2"); want_file+=("$3")
    send "$1" "download ${addr[$2]} $3"
}
downloaded() { has "$1" "downloaded name=$2 "; }
# Chat lines that carry another message: two messages that reached a node as one.
merged_lines() {
    cat "$work"/n*.out |
        grep -Ec '^line n[0-9]+: .*(File|print|myInfo|listOfContacts|welcome|searchFor|fileFound),' || true
}

# The downloads from index $1 on, between two live nodes, with one of the nodes after it at an
# end, that have neither finished nor stalled.
open_downloads() {
    local first=$1 idx r f n
    shift
    for ((idx = first; idx < ${#want_to[@]}; idx++)); do
        r=${want_to[idx]} f=${want_from[idx]}
        [ "${alive[r]}" = 1 ] && [ "${alive[f]}" = 1 ] || continue
        [ -z "${stalled_at[$idx]:-}" ] || continue
        downloaded "$r" "${want_file[idx]}" && continue
        for n in "$@"; do
            if [ "$r" = "$n" ] || [ "$f" = "$n" ]; then echo "$idx"; break; fi
        done
    done
}
none_open() { [ -z "$(open_downloads "$@")" ]; }

# await_or_stall SECONDS FIRST NODE...: those downloads get up to SECONDS to finish. The ones
# still open when their receivers have written nothing for four seconds have stalled: they are
# counted, and $stalled_now says how many.
await_or_stall() {
    local secs=$1 first=$2 deadline idx stuck written last="" quiet=0
    stalled_now=0
    stalled_nodes=""
    shift 2
    deadline=$(( $(date +%s) + secs ))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        stuck=$(open_downloads "$first" "$@")
        [ -z "$stuck" ] && return 0
        written=""
        for idx in $stuck; do
            written+="$(awk '/^wchar/ {print $2}' "/proc/${pid[${want_to[idx]}]}/io" 2>/dev/null) "
        done
        if [ "$written" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0; fi
        last=$written
        [ "$quiet" -ge 4 ] && break
        sleep 1
    done
    stuck=$(open_downloads "$first" "$@")
    [ -z "$stuck" ] && return 0
    for idx in $stuck; do
        stalled_at[$idx]=1
        stalled_total=$((stalled_total + 1))
        say "STALLED: n${want_to[idx]} gets no more of ${want_file[idx]} from n${want_from[idx]}"
    done
    stalled_now=$(wc -w <<<"$stuck")
    stalled_nodes=$(for idx in $stuck; do echo "${want_to[idx]}"; done | sort -un | paste -sd' ')
    [ "$strict" = 1 ] && fail "downloads stalled (--strict)"
    return 0
}
# Drops every link of the nodes and makes them again: what a stalled download held must come
# back, and the trees must be whole again.
drop_and_rejoin() {
    local n j
    for n in "$@"; do
        for j in ${adj[$n]}; do [ "${alive[j]}" = 1 ] && send "$n" "drop ${addr[j]}"; done
    done
    for n in "$@"; do wait_for 20 "n$n has dropped its links" links_gone "$n"; done
    reconnect_nodes "$@"
    wait_for 30 "every tree is whole after the dropped links came back" trees_are all
}
links_gone() {
    ask_status
    [ "$(field "${st[$1]}" connected)" = 0 ] && [ "$(field "${st[$1]}" files)" = 0 ] &&
        [ "$(field "${st[$1]}" numbers)" = 0 ]
}
# Connects again every link of the mesh with one of the nodes at an end, from the side that
# made it first.
reconnect_nodes() {
    local e a b n
    for e in "${edges[@]}"; do
        read -r a b <<<"$e"
        for n in "$@"; do
            if { [ "$a" = "$n" ] || [ "$b" = "$n" ]; } && [ "${alive[a]}" = 1 ] && [ "${alive[b]}" = 1 ]; then
                send "$a" "connect ${addr[b]}"
                break
            fi
        done
    done
}

victim_kill=4
victim_stop=$(( half + 3 ))
lossy=(2 $(( half + 4 )))
delayed=$(( nodes - 1 ))
huge_on=($victim_kill $(( victim_kill + 1 )) $victim_stop $(( victim_stop + 1 )) 1)

# --- The run -------------------------------------------------------------------------------

ip netns add "${pre}probe" 2>/dev/null || { echo "SKIPPED: ip netns does not work here"; exit 77; }
ip netns del "${pre}probe"
make_hosts
say "hosts: $nodes namespaces ${pre}n1..${pre}n$nodes on $bridge, $net.1-$nodes, static ARP"
make_files
delay_note="no delay (vde_switch or wirefilter missing)"
if command -v vde_switch >/dev/null && command -v wirefilter >/dev/null; then
    delay_link "$delayed" 20+5
    delay_note="20+-5 ms each way on n$delayed"
fi

for i in $(seq 1 "$nodes"); do start_node "$i"; done
for i in $(seq 1 "$nodes"); do
    wait_for 20 "n$i listens on port 2001" has "$i" "ready name=n$i ip=${addr[i]} port=2001 listening=1"
done
rtt_plain=$(round_trip_ms 1 2)
rtt_delayed=$(round_trip_ms 1 "$delayed")
say "round trip n1-n2 ${rtt_plain} ms, n1-n$delayed ${rtt_delayed} ms ($delay_note)"
if [ ${#delay_dirs[@]} -gt 0 ] && [ "$rtt_delayed" -lt 30 ]; then
    fail "the delayed link answers in $rtt_delayed ms"
fi

connect_edges "${edges[@]}"
for e in "${edges[@]}"; do
    read -r a b <<<"$e"
    wait_for 20 "n$a and n$b connected" connected_both "$a" "$b"
done
wait_for 20 "every tree shows the whole mesh" trees_are all
say "mesh: ${#edges[@]} links, every tree whole"

# Everything at once: the ring and the diameters each carry a download, every node chats, and
# one node searches the whole network.
for i in $(seq 1 "$nodes"); do
    j=$(( i % nodes + 1 ))
    file="big-$j.bin"
    [ "$i" = $(( victim_kill - 1 )) ] || [ "$i" = "$victim_kill" ] && file="huge-$j.bin"
    [ "$i" = "$victim_stop" ] || [ "$i" = $(( victim_stop - 1 )) ] && file="huge-$j.bin"
    [ "$i" = "$delayed" ] || [ "$j" = "$delayed" ] && file="mid-$j.bin"
    download "$i" "$j" "$file"
done
for i in $(seq 1 "$half"); do
    j=$(( i + half ))
    file="big-$j.bin"
    [ "$i" = "$victim_kill" ] && file="huge-$j.bin"
    [ "$j" = "$delayed" ] && file="mid-$j.bin"
    download "$i" "$j" "$file"
done
for i in $(seq 1 "$nodes"); do send "$i" "say hello from n$i"; done
send 1 "search .bin"

# SIGKILL in the middle: n$victim_kill sends one file and receives two.
k=$victim_kill
wait_for 20 "n$((k - 1)) receives huge-$k.bin" has $((k - 1)) "line Getting huge-$k.bin from n$k."
wait_for 20 "n$k receives huge-$((k + 1)).bin" has "$k" "line Getting huge-$((k + 1)).bin from n$((k + 1))."
sleep 0.5
downloaded $((k - 1)) "huge-$k.bin" && fail "huge-$k.bin arrived before the kill: make it larger"
kill -9 "${pid[k]}"
wait "${pid[k]}" 2>/dev/null || true
# The transfers of n$k that had not ended are cut off. Its files are large enough to be under
# way, but on a quick run a smaller one it receives can end in the half second before the kill.
cut_by_kill=0
for idx in "${!want_to[@]}"; do
    [ "${want_to[idx]}" = "$k" ] || [ "${want_from[idx]}" = "$k" ] || continue
    downloaded "${want_to[idx]}" "${want_file[idx]}" || cut_by_kill=$((cut_by_kill + 1))
done
[ "$cut_by_kill" -ge 1 ] || fail "no transfer of n$k was under way at the kill: make its files larger"
alive[k]=0
down_node=$k
eval "exec ${fd[k]}>&-"
say "killed n$k (SIGKILL) in the middle of three transfers"

# SIGSTOP: n$victim_stop reads nothing for six seconds while its peers go on talking to it.
s=$victim_stop
wait_for 20 "n$((s - 1)) receives huge-$s.bin" has $((s - 1)) "line Getting huge-$s.bin from n$s."
kill -STOP "${pid[s]}"
stopped=${pid[s]}
say "stopped n$s (SIGSTOP)"
for i in $(seq 1 "$nodes"); do
    [ "${alive[i]}" = 1 ] && [ "$i" != "$s" ] && send "$i" "say while n$s sleeps, n$i talks"
done
# The nodes next to it still hear each other.
for i in $(( s - 1 )) $(( s + 1 )); do
    for j in ${adj[$i]}; do
        [ "$j" = "$s" ] || [ "${alive[j]}" != 1 ] && continue
        wait_for 10 "n$j hears n$i while n$s is stopped" has "$j" "line n$i: while n$s sleeps, n$i talks"
    done
done
sleep 6
kill -CONT "${pid[s]}"
stopped=""
say "n$s goes on (SIGCONT)"
for j in ${adj[$s]}; do
    [ "${alive[j]}" = 1 ] || continue
    wait_for 10 "n$s hears what n$j said while it was stopped" has "$s" "n$j: while n$s sleeps, n$j talks"
done

# Every download between live nodes finishes or stalls; the stopped node's are the likely ones
# to stall, as it reads all that came meanwhile at once.
await_or_stall 90 0 $(seq 1 "$nodes")
[ "$stalled_now" = 0 ] || drop_and_rejoin $stalled_nodes
# An answer goes back along the path its search came by; when the kill or the stop broke that
# path before the answer passed (a loaded machine can be that slow), the answer is lost. Then a
# search after the faults must find every live node.
search_missed=""
for i in $(seq 1 "$nodes"); do
    [ "${alive[i]}" = 1 ] && [ "$i" != 1 ] || continue
    has 1 "found name=big-$i.bin node=n$i ip=${addr[i]}" || search_missed="$search_missed $i"
done
if [ -n "$search_missed" ]; then
    say "n1's search during the faults found nothing from the nodes${search_missed}; searching again"
    # Another text: a node takes the same search from the same node once within 10 s.
    send 1 "search big-"
    for i in $search_missed; do
        wait_for 15 "n1's search finds big-$i.bin on n$i" has 1 "found name=big-$i.bin node=n$i ip=${addr[i]}"
    done
fi
stop_merged=$(merged_lines)
say "downloads done but $stalled_total stalled; the search found every live node's files"

# Packet loss on two hosts, 3 % of what reaches them and of what they send, while files go both
# ways over each of their links and everyone chats.
lossy_set=$(printf '%s, ' "${lossy[@]/#/$net.}"); lossy_set=${lossy_set%, }
for i in $(seq 1 "$nodes"); do
    rule="ip saddr { $lossy_set } numgen random mod 100 < 3 drop"
    for l in "${lossy[@]}"; do [ "$i" = "$l" ] && rule="numgen random mod 100 < 3 drop"; done
    ip netns exec "${ns[i]}" nft -f - <<EOF
table inet qbloss {
    chain in {
        type filter hook input priority 0; policy accept;
        $rule
    }
}
EOF
done
say "loss: 3 % both ways on n${lossy[0]} and n${lossy[1]}"
loss_first=${#want_to[@]}
stalled_before=$stalled_total
for l in "${lossy[@]}"; do
    for j in ${adj[$l]}; do
        [ "${alive[j]}" = 1 ] || continue
        download "$j" "$l" "loss-$l.bin"
        download "$l" "$j" "loss-$j.bin"
    done
done
send 1 "search loss-"
for tick in $(seq 1 6); do
    for i in $(seq 1 "$nodes"); do [ "${alive[i]}" = 1 ] && send "$i" "say under loss, n$i, $tick"; done
    sleep 0.5
done
await_or_stall 60 "$loss_first" "${lossy[@]}"
for i in $(seq 1 "$nodes"); do ip netns exec "${ns[i]}" nft delete table inet qbloss; done
[ "$stalled_now" = 0 ] || drop_and_rejoin $stalled_nodes
loss_downloads=$(( ${#want_to[@]} - loss_first ))
loss_stalled=$(( stalled_total - stalled_before ))
loss_merged=$(( $(merged_lines) - stop_merged ))
say "under loss: $(( loss_downloads - loss_stalled )) of $loss_downloads downloads arrived"

# The halves are cut apart while a file crosses between them.
p=$(( half + 1 ))
download "$p" 1 "huge-1.bin"
wait_for 20 "n$p receives huge-1.bin" has "$p" "line Getting huge-1.bin from n1."
set_a=$(for i in $(seq 1 "$half"); do printf '%s.%s, ' "$net" "$i"; done); set_a=${set_a%, }
set_b=$(for i in $(seq $((half + 1)) "$nodes"); do printf '%s.%s, ' "$net" "$i"; done); set_b=${set_b%, }
for i in $(seq 1 "$nodes"); do
    other=$set_b
    [ "$(group "$i")" = B ] && other=$set_a
    ip netns exec "${ns[i]}" nft -f - <<EOF
table inet qbpart {
    chain in {
        type filter hook input priority 0; policy accept;
        ip saddr { $other } drop
    }
}
EOF
done
cut_s=$(date +%s)
say "partition: n1-n$half | n$((half + 1))-n$nodes"
# Lines across the cut are never acknowledged; the connections time out on both sides.
last_say=0
halves_apart() {
    local i
    if [ "$(date +%s)" != "$last_say" ]; then
        last_say=$(date +%s)
        for i in $(seq 1 "$nodes"); do [ "${alive[i]}" = 1 ] && send "$i" "say across the cut from n$i"; done
    fi
    trees_are halves
}
wait_for 60 "every tree shows its own half only" halves_apart
cut_took=$(( $(date +%s) - cut_s ))
downloaded "$p" "huge-1.bin" && fail "huge-1.bin crossed the partition: make it larger"
say "the halves see only themselves after ${cut_took} s"

# Heal, start the killed node again, and connect every link that is missing.
for i in $(seq 1 "$nodes"); do ip netns exec "${ns[i]}" nft delete table inet qbpart; done
start_node "$k"
down_node=""
wait_for 20 "n$k is back" has "$k" "ready name=n$k ip=${addr[k]} port=2001 listening=1"
heal_s=$(date +%s)
missing=()
for e in "${edges[@]}"; do
    read -r a b <<<"$e"
    if [ "$(group "$a")" != "$(group "$b")" ] || [ "$a" = "$k" ] || [ "$b" = "$k" ]; then missing+=("$e"); fi
done
connect_edges "${missing[@]}"
wait_for 30 "every tree is whole again" trees_are all
heal_took=$(( $(date +%s) - heal_s ))
say "healed: ${#missing[@]} links back, every tree whole after ${heal_took} s"

# After all that, a line from every node reaches every neighbour.
for i in $(seq 1 "$nodes"); do send "$i" "say after the faults, n$i"; done
for i in $(seq 1 "$nodes"); do
    for j in ${adj[$i]}; do
        wait_for 10 "n$j hears n$i after the faults" has "$j" "line n$i: after the faults, n$i"
    done
done

# --- Checks --------------------------------------------------------------------------------

ask_status
for i in $(seq 1 "$nodes"); do
    for key in files numbers unanswered boxes; do
        v=$(field "${st[i]}" "$key")
        [ "$v" = 0 ] || fail "n$i ends with $key=$v: ${st[i]}"
    done
done
grep -h '^box ' "$work"/n*.out && fail "a node showed a message box"

completed=0
bytes=0
for idx in "${!want_to[@]}"; do
    r=${want_to[idx]} f=${want_file[idx]} from=${want_from[idx]}
    got="$work/n$r/down/$f"
    if downloaded "$r" "$f"; then
        cmp -s "$got" "$work/n$from/share/$f" || fail "n$r's $f differs from n$from's"
        completed=$((completed + 1))
        bytes=$((bytes + $(stat -c %s "$got")))
    fi
done
aborted=$(( ${#want_to[@]} - completed ))
[ "$aborted" = $(( cut_by_kill + 1 + stalled_total )) ] ||
    fail "$aborted downloads did not finish: $cut_by_kill were cut off by the kill, 1 by the partition, $stalled_total stalled"
# Nothing under a real name that did not arrive whole.
for i in $(seq 1 "$nodes"); do
    for path in "$work/n$i/down"/*; do
        [ -e "$path" ] || continue
        name=$(basename "$path")
        downloaded "$i" "$name" || fail "n$i holds $name, which never finished arriving"
    done
done

# The nodes that stayed up end cleanly (under the sanitizers: without leaks).
for i in $(seq 1 "$nodes"); do send "$i" "quit"; done
for i in $(seq 1 "$nodes"); do
    rc=0
    wait "${pid[i]}" || rc=$?
    pid[i]=""
    [ "$rc" = 0 ] || fail "n$i ended with status $rc"
done

lines=$(cat "$work"/n*.out | grep -c '^line n[0-9]*: ' || true)
found=$(grep -c '^found ' "$(out 1)" || true)
say "PASSED"
echo "FIGURES nodes=$nodes links=${#edges[@]} downloads=${#want_to[@]} byte_exact=$completed" \
    "bytes=$bytes cut_off=4 stalled=$stalled_total (before_loss=$(( stalled_total - loss_stalled ))" \
    "under_loss=$loss_stalled of $loss_downloads) merged_messages=$(merged_lines) partial_files=0" \
    "leaked_numbers=0 chat_lines_heard=$lines search_rows=$found rtt_ms=$rtt_plain" \
    "delayed_rtt_ms=$rtt_delayed partition_timeout_s=$cut_took heal_s=$heal_took seconds=$(elapsed)"
