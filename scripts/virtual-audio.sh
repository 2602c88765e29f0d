#!/usr/bin/env bash
# A sound card made of software, for the tests that record and play real audio: a private
# PulseAudio server with a null sink "vsink" (whatever plays there goes nowhere, in real time)
# and a microphone "vmic" that hears what plays into vsink, fed with a steady 440 Hz tone.
#
#   scripts/virtual-audio.sh start DIR   starts it in the empty folder DIR; clients reach it
#                                        through PULSE_SERVER=unix:DIR/native
#   scripts/virtual-audio.sh stop DIR    stops what start started there and removes DIR
#
# start fails, and leaves nothing running, when the server cannot be started.
set -euo pipefail

cmd=${1:?usage: virtual-audio.sh start|stop DIR}
dir=${2:?usage: virtual-audio.sh start|stop DIR}
dir=$(realpath -m "$dir")

export PULSE_RUNTIME_PATH="$dir/runtime"
export PULSE_STATE_PATH="$dir/state"
export PULSE_SERVER="unix:$dir/native"
export PULSE_COOKIE="$dir/cookie"

stop_pid() {  # the pid in file $1, then its group when $2 is "group"
    [ -f "$1" ] || return 0
    local pid
    pid=$(cat "$1")
    if [ "${2:-}" = group ]; then kill -- "-$pid" 2>/dev/null || true; else kill "$pid" 2>/dev/null || true; fi
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$1"
}

stop() {
    stop_pid "$dir/feeder.pid" group
    stop_pid "$PULSE_RUNTIME_PATH/pid"
    rm -rf "$dir"
}

start() {
    mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
    # As root there is no session server to share; this one is private to the test run, and any
    # client that knows the socket may use it.
    pulseaudio -D --use-pid-file=yes --exit-idle-time=-1 --disallow-exit -n \
        --log-target="file:$dir/pulseaudio.log" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1 auth-cookie-enabled=0" \
        --load="module-null-sink sink_name=vsink" 2>>"$dir/pulseaudio.log" || return 1
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || return 1
    # Qt lists no monitor source as an input, so a microphone of its own sits over the monitor.
    pactl load-module module-virtual-source source_name=vmic master=vsink.monitor >/dev/null
    pactl set-default-sink vsink
    pactl set-default-source vmic
    sox -n -r 44100 -c 2 -b 16 "$dir/tone.wav" synth 30 sine 440 vol 0.5
    # The feeder gets a process group of its own, so that stop ends the loop and its player.
    # A short latency keeps the null sink working in small steps; with the default one it runs
    # in bursts, and a recording that starts between two of them begins with a second of
    # nothing.
    setsid bash -c 'while paplay --latency-msec=20 -d vsink "$0"; do :; done' "$dir/tone.wav" \
        >/dev/null 2>&1 </dev/null &
    echo $! >"$dir/feeder.pid"
}

case "$cmd" in
    start)
        if ! start; then
            echo "virtual-audio: the sound server did not start (see $dir/pulseaudio.log)" >&2
            cat "$dir/pulseaudio.log" >&2 2>/dev/null || true
            stop
            exit 1
        fi
        ;;
    stop) stop ;;
    *)
        echo "usage: virtual-audio.sh start|stop DIR" >&2
        exit 2
        ;;
esac
