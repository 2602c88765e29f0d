# Hosts, files and whole nodes for the benchmarks that run two qb_noderunners over the delaying
# links (bench/lan/lan.sh, bench/peers/peers.sh); sourced, not run.
#
# The sourcing script calls need_build first; it sets work (its scratch folder), big_bytes,
# small_count, small_bytes and keep (1 keeps the scratch folder); it calls hosts_init before it
# makes anything and hosts_cleanup from its EXIT trap. It may define fail anew after sourcing.

source tests/e2e/delaylink.sh

# need_build BUILD HINT TOOL...: sets runner and probe from the build; ends the run unless they
# are built, it runs as root and every TOOL is there (HINT: what installs them).
need_build() {
    local tool build=$1 hint=$2
    runner=$(realpath -m "$1/tests/e2e/qb_noderunner")
    probe=$(realpath -m "$1/bench/lan/qb_linkprobe")
    shift 2
    [ -x "$runner" ] && [ -x "$probe" ] || { echo "build $build first (qb_noderunner, qb_linkprobe)" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || { echo "run as root: it makes network namespaces" >&2; exit 2; }
    for tool in ip vde_switch wirefilter cmp bc "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing ($hint)" >&2; exit 2; }
    done
}

# hosts_init LETTERS: names unique to this run, starting with LETTERS; the addresses are used
# only inside its namespaces.
hosts_init() {
    id=$(( ($$ * 7 + RANDOM) % 100000 ))
    pre="$1$id"
    bridge="${pre}br"
    net="10.$(( 64 + id % 128 )).$(( id / 128 % 250 + 1 ))"
    declare -ga ns=() addr=()
    declare -gA pid=() fd=()
    probe_pids=()
    delay_dirs=()
    delay_links=()
}

# Ends every process of the run and removes its namespaces and links.
hosts_cleanup() {
    set +e
    for k in "${!pid[@]}"; do kill -9 "${pid[$k]}" 2>/dev/null; done
    for p in "${probe_pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    for n in "${ns[@]}"; do for p in $(ip netns pids "$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done; done
    delay_stop
    { wait; } 2>/dev/null
    for i in "${!ns[@]}"; do
        ip netns del "${ns[i]}" 2>/dev/null
        ip link del "${pre}v$i" 2>/dev/null
    done
    delay_remove
    ip link del "$bridge" 2>/dev/null
    if [ "$keep" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}

say() { echo "[$(basename "$0" .sh)] $*" >&2; }
# fail MESSAGE: ends the run, with the end of each error log of its nodes.
fail() {
    echo "FAILED: $*" >&2
    for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; tail -5 "$f" >&2; }; done
    exit 1
}
# note LINK WHAT VALUE: one figure of the run, kept in result and said.
declare -A result
note() { result[$1,$2]=$3; say "$1 $2: $3"; }

# --- Hosts: 1 and 2 joined by the 1 ms link, 3 and 4 by the 10 ms one ----------------------

make_hosts() {
    bridge_hosts 4 || fail "no bridge can be made here"
    delay_link 2 LR1
    delay_link 4 5
}

# link_hosts LINK: "A_NS A_IP B_NS B_IP" of the link (lo, 1 or 10); A downloads from B.
link_hosts() {
    case $1 in
        lo) echo "${ns[1]} 127.0.0.2 ${ns[1]} 127.0.0.3" ;;
        1) echo "${ns[1]} ${addr[1]} ${ns[2]} ${addr[2]}" ;;
        10) echo "${ns[3]} ${addr[3]} ${ns[4]} ${addr[4]}" ;;
        *) fail "no link $1 (lo, 1 or 10)" ;;
    esac
}

# --- Files: big.bin, its 8 parts part-N.bin, and small/sNNN.bin ------------------------------

make_files() {
    local src="$work/files"
    mkdir -p "$src/small"
    head -c "$big_bytes" /dev/urandom >"$src/big.bin"
    split -n 8 -d -a 1 --additional-suffix=.bin "$src/big.bin" "$src/part-"
    for i in $(seq -w 1 "$small_count"); do head -c "$small_bytes" /dev/urandom >"$src/small/s$i.bin"; done
}

# source_of NAME: the path of the file sent under NAME.
source_of() {
    if [ -e "$work/files/$1" ]; then echo "$work/files/$1"; else echo "$work/files/small/$1"; fi
}

# same FOLDER NAME...: every name arrived whole in FOLDER; then removes them.
same() {
    local dir=$1 n
    shift
    for n in "$@"; do
        cmp -s "$(source_of "$n")" "$dir/$n" || fail "$dir/$n differs from the file sent"
    done
    rm -rf "${dir:?}"/*
    sync -f "$dir"
}

# --- Nodes -----------------------------------------------------------------------------------

# start_node KEY NAMESPACE IP [--no-lane]: a runner whose share folder holds the files (as
# hard links), listening on IP.
start_node() {
    local key=$1 space=$2 ip=$3 f
    shift 3
    local dir="$work/$key"
    rm -rf "$dir"
    mkdir -p "$dir/share" "$dir/down"
    ln "$work/files/big.bin" "$work/files"/part-*.bin "$work/files/small"/*.bin "$dir/share/"
    rm -f "$work/$key.in" "$work/$key.out"
    mkfifo "$work/$key.in"
    (exec setsid ip netns exec "$space" "$runner" --name "$key" --dir "$dir" --bind "$ip" \
        --stamp "$@" <"$work/$key.in" >"$work/$key.out" 2>"$work/$key.err") &
    pid[$key]=$!
    exec {f}>"$work/$key.in"
    fd[$key]=$f
    wait_for 20 "$key is listening" grep -q "^ready .*listening=1" "$work/$key.out"
}

stop_node() {
    echo quit >&"${fd[$1]}"
    wait "${pid[$1]}" 2>/dev/null || true
    exec {fd[$1]}>&-
    unset "pid[$1]"
}

send() { echo "$2" >&"${fd[$1]}"; }
knows() {
    send "$1" "status k"
    sleep 0.1
    tail -n 3 "$work/$1.out" | grep "^status tag=k " | grep -q "tree=.*$2("
}

fetched_more() { [ "$(grep -c '^fetched' "$work/$1.out" || true)" -gt "$2" ]; }

# fetch NODE PEER_IP WINDOW NAME...: the node's ms for the whole fetch.
fetch() {
    local node=$1 before
    shift
    before=$(grep -c "^fetched" "$work/$node.out" || true)
    send "$node" "fetch $*"
    wait_for 3600 "$node fetched $3" fetched_more "$node" "$before"
    grep "^fetched" "$work/$node.out" | tail -1 | sed 's/.* ms=\([0-9.]*\).*/\1/'
}

# check NODE NAME...: every name arrived whole in the node's download folder; then removes them.
check() {
    local node=$1
    shift
    same "$work/$node/down" "$@"
}

# --- Figures ---------------------------------------------------------------------------------

rate() { echo "scale=1; $1 / $2 / 1000" | bc; }  # bytes, ms -> MB/s
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# Rounds: each figure of a round is added to its list; spread gives the median, the lowest and
# the highest.
declare -A rounds_of
add() { rounds_of[$1,$2]+="$3 "; say "$1 $2: $3"; }
spread() {
    local list=${rounds_of[$1,$2]:-} m lo hi
    [ -n "$list" ] || { echo -; return; }
    m=$(echo "$list" | median)
    lo=$(echo "$list" | tr ' ' '\n' | grep . | sort -n | head -1)
    hi=$(echo "$list" | tr ' ' '\n' | grep . | sort -n | tail -1)
    if [ "$lo" = "$hi" ]; then echo "$m"; else echo "$m ($lo to $hi)"; fi
}
# stream A_NS B_IP BYTES: the MB/s of a plain TCP stream from B's qb_linkprobe serve (port 2002).
stream() {
    local ms
    ms=$(ip netns exec "$1" "$probe" stream "$2" 2002 "$3" | sed 's/.* ms=//')
    rate "$3" "$ms"
}
