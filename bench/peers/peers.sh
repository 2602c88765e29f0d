#!/usr/bin/env bash
# Downloads between two whole nodes beside the tools a user would pick instead, on the same
# links, in one run. Hosts as in bench/lan/lan.sh (two network namespaces per link joined by the
# delaying link of tests/e2e/delaylink.sh; loopback inside one namespace); host B serves, host A
# fetches:
#   - lane: one qb_noderunner per host, the real node as the program runs it;
#   - http, https: nginx (sendfile; https with a certificate made for the run), fetched by curl
#     (up to 8 connections at once for several files);
#   - rsync: an rsync daemon, fetched by rsync (one process per file for the 8 large files);
#   - scp: sshd with a host key and a user key made for the run, fetched by scp.
# Workloads: one large file, many small files of 100 kB, and the large file in 8 parts at once;
# all on tmpfs (/dev/shm). In rounds: each tool's download right after a plain TCP stream of the
# same bytes on the same link (qb_linkprobe), so that each is set against the link as it was
# then; every file is compared byte for byte with its source. Per download: MB/s, its ratio to
# its round's stream, the CPU seconds per GB of the fetching and of the serving side (their
# whole process trees, from /proc or from the shell's `times`), and for the lane the largest
# resident memory of each node while it ran. The table gives medians over the rounds.
#
# Run by hand as root; not part of the tests. Needs a build with the tests on (qb_noderunner,
# qb_linkprobe), scripts/install-deps.sh and scripts/install-deps.sh --bench.
#
# Usage: bench/peers/peers.sh [--build DIR] [--big-mb N] [--small N] [--links "lo 1 10"]
#                             [--rounds N] [--tools "lane http https rsync scp"]
#                             [--results DIR] [--no-docs] [--keep]
#        bench/peers/peers.sh --table DIR/raw.tsv [--no-docs]
#        (defaults: build/test, 1024 MiB, 1000 files of 100 kB, all three links, 3 rounds, all
#        tools; the raw figures and the table go to DIR, /tmp/qb-peers-DATE by default, and the
#        table into its section of docs/benchmarks.md unless --no-docs; --table makes the
#        table again from a run's raw figures, also from those of a run cut short)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/test
big_mb=1024
small_count=1000
links="lo 1 10"
rounds=3
tools="lane http https rsync scp"
results=/tmp/qb-peers-$(date -u +%Y%m%d-%H%M%S)
docs=1
replay=""
keep=0
argv="$*"
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --big-mb) big_mb=$2; shift 2 ;;
        --small) small_count=$2; shift 2 ;;
        --links) links=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --tools) tools=$2; shift 2 ;;
        --results) results=$2; shift 2 ;;
        --no-docs) docs=0; shift ;;
        --keep) keep=1; shift ;;
        --table) replay=$2; results=$(dirname "$2"); shift 2 ;;
        *) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
done
source bench/lan/nodes.sh
[ -n "$replay" ] || need_build "$build" "scripts/install-deps.sh --bench" nginx rsync curl openssl ssh-keygen scp unshare
[ -x /usr/sbin/sshd ] || { echo "sshd is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }

small_bytes=100000
big_bytes=$((big_mb * 1048576))
mkdir -p "$results"
work=$(mktemp -d /dev/shm/qb-peers.XXXXXX)
source bench/peers/tools.sh
hosts_init qp
# Every line said goes to the run's log too (a tee behind a process substitution would be
# waited for by the cleanup's wait, and wait for it in turn).
say() { echo "[peers] $*" | tee -a "$results/log" >&2; }
cleanup() {
    set +e
    for t in "${!server[@]}"; do kill -9 "${server[$t]}" 2>/dev/null; done
    cp "$work"/*.err "$results/" 2>/dev/null
    hosts_cleanup
}
trap cleanup EXIT
trap 'exit 130' INT TERM
trap '' PIPE

fail() {
    echo "FAILED: $*" | tee -a "$results/log" >&2
    for f in "$work"/*.err "$srv"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; tail -5 "$f" >&2; }; done
    exit 1
}

# --- CPU and memory --------------------------------------------------------------------------

tick=$(getconf CLK_TCK)
# cpu PID: CPU seconds of the process tree: each living process's own and that of the children
# it has reaped.
cpu() {
    local p
    for p in $(tree "$1"); do sed 's/.*) //' "/proc/$p/stat" 2>/dev/null; done |
        awk -v t="$tick" '{ s += $12 + $13 + $14 + $15 } END { printf "%.2f", s / t }'
}
# settled PID: waits until the tree has no process left that a download started (a server that
# forks per connection reaps them when they end), at most 5 s; the workers of nginx stay.
settled() {
    local n=0
    while [ $n -lt 50 ] && [ "$(tree "$1" | wc -l)" -gt "${2:-1}" ]; do sleep 0.1; n=$((n + 1)); done
}
# rss_watch FILE PID...: every tenth of a second, the resident kB of each, until killed.
rss_watch() {
    local out=$1 p
    shift
    while :; do
        for p in "$@"; do awk '/^VmRSS/ { printf "%s ", $2 }' "/proc/$p/status" 2>/dev/null; done
        echo
        sleep 0.1
    done >"$out"
}
rss_most() { awk -v c="$2" '{ if ($c > m) m = $c } END { printf "%.0f", m / 1024 }' "$1"; }
per_gb() { awk -v c="$1" -v b="$2" 'BEGIN { printf "%.2f", c / (b / 1e9) }'; }

# --- One download ----------------------------------------------------------------------------

# Each sets: ms, cpu_a and cpu_b (CPU seconds of the fetching and the serving side), rss (the
# nodes' largest resident MB, "A / B", or -).
by_lane() {
    local link=$1 bip=$2 window=$3 a0 b0
    shift 3
    a0=$(cpu "${pid[a$link]}")
    b0=$(cpu "${pid[b$link]}")
    rss_watch "$work/rss" "${pid[a$link]}" "${pid[b$link]}" &
    local watch=$!
    ms=$(fetch "a$link" "$bip" "$window" "$@")
    kill "$watch"
    wait "$watch" 2>/dev/null || true
    check "a$link" "$@"
    cpu_a=$(awk -v x="$(cpu "${pid[a$link]}")" -v y="$a0" 'BEGIN { printf "%.2f", x - y }')
    cpu_b=$(awk -v x="$(cpu "${pid[b$link]}")" -v y="$b0" 'BEGIN { printf "%.2f", x - y }')
    rss="$(rss_most "$work/rss" 1) / $(rss_most "$work/rss" 2)"
}

# by_tool TOOL A_NS B_IP NAME...: the tool's client in A's namespace; its CPU from the shell's
# `times` (its children, all waited for; not in a pipe, whose subshell has no children), the
# server's from /proc.
by_tool() {
    local tool=$1 ans=$2 bip=$3 b0 line keep_b=1
    shift 3
    local dest="$work/get"
    mkdir -p "$dest"
    # nginx's workers stay; what a forking server starts for a download ends with it.
    if [ "$tool" = http ] || [ "$tool" = https ]; then keep_b=$(tree "${server[$tool]}" | wc -l); fi
    b0=$(cpu "${server[$tool]}")
    line=$(ip netns exec "$ans" bash -ec "s=\$EPOCHREALTIME; { $("get_$tool" "$bip" "$dest" "$@"); } >/dev/null
        e=\$EPOCHREALTIME; times; echo \"\$s \$e\"" 2>"$work/client.err" | tail -2 | tr '\n' ' ') ||
        fail "$tool: $(tail -3 "$work/client.err")"
    same "$dest" "$@"
    settled "${server[$tool]}" "$keep_b"
    cpu_b=$(awk -v x="$(cpu "${server[$tool]}")" -v y="$b0" 'BEGIN { printf "%.2f", x - y }')
    # "0m1.234s 0m0.567s START END"
    read -r ms cpu_a <<<"$(echo "$line" | awk '{
        split($1, u, "m"); split($2, s, "m"); sub("s", "", u[2]); sub("s", "", s[2])
        printf "%.1f %.2f", ($4 - $3) * 1000, u[1] * 60 + u[2] + s[1] * 60 + s[2] }')"
    rss=-
}

# --- One link --------------------------------------------------------------------------------

declare -A rtt_of
raw="$results/raw.tsv"

# measure LINK A_NS A_IP B_NS B_IP: A downloads from B with every tool.
measure() {
    local link=$1 ans=$2 aip=$3 bns=$4 bip=$5 r w t s bytes window names smalls=() parts=()
    local i ms cpu_a cpu_b rss
    for i in $(seq -w 1 "$small_count"); do smalls+=("s$i.bin"); done
    for i in 0 1 2 3 4 5 6 7; do parts+=("part-$i.bin"); done

    ip netns exec "$bns" "$probe" serve "$bip" 2002 &
    probe_pids+=($!)
    sleep 0.3
    ms=$(ip netns exec "$ans" "$probe" lockstep "$bip" 2002 2000000 | sed 's/.* ms=//')
    rtt_of[$link]=$(echo "scale=2; $ms / ((2000000 + 4063) / 4064)" | bc)
    for t in $tools; do
        case $t in
            lane) start_node "b$link" "$bns" "$bip"
                  start_node "a$link" "$ans" "$aip"
                  send "a$link" "connect $bip"
                  wait_for 20 "a$link knows b$link" knows "a$link" "b$link" ;;
            http) serve_http "$bns" "$bip" ;;
            https) [ -n "${server[http]:-}" ] || serve_http "$bns" "$bip"; server[https]=${server[http]} ;;
            *) "serve_$t" "$bns" "$bip" ;;
        esac
    done
    for r in $(seq 1 "$rounds"); do
        say "$link round $r of $rounds"
        for w in big small eight; do
            case $w in
                big) names=(big.bin); bytes=$big_bytes; window=1 ;;
                small) names=("${smalls[@]}"); bytes=$((small_count * small_bytes)); window=32 ;;
                eight) names=("${parts[@]}"); bytes=$big_bytes; window=8 ;;
            esac
            for t in $tools; do
                s=$(stream "$ans" "$bip" "$bytes")
                if [ "$t" = lane ]; then by_lane "$link" "$bip" "$window" "${names[@]}"
                else by_tool "$t" "$ans" "$bip" "${names[@]}"; fi
                record "$link" "$r" "$w" "$t" "$bytes" "$ms" "$s" "$cpu_a" "$cpu_b" "$rss"
            done
        done
    done
    case " $tools " in *" lane "*) stop_node "a$link"; stop_node "b$link" ;; esac
    unset "server[https]"
    for t in "${!server[@]}"; do stop_server "$t"; done
    { kill -9 "${probe_pids[-1]}" && wait "${probe_pids[-1]}"; } 2>/dev/null || true
}

# record LINK ROUND WORKLOAD TOOL BYTES MS STREAM CPU_A CPU_B RSS
record() {
    local k="$3 $4" mbs
    mbs=$(rate "$5" "$6")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" \
        "$mbs" "$7" "$(ratio "$mbs" "$7")" "$8" "$9" "${10}" >>"$raw"
    add "$1" "$k mbs" "$mbs"
    add "$1" "$k stream" "$7"
    add "$1" "$k ratio" "$(ratio "$mbs" "$7")"
    add "$1" "$k cpu_a" "$(per_gb "$8" "$5")"
    add "$1" "$k cpu_b" "$(per_gb "$9" "$5")"
    if [ "${10}" != - ]; then
        add "$1" "$k rss_a" "${10% / *}"
        add "$1" "$k rss_b" "${10#* / }"
    fi
}

# --- The table -------------------------------------------------------------------------------

table() {
    local l w t k label
    echo "| link | workload | tool | MB/s | / stream | CPU s/GB, fetching | CPU s/GB, serving | RSS MB, receiving / sending node |"
    echo "|---|---|---|---|---|---|---|---|"
    for l in $links; do
        label=$([ "$l" = lo ] && echo loopback || echo "$l ms${rtt_of[$l]:+ (${rtt_of[$l]} ms)}")
        for w in big small eight; do
            for t in $tools; do
                k="$w $t"
                printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$(workload "$w")" "$t" \
                    "$(spread "$l" "$k mbs")" "$(spread "$l" "$k ratio")" \
                    "$(spread "$l" "$k cpu_a" | sed 's/ (.*//')" \
                    "$(spread "$l" "$k cpu_b" | sed 's/ (.*//')" \
                    "$( [ "$t" = lane ] && echo "$(spread "$l" "$k rss_a" | sed 's/ (.*//') / $(spread "$l" "$k rss_b" | sed 's/ (.*//')" || echo -)"
            done
        done
    done
}
workload() {
    case $1 in
        big) echo "1 x $big_mb MiB" ;;
        small) echo "$small_count x 100 kB" ;;
        eight) echo "8 x $((big_mb / 8)) MiB at once" ;;
    esac
}

# The table replaces the one between the markers in docs/benchmarks.md (a section of its own,
# added at the end the first time); the words around it are left as they are.
write_docs() {
    local doc=docs/benchmarks.md start="<!-- bench/peers/peers.sh table -->" end="<!-- end of the bench/peers/peers.sh table -->"
    if ! grep -qF "$start" "$doc"; then
        printf '\n## Beside other tools (`bench/peers/peers.sh`)\n\n%s\n%s\n' "$start" "$end" >>"$doc"
    fi
    awk -v s="$start" -v e="$end" -v f="$results/table.md" '
        $0 == s { print; while ((getline l < f) > 0) print l; skip = 1; next }
        $0 == e { skip = 0 }
        !skip' "$doc" >"$doc.new"
    mv "$doc.new" "$doc"
}

# replay_raw FILE: the figures of a run's raw.tsv, as the run recorded them.
replay_raw() {
    local l r w t b ms mbs s ratio ca cb rss
    raw=/dev/null
    links=$(awk -F'\t' 'NR > 1 && !s[$1]++ { printf "%s ", $1 }' "$1")
    tools=$(awk -F'\t' 'NR > 1 && !s[$4]++ { printf "%s ", $4 }' "$1")
    rounds=$(awk -F'\t' 'NR > 1 && $2 > m { m = $2 } END { print m }' "$1")
    big_mb=$(awk -F'\t' 'NR > 1 && $3 == "big" { print $5 / 1048576; exit }' "$1")
    small_count=$(awk -F'\t' 'NR > 1 && $3 == "small" { print $5 / 100000; exit }' "$1")
    while IFS=$'\t' read -r l r w t b ms mbs s ratio ca cb rss; do
        record "$l" "$r" "$w" "$t" "$b" "$ms" "$s" "$ca" "$cb" "$rss"
    done < <(tail -n +2 "$1")
}

if [ -n "$replay" ]; then
    replay_raw "$replay"
    {
        echo "From the raw figures of a run (\`$replay\`): rounds 1 to $rounds (a link's last round may" \
            "be cut short). MB/s = 10^6 bytes a second; each figure the median of the rounds (the" \
            "lowest to the highest); CPU and memory medians."
        echo
        table
    } >"$results/table.md"
    cat "$results/table.md"
    [ "$docs" = 1 ] && write_docs
    exit 0
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'link\tround\tworkload\ttool\tbytes\tms\tMB/s\tstream MB/s\tratio\tcpu A s\tcpu B s\trss A / B MB\n' >"$raw"
say "work folder $work (tmpfs), results $results; making $big_mb MiB and $small_count files of $small_bytes bytes"
make_files
make_hosts
make_keys "127.0.0.3 ${addr[2]} ${addr[4]}"
for link in $links; do measure "$link" $(link_hosts "$link"); done
{
    echo "Taken $(date -u '+%Y-%m-%d %H:%M') UTC: \`bench/peers/peers.sh $argv\`, $(nproc) cores, load" \
        "average $load_before at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end." \
        "MB/s = 10^6 bytes a second; each figure the median of $rounds rounds (the lowest to the" \
        "highest); CPU and memory medians; the raw figures in \`raw.tsv\` of the run's results."
    echo
    table
} >"$results/table.md"
echo
cat "$results/table.md"
[ "$docs" = 1 ] && write_docs
say "raw figures and table in $results"
