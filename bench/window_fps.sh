#!/usr/bin/env bash
# The viewer's frames per second in a real window, read from its caption: Xvfb on a free
# display, the viewer (classic SDL 1.2) opened on MESH with IFSVIEW_THREADS=N, the caption's
# "F frames/s" sampled once a second. For each thread count two kinds of frame, the runs
# interleaved over the rounds: "moving" with IFSVIEW_STILL=off, so that every frame is drawn
# whole as while the camera moves, and "still" as the viewer runs when no key is held.
#
#   bench/window_fps.sh BUILD_DIR MESH [THREADS...]   (default threads: 1 15)
#   ROUNDS=R SAMPLE_SECONDS=S set the rounds (3) and the seconds sampled per run (6).
# Prints one line per thread count and kind: the median of the runs' medians.
set -euo pipefail
build=$1
mesh=$2
shift 2
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 15)
rounds=${ROUNDS:-3}
seconds=${SAMPLE_SECONDS:-6}

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One run: the median of the frame rates its caption showed after the first two seconds.
run_once() {
    local n=$1 still=$2
    IFSVIEW_THREADS=$n IFSVIEW_STILL=$still "$build/ifsview" "$mesh" </dev/null >/dev/null 2>&1 &
    local viewer=$!
    local window
    window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$viewer" | head -1)
    local rates=()
    for second in $(seq $((seconds + 2))); do
        sleep 1
        [ "$second" -le 2 ] && continue
        local caption
        caption=$(xdotool getwindowname "$window" 2>/dev/null || true)
        [[ $caption =~ \ ([0-9]+)\ frames/s$ ]] && rates+=("${BASH_REMATCH[1]}")
    done
    kill "$viewer" 2>/dev/null || true
    wait "$viewer" 2>/dev/null || true
    printf '%s\n' "${rates[@]}" | median
}

declare -A results
for round in $(seq "$rounds"); do
    for n in "${threads[@]}"; do
        for still in off normal; do
            results["$n $still"]+="$(run_once "$n" "$still") "
        done
    done
done
echo "mesh=$(basename "$mesh") rounds=$rounds seconds=$seconds"
for n in "${threads[@]}"; do
    for still in off normal; do
        kind=moving
        [ "$still" = normal ] && kind=still
        runs=${results["$n $still"]}
        echo "threads=$n $kind frames/s median=$(echo $runs | tr ' ' '\n' | median) runs: $runs"
    done
done
