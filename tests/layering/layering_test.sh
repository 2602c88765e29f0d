#!/usr/bin/env bash
# The include check on small trees of its own: an include against the table of folders fails
# it, naming the include; the same tree without it passes.
set -u
check=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
expect() {  # expect pass|fail DESCRIPTION [TEXT THE OUTPUT NAMES]
    local want=$1 what=$2 names=${3:-}
    local out rc
    out=$("$check" "$scratch/tree" 2>&1)
    rc=$?
    if [[ $want == pass && $rc -ne 0 ]] || [[ $want == fail && $rc -ne 1 ]]; then
        echo "FAIL: $what: exit $rc, expected $want"$'\n'"$out"
        failures=$((failures + 1))
    elif [[ -n $names && $out != *"$names"* ]]; then
        echo "FAIL: $what: the output does not name $names"$'\n'"$out"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}

# A tree that keeps to the table: each folder includes itself and what stands below it.
fresh() {
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree"/{platform/qt,core,sharing,records,node,ui,app,tests}
    cd "$scratch/tree" || exit 2
    printf '#pragma once\n#include <string>\n' >platform/socket.h
    printf '#include "platform/socket.h"\n#include <QTcpSocket>\n' >platform/qt/qtsocket.cpp
    printf '#pragma once\n#include "platform/socket.h"\n' >core/transport.h
    printf '#include "core/transport.h"\n' >core/transport.cpp
    printf '#pragma once\n#include "core/transport.h"\n' >sharing/listing.h
    printf '#pragma once\n#include "core/transport.h"\n' >records/favorites.h
    printf '#include "sharing/listing.h"\n#include "records/favorites.h"\n' >node/node.cpp
    printf '#include "node/node.h"\n#include "platform/qt/qtsocket.h"\n#include <QWidget>\n' \
        >ui/mainwindow.cpp
    printf '#include "ui/mainwindow.h"\n' >app/main.cpp
    printf '#include "ui/mainwindow.h"\n#include "core/transport.h"\n' >tests/any_test.cpp
}

fresh
expect pass "a tree that keeps to the table"

# Each case: a file, a line added to it, what the check must name.
cases=(
    'core/transport.cpp|#include "sharing/listing.h"|core/transport.cpp includes sharing/listing.h'
    'core/transport.h|  #  include "node/node.h"|core/transport.h includes node/node.h'
    'sharing/listing.h|#include "records/favorites.h"|sharing/listing.h includes records/favorites.h'
    'records/favorites.h|#include "ui/mainwindow.h"|records/favorites.h includes ui/mainwindow.h'
    'core/transport.cpp|#include "platform/qt/qtsocket.h"|includes platform/qt/qtsocket.h'
    'core/transport.cpp|#include "platform/openssl/keys.h"|includes platform/openssl/keys.h'
    'platform/qt/qtsocket.cpp|#include "platform/openssl/keys.h"|includes platform/openssl/keys.h'
    'platform/socket.h|#include "core/transport.h"|platform/socket.h includes core/transport.h'
    'node/node.cpp|#include "ui/mainwindow.h"|node/node.cpp includes ui/mainwindow.h'
    'core/transport.cpp|#include <QString>|core/transport.cpp includes a Qt header'
    'extra/thing.cpp|#include "core/transport.h"|the folder extra is not in the table'
)
for c in "${cases[@]}"; do
    IFS='|' read -r file line names <<<"$c"
    fresh
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$line" >>"$file"
    expect fail "$file with $line" "$names"
done

((failures == 0))
