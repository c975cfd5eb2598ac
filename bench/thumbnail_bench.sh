#!/usr/bin/env bash
# Thumbnails per second of Debian's assimp test models at 256 x 256: ifsrender as a file
# manager runs it (one process a file) and as an asset pipeline runs it (a batch), on one
# core and on every core, beside f3d --output under Xvfb on the same files (f3d has no
# path without a display). Rounds alternate between the tools; medians are printed.
#   bash bench/thumbnail_bench.sh IFSRENDER [ROUNDS]
# Needs Debian's assimp-testmodels, f3d and xvfb (installed when missing). Only pictures
# that show something count as thumbnails.
set -euo pipefail
ifsrender=$(realpath "${1:?usage: thumbnail_bench.sh IFSRENDER [ROUNDS]}")
rounds=${2:-3}
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages assimp-testmodels f3d xvfb
models=/usr/share/assimp/models
cores=$(nproc)
work=$(mktemp -d /tmp/thumbnail_bench_XXXXXX)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# The models of the formats the thumbnailer entry names, by their extension.
mapfile -t files < <(find "$models" -type f \
    \( -iname '*.obj' -o -iname '*.stl' -o -iname '*.ply' -o -iname '*.gltf' -o -iname '*.glb' \
       -o -iname '*.3mf' -o -iname '*.3ds' \) | sort)
printf '%s\n' "${files[@]}" >"$work/files"
# A batch refuses two files of one name (their thumbnails would meet): the n-th file of
# each name goes into the n-th batch, run one after the other.
awk -F/ '{print $0 > (dir "/batch" (++seen[$NF]))}' dir="$work" "$work/files"
echo "files: ${#files[@]} ($models: obj stl ply gltf glb 3mf 3ds); cores: $cores"

display=:$((100 + RANDOM % 800))
Xvfb "$display" -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1

# Each runner makes every file's thumbnail into the folder $1, pinned to the first core
# when $2 is 1core; affinity passes on to every process it starts.
pin_for() { [ "$1" = 1core ] && echo "taskset -c 0" || true; }
ifsrender_processes() {  # one process a file, as a file manager starts it
    local out=$1 i=0 file
    while read -r file; do
        $(pin_for "$2") "$ifsrender" --thumbnail 256 "$file" "$out/$((i++)).png" 2>/dev/null || true
    done <"$work/files"
}
ifsrender_batch() {  # batches, one worker a core it may use
    local jobs=1 batch
    [ "$2" = allcores ] && jobs=$cores
    for batch in "$work"/batch*; do
        mkdir -p "$1/${batch##*/}"
        $(pin_for "$2") xargs -d '\n' "$ifsrender" --thumbnail 256 --out-dir "$1/${batch##*/}" \
            --jobs "$jobs" <"$batch" 2>/dev/null || true
    done
}
f3d_processes() {  # one process a file, one at a time on a core
    local parallel=1
    [ "$2" = allcores ] && parallel=$cores
    awk -v out="$1" '{print $0; print out "/" NR ".png"}' "$work/files" |
        $(pin_for "$2") xargs -d '\n' -n 2 -P "$parallel" sh -c \
            'DISPLAY='"$display"' timeout 60 f3d --no-background --resolution=256,256 --output="$1" "$0" >/dev/null 2>&1 || true'
}

# The PNG files given that show anything: f3d writes a picture of its background alone
# (transparent with --no-background) for a file it cannot read or draw.
count_drawn='
import struct, sys, zlib
drawn = 0
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    at, idat, width, channels = 8, b"", 0, 3
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            width, _, _, colour = struct.unpack(">IIBB", data[at + 8:at + 18])
            channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour, 3)
        elif kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    rows = zlib.decompress(idat)
    stride = 1 + width * channels
    # All-zero samples stay zero under every PNG filter; the filter bytes are skipped.
    drawn += any(any(rows[r + 1:r + stride]) for r in range(0, len(rows), stride))
print(drawn)'

# Runs one case: prints its seconds and the thumbnails made that show something.
run_case() {
    local runner=$1 where=$2 out="$work/out"
    rm -rf "$out" && mkdir -p "$out"
    local start end made
    start=$(date +%s.%N)
    "$runner" "$out" "$where"
    end=$(date +%s.%N)
    made=$(find "$out" -name '*.png' -size +0 -print0 | xargs -0 -r python3 -c "$count_drawn")
    echo "$(echo "$end - $start" | bc) $made"
}

cases=("ifsrender_processes 1core" "ifsrender_batch 1core" "ifsrender_batch allcores"
    "f3d_processes 1core" "f3d_processes allcores")
for ((round = 1; round <= rounds; ++round)); do
    for runner_where in "${cases[@]}"; do
        name=${runner_where// /-}
        read -r seconds made < <(run_case $runner_where)
        echo "$name $seconds $made" >>"$work/results"
        echo "round $round: $name ${seconds}s, $made thumbnails" >&2
    done
done

echo
printf '| %-26s | %9s | %10s | %8s | %14s |\n' "run" "seconds" "thumbnails" "files/s" \
    "thumbnails/s"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..28})" "$(printf -- '-%.0s' {1..11})" \
    "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..16})"
for runner_where in "${cases[@]}"; do
    name=${runner_where// /-}
    median=$(awk -v n="$name" '$1 == n {print $2}' "$work/results" | sort -g |
        awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
    made=$(awk -v n="$name" '$1 == n {print $3}' "$work/results" | sort -g | tail -1)
    printf '| %-26s | %9.2f | %10s | %8.1f | %14.1f |\n' "$name" "$median" "$made/${#files[@]}" \
        "$(echo "${#files[@]} / $median" | bc -l)" "$(echo "$made / $median" | bc -l)"
done
