# Hosts out of network namespaces on a bridge, and a link that delays every packet, for the
# scripts that build them (tests/e2e/mesh.sh, middle.sh, nearby.sh, bench/lan/nodes.sh);
# sourced, not run. The kernel here has no netem, so the
# host's veth goes through a hub (vde_switch on a tap) and a wire filter (wirefilter) to a
# second tap on the run's bridge. Both are user-space forwarders: they carry about 100 MB/s and
# add about 0.2 ms of round trip, close to a wired LAN.
#
# The sourcing script sets: work (its scratch folder), pre (the prefix of its link names),
# bridge (the bridge the host's link is on) and fail MESSAGE (ends the run); it declares
# the arrays delay_dirs=() and delay_links=(), and at its end (a trap) calls delay_stop before
# it waits for its children and delay_remove after.

# bridge_hosts N: the run's bridge and hosts 1 to N on it, host I in the namespace ns[I]
# (${pre}nI) with the address addr[I] ($net.I/24, its broadcast address set, multicast on), on
# the link ${pre}vI; uses pre, bridge and net. Fails at the first step that fails (every step
# is checked: called in an || list, the function runs without errexit).
bridge_hosts() {
    local i
    ip link add "$bridge" type bridge && ip link set "$bridge" up || return 1
    for i in $(seq 1 "$1"); do
        ns[i]="${pre}n$i"
        addr[i]="$net.$i"
        ip netns add "${ns[i]}" &&
            ip link add "${pre}v$i" type veth peer name "${pre}p$i" &&
            ip link set "${pre}p$i" netns "${ns[i]}" &&
            ip link set "${pre}v$i" master "$bridge" up &&
            ip -n "${ns[i]}" addr add "${addr[i]}/24" broadcast + dev "${pre}p$i" &&
            ip -n "${ns[i]}" link set "${pre}p$i" multicast on up &&
            ip -n "${ns[i]}" link set lo up || return 1
    done
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds, and
# fails the run when it has not within SECONDS.
wait_for() {
    local tenths=$(( $1 * 10 )) what=$2 tick
    shift 2
    for ((tick = 0; tick < tenths; tick++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "after ${tenths}00 ms still not: $what"
}

# delay_link I SPEC: host I's link ${pre}vI goes through the forwarders; SPEC is wirefilter's
# -d: "5" delays 5 ms each way, "20+5" 20 ms give or take 5, "LR1" 1 ms in one direction only.
delay_link() {
    local i=$1 dir="$work/delay$1" a="${pre}da$1" b="${pre}db$1" br="${pre}dbr$1"
    mkdir -p "$dir"
    delay_dirs+=("$dir")
    delay_links+=("$a" "$b" "$br")
    ip tuntap add dev "$a" mode tap
    ip tuntap add dev "$b" mode tap
    ip link add "$br" type bridge
    ip link set "${pre}v$i" nomaster
    ip link set "${pre}v$i" master "$br" up
    ip link set "$a" master "$br" up
    ip link set "$br" up
    ip link set "$b" master "$bridge" up
    # Children of this script, ended by their PIDs: started as daemons of their own they
    # would outlive a failed run.
    vde_switch --daemon --hub --tap "$a" --sock "$dir/sw" --pidfile "$dir/switch.pid" \
        </dev/null >"$dir/switch.log" 2>&1
    setsid -f sh -c 'echo $$ >"$0"; sleep infinity | wirefilter -v "$1:tap://$2" -d "$3"' \
        "$dir/filter.pid" "$dir/sw" "$b" "$2" </dev/null >"$dir/filter.log" 2>&1
    wait_for 10 "the wire filter of host $i runs" test -s "$dir/filter.pid"
}

# Ends the forwarders of every delayed link.
delay_stop() {
    local d
    for d in "${delay_dirs[@]}"; do
        [ -s "$d/filter.pid" ] && kill -9 -- "-$(cat "$d/filter.pid")" 2>/dev/null
        [ -s "$d/switch.pid" ] && kill -9 "$(cat "$d/switch.pid")" 2>/dev/null
    done
    delay_dirs=()
}

# Removes the taps and bridges of every delayed link.
delay_remove() {
    local l
    for l in "${delay_links[@]}"; do ip link del "$l" 2>/dev/null; done
    delay_links=()
}
