#!/usr/bin/env bash
# Installs the Debian packages Quinbarrow needs to build, run and test. Only what is missing
# is installed, so a second run costs nothing.
#
# --bench also installs the other tools that bench/peers/peers.sh sets the program beside (a web
# server, rsync and ssh); neither the tests nor CI need them.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
    qt6-base-dev qt6-multimedia-dev libqt6opengl6-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth x11-apps imagemagick xdotool iproute2
    nftables vde-switch vde-wirefilter
    libsndfile1-dev pulseaudio pulseaudio-utils sox
    libxxhash-dev
    # A session bus of the tests' own, and a notification server that draws under Xvfb for
    # the notifications' picture (scripts/notification-picture.sh).
    dbus-daemon dunst
    # The key is made with libcrypto; the lane's TLS is Qt's OpenSSL backend (in
    # libqt6network6), which loads libssl at run time.
    libssl-dev openssl libssl3 libqt6network6
    # Tests only: a DNS-SD daemon per test host, each on a bus of its own.
    avahi-daemon avahi-utils
)
if [ "${1:-}" = --bench ]; then
    packages+=(nginx rsync curl openssl openssh-server openssh-client)
elif [ $# -gt 0 ]; then
    echo "usage: scripts/install-deps.sh [--bench]" >&2
    exit 2
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
