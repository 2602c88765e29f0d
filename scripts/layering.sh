#!/usr/bin/env bash
# Checks every quoted include of the program's folders against the floors they stand on:
# a folder includes only itself and what stands below it. Run from the test command; fails,
# naming each include that goes against the table, when one does.
#
#   scripts/layering.sh [ROOT]     (ROOT: the source tree, by default this script's)
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

features="sharing conversation records identity discovery"

# What each folder may include, besides itself.
allowed() {
    case $1 in
        app) echo "ui node $features core platform platform/*" ;;
        ui) echo "node $features core platform platform/*" ;;
        node) echo "$features core platform" ;;
        sharing | conversation | records | identity | discovery) echo "core platform" ;;
        core) echo "platform" ;;
        platform/*) echo "platform" ;;
        platform) echo "" ;;
        *) return 1 ;;
    esac
}

# The folders whose code is the node's logic: no Qt header in any of them.
logic="node $features core platform"

# Folders that hold no part of the program: the tests, benchmarks and tools may include
# anything.
outside="tests bench fuzz tools build scripts docs data"

# The folder a path (relative to the root) belongs to in the table: a folder of platform/
# (platform/qt/, ...) holds implementations, a floor of its own above the interfaces.
floor() {
    case $1 in
        platform/*/*)
            local rest=${1#platform/}
            echo "platform/${rest%%/*}"
            ;;
        */*) echo "${1%%/*}" ;;
        *) echo "" ;;
    esac
}

# Whether the list $2 holds $1; an entry "platform/*" stands for every implementation folder.
contains() {
    local - word
    set -f  # the list's words are patterns, not paths to expand
    for word in $2; do
        # shellcheck disable=SC2053
        [[ $1 == $word ]] && return 0
    done
    return 1
}

faults=0
fault() {
    echo "layering: $1" >&2
    faults=$((faults + 1))
}

cd "$root" || exit 2
for dir in */; do
    dir=${dir%/}
    contains "$dir" "$outside" && continue
    while IFS= read -r -d '' file; do
        file=${file#./}
        from=$(floor "$file")
        if ! may=$(allowed "$from"); then
            fault "$file: the folder $from is not in the table of folders"
            continue
        fi
        while IFS= read -r line; do
            if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                target=${BASH_REMATCH[1]}
                to=$(floor "$target")
                [[ -z $to || $to == "$from" ]] && continue
                contains "$to" "$may" ||
                    fault "$file includes $target: $from may include only ${may:-the standard library}"
            elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*|qt[a-z]*)[/\>] ]]; then
                contains "$from" "$logic" && fault "$file includes a Qt header: $from is plain C++"
            fi
        done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
    done < <(find "$dir" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done

if ((faults > 0)); then
    echo "layering: $faults include(s) against the table of folders" >&2
    exit 1
fi
echo "layering: every include stands on a lower floor"
