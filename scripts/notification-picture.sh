#!/bin/sh
# Pictures of the program's desktop notes: on a virtual display (Xvfb) with a session bus of
# its own and a notification server that draws (dunst), the picture tool sends a chat line and
# a finished download, then a burst of lines that replaces the chat's note. Two pictures: the
# first two notes, and the chat's note after the burst.
# Usage: scripts/notification-picture.sh [BUILD_DIR] [OUTPUT_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
out=${2:-"$root/screenshots"}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target qb_newspicture
mkdir -p "$out"
scratch=$(mktemp -d)
pids=
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

display=:$((80 + $$ % 9))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$scratch/bus.conf" --print-address=1 --nofork >"$scratch/address" &
pids="$pids $!"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -s "$scratch/address" ] && break
    sleep 0.2
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$scratch/address")
export DBUS_SESSION_BUS_ADDRESS DISPLAY=$display QT_QPA_PLATFORM=xcb
# Notes stay up until the pictures are taken.
cat >"$scratch/dunstrc" <<CONF
[global]
    width = 420
    offset = 20x20
    font = DejaVu Sans 10
    timeout = 0
    frame_width = 1
    frame_color = "#555555"
[urgency_normal]
    background = "#fdfdf6"
    foreground = "#202020"
    timeout = 0
CONF
dunst -config "$scratch/dunstrc" >"$scratch/dunst.log" 2>&1 &
pids="$pids $!"
sleep 1
"$build/qb_newspicture" 4500 &
tool=$!
sleep 1.6
import -window root "$out/notes_1_chat_and_download.png"
sleep 2.2
import -window root "$out/notes_2_after_burst.png"
wait "$tool"
echo "Pictures in $out: notes_1_chat_and_download.png, notes_2_after_burst.png"
