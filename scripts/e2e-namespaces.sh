#!/usr/bin/env bash
# Two or three real nodes, each on a host of its own, driven through their windows as a person
# would: node 1 connects to node 2 (and node 3 to node 1) with the Connect and Search window,
# then every node sends one chat line. Pictures of the screen and of each window go to
# screenshots/e2e-<time>/, and the script prints where.
#
# Each host is a network namespace on a bridge made for this run, with an address of its own,
# so every node listens on port 2001 as on a real network. All windows share one virtual
# display (Xvfb) with no window manager. Everything the run made is taken down at the end,
# also when it fails or is interrupted.
#
# Needs root and the packages of scripts/install-deps.sh (xvfb, xdotool, iproute2, imagemagick).
# For people and sessions looking at the program; not part of the test command.
#
# Usage: sudo scripts/e2e-namespaces.sh [-n 2|3] [-r] [-b BUILD_DIR] [-o OUTPUT_DIR]
#   -r  node 1 connects with "xdotool key --window", which leaves Enter held down at the
#       server (see connect below); the run then checks that no chat line reaches node 2
#       while the key repeats, and lets it go before the chat.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
nodes=2
build="$root/build"
out=""
held=0
while getopts "n:rb:o:h" opt; do
    case $opt in
        n) nodes=$OPTARG ;;
        r) held=1 ;;
        b) build=$(cd "$OPTARG" && pwd) ;;
        o) out=$OPTARG ;;
        *) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
[ "$nodes" = 2 ] || [ "$nodes" = 3 ] || { echo "-n takes 2 or 3" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "Run as root: it makes network namespaces." >&2; exit 1; }
for tool in ip ss Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
cmake --build "$build" --target quinbarrow >/dev/null
[ -x "$build/quinbarrow" ] || { echo "No program at $build/quinbarrow" >&2; exit 1; }

stamp=$(date +%Y%m%d-%H%M%S)
out=${out:-"$root/screenshots/e2e-$stamp"}
mkdir -p "$out"

# Names unique to this run. The hosts' addresses are used only inside these namespaces.
id=$(( $$ % 100000 ))
prefix="qbe$id"
bridge="${prefix}br"
net=10.88.0
work=$(mktemp -d /tmp/quinbarrow-e2e.XXXXXX)
xvfb_pid=""
declare -a ns node_pid win addr

cleanup() {
    set +e
    for pid in "${node_pid[@]}"; do kill "$pid" 2>/dev/null; done
    for n in "${ns[@]}"; do
        # Anything still running on the host goes with it.
        for pid in $(ip netns pids "$n" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    done
    sleep 0.3
    for n in "${ns[@]}"; do ip netns del "$n" 2>/dev/null; done
    for i in $(seq 1 "$nodes"); do ip link del "${prefix}v$i" 2>/dev/null; done
    ip link del "$bridge" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAILED: $*" >&2
    [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null &&
        echo "Screen at the failure: $out/failure.png" >&2
    exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

make_hosts() {
    ip link add "$bridge" type bridge
    ip link set "$bridge" up
    for i in $(seq 1 "$nodes"); do
        ns[i]="${prefix}n$i"
        addr[i]="$net.$i"
        ip netns add "${ns[i]}"
        ip link add "${prefix}v$i" type veth peer name "${prefix}p$i"
        ip link set "${prefix}p$i" netns "${ns[i]}"
        ip link set "${prefix}v$i" master "$bridge" up
        ip -n "${ns[i]}" addr add "${addr[i]}/24" dev "${prefix}p$i"
        ip -n "${ns[i]}" link set "${prefix}p$i" up
        ip -n "${ns[i]}" link set lo up
    done
}

start_display() {
    # Xvfb picks a free display number itself and writes it once it takes clients.
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=":$(head -1 "$work/display")"
    export DISPLAY
    wait_for 20 xdotool getmouselocation || fail "cannot reach the display $DISPLAY"
}

listening() { ip netns exec "$1" ss -ltnH 'sport = :2001' | grep -q .; }

main_window_of() { xdotool search --all --onlyvisible --pid "$1" --name '^Quinbarrow ver' | head -1; }

# Each node runs from an application folder of its own, where it keeps its records.
start_node() {
    local i=$1
    local dir="$work/node$i"
    mkdir -p "$dir/runtime"
    chmod 700 "$dir/runtime"
    cp "$build/quinbarrow" "$dir/"
    (
        cd "$dir"
        exec ip netns exec "${ns[i]}" env -u WAYLAND_DISPLAY DISPLAY="$DISPLAY" \
            QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir/runtime" ./quinbarrow
    ) >"$dir/output.txt" 2>&1 &
    node_pid[i]=$!
    wait_for 100 listening "${ns[i]}" || fail "node $i is not listening on port 2001"
    wait_for 100 main_window_of "${node_pid[i]}" || fail "node $i shows no main window"
    win[i]=$(main_window_of "${node_pid[i]}")
    # Side by side: with no window manager they would all open in the middle, one on another.
    xdotool windowmove "${win[i]}" $(( 10 + (i - 1) * 530 )) 40
}

# Window-relative places of the controls (the main window has a fixed size).
connect_button=(35 42)
send_box=(100 310)

focused_is() { [ "$(xdotool getwindowfocus)" = "$1" ]; }

# Keys go through XTEST to the focused window only (never "--window"): with --window, xdotool
# decides per key event whether to use XTEST or a synthetic event by where the focus is, so
# once Enter hides the Connect window its release is sent as a synthetic event, the server
# keeps the key down and repeats it for as long as nothing else lets it go.
connect() {
    local from=$1 to=$2 how=${3:-} cw
    xdotool mousemove --window "${win[from]}" "${connect_button[@]}" click 1
    wait_for 50 xdotool search --all --onlyvisible --pid "${node_pid[from]}" \
        --name '^Connect and Search$' || fail "node $from: no Connect and Search window"
    cw=$(xdotool search --all --onlyvisible --pid "${node_pid[from]}" --name '^Connect and Search$')
    wait_for 30 focused_is "$cw" || fail "node $from: the Connect and Search window has no focus"
    xdotool type --delay 30 "${addr[to]}"
    if [ "$how" = held ]; then xdotool key --window "$cw" Return; else xdotool key Return; fi
    wait_for 100 established "$from" "${addr[to]}" || fail "node $from did not connect to node $to"
}

established() {
    ip netns exec "${ns[$1]}" ss -tnH state established dst "$2:2001" | grep -q .
}

# What node $1 has received from node $2 so far, in bytes.
received() {
    ip netns exec "${ns[$1]}" ss -tniH state established dst "${addr[$2]}" |
        grep -o 'bytes_received:[0-9]*' | cut -d: -f2 | head -1
}

say() {
    local i=$1 text=$2
    xdotool windowfocus --sync "${win[i]}"
    xdotool mousemove --window "${win[i]}" "${send_box[@]}" click 1
    xdotool type --delay 30 "$text"
    xdotool key Return
}

make_hosts
start_display
for i in $(seq 1 "$nodes"); do start_node "$i"; done
echo "Hosts: $(for i in $(seq 1 "$nodes"); do printf '%s=%s ' "${ns[i]}" "${addr[i]}"; done)on $DISPLAY"

if [ "$held" = 1 ]; then
    connect 1 2 held
    # The handshake is over by now, and the key has been repeating since 660 ms after the press.
    sleep 1.5
    before=$(received 2 1)
    sleep 3
    after=$(received 2 1)
    xdotool keyup Return
    import -window root "$out/1-held-enter.png"
    if [ -z "$before" ] || [ -z "$after" ]; then fail "cannot read node 2's received byte count"; fi
    if [ "$after" != "$before" ]; then
        fail "node 2 received $(( after - before )) bytes while Enter was held on node 1"
    fi
    echo "Enter held on node 1 for 3 s after the connect: node 2 received nothing more" \
        "(${after} bytes in all)."
else
    connect 1 2
fi
[ "$nodes" = 3 ] && connect 3 1
# The handshake: both sides name each other in their trees.
sleep 2
import -window root "$out/1-connected.png"

for i in $(seq 1 "$nodes"); do
    say "$i" "Hello from node $i at ${addr[i]}"
    sleep 0.5
done
sleep 1.5
import -window root "$out/2-chat.png"
for i in $(seq 1 "$nodes"); do import -window "${win[i]}" "$out/2-chat-node$i.png"; done

echo "Connections:"
for i in $(seq 1 "$nodes"); do
    printf '  node %s (%s): ' "$i" "${addr[i]}"
    ip netns exec "${ns[i]}" ss -tnH state established | awk '{printf "%s<->%s  ", $3, $4}'
    echo
done
echo "Screenshots:"
for f in "$out"/*.png; do echo "  $f"; done
