#!/usr/bin/env bash
# Installs the Debian packages Quinbarrow needs to build, run and test. Only what is missing
# is installed, so a second run costs nothing.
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
    libssl-dev openssl
    # Tests only: a DNS-SD daemon per test host, each on a bus of its own.
    avahi-daemon avahi-utils
)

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
