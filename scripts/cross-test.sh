#!/usr/bin/env bash
# The project built for another processor and tested under qemu-user:
#   scripts/cross-test.sh aarch64
# Makes an arm64 sysroot of the -dev packages (mmdebstrap, extract only, from this
# machine's apt sources; the host's packages stay as they are), builds into build/aarch64/
# only what the run needs, runs the frame-hash suites and the differential tests under
# qemu, and compares ifsrender's frames (PNG and depth) byte for byte with the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" != aarch64 ] || [ $# -ne 1 ]; then
    echo "usage: scripts/cross-test.sh aarch64" >&2
    echo "Try 'scripts/cross-test.sh aarch64'" >&2
    exit 2
fi

source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev g++-aarch64-linux-gnu qemu-user mmdebstrap
jobs=$(nproc)

# --- the sysroot ------------------------------------------------------------------------
sysroot=$root/build/cross/aarch64-sysroot
sysroot_packages=libc6-dev,libstdc++-12-dev,libsdl1.2-dev,libsdl-image1.2-dev,libsdl-ttf2.0-dev,libpng-dev,libassimp-dev,libgtest-dev,libseccomp-dev
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
stamp="$suite $sysroot_packages $sysroot"
if [ "$(cat "$sysroot.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "=== arm64 sysroot ($suite) ==="
    rm -rf "$sysroot" "$sysroot.stamp"
    mkdir -p "$(dirname "$sysroot")"
    # The mirrors are this machine's own apt sources (the Debian ones).
    sources=()
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -s "$file" ] && grep -q '/debian' "$file" && sources+=("$file")
    done
    mmdebstrap --quiet --variant=extract --architectures=arm64 --include="$sysroot_packages" \
        "$suite" "$sysroot" "${sources[@]}"
    # Absolute links point into the host: make them relative, inside the sysroot.
    find "$sysroot" -path "$sysroot/dev" -prune -o -type l -lname '/*' -print | while read -r link; do
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
    done
    # CMake package files name libraries by their host paths (the lines that detect a
    # moved /usr stay as they are).
    for file in "$sysroot"/usr/lib/aarch64-linux-gnu/cmake/*/*.cmake; do
        sed -i -E "/_realOrig/!s#([\";:>]|^ *)/usr/lib/aarch64-linux-gnu/#\1$sysroot/usr/lib/aarch64-linux-gnu/#g" "$file"
    done
    echo "$stamp" >"$sysroot.stamp"
fi

# --- build ------------------------------------------------------------------------------
echo "=== aarch64 build ==="
targets=(unit_tests regression_tests scan_tests ifsrender samples)
cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DIFSVIEW_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/aarch64 -j "$jobs" --target "${targets[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs" --target ifsrender samples

status=0
# --- the suites under qemu ----------------------------------------------------------------
echo "=== aarch64 tests under qemu ==="
# The renderer's unit tests with them; of the split-frame tests the short ones (every thread
# count takes six minutes under qemu; ifsrender --threads below is compared byte for byte).
# The look files' frames import their files through the confined child, which (as every
# import test) does not run under qemu-user; their looks are drawn by the scan tests here.
(cd build/aarch64 && ctest --output-on-failure -j "$jobs" \
    -R '^(regression\.|scan\.|unit\.(RasterDifferential|TransformDifferential|RasterDispatch|DoublePair|EdgeStep|DrawSpan|FillTriangle|DrawMeshTest|DrawingOrderFrames|FrameTest|ParallelFrame\.(ShortFlight|LeavesASmall)))' \
    -E 'LookFileFrames') ||
    status=1

# --- ifsrender's frames against the native build -------------------------------------------
echo "=== ifsrender frames: aarch64 against native ==="
out=build/aarch64/frames
rm -rf "$out" && mkdir -p "$out"
same=0
differ=0
compare() {  # NAME MESH ARGS...
    local name=$1 mesh=$2
    shift 2
    if build/release/tools/ifsrender/ifsrender "build/release/data/$mesh" \
        --out "$out/$name.native.png" --depth "$out/$name.native.u32" "$@" &&
        qemu-aarch64 -L "$sysroot" build/aarch64/tools/ifsrender/ifsrender "build/aarch64/data/$mesh" \
            --out "$out/$name.aarch64.png" --depth "$out/$name.aarch64.u32" "$@" &&
        cmp -s "$out/$name.native.png" "$out/$name.aarch64.png" &&
        cmp -s "$out/$name.native.u32" "$out/$name.aarch64.u32"; then
        same=$((same + 1))
    else
        echo "differs: $name ($mesh $*)"
        differ=$((differ + 1))
    fi
}
for mesh in cube torus sphere; do
    if ! cmp -s "build/release/data/$mesh.ifs" "build/aarch64/data/$mesh.ifs"; then
        echo "differs: the sample $mesh.ifs"
        differ=$((differ + 1))
    fi
    compare "$mesh-start" "$mesh.ifs"
    compare "$mesh-fly" "$mesh.ifs" --keys 'w*30,a*10,z*20,left*3,-*40'
    compare "$mesh-threads" "$mesh.ifs" --keys 'right*5,left*10,right*4,up*3,down*2,c*15,s*20' --threads 3
    compare "$mesh-long" "$mesh.ifs" --keys '-*1000,z*1000,c*997,w*3'
    compare "$mesh-smooth" "$mesh.ifs" --keys 'w*20,left*4,up*2' --shade smooth --background '#304050'
    compare "$mesh-smooth-threads" "$mesh.ifs" --keys 'right*3,s*5' --shade smooth --crease 30 --threads 3
done
# Frames with nothing drawn would match whatever the flight did: each must show the mesh.
for depth in "$out"/*.native.u32; do
    drawn=$(od -An -v -tu4 -w4 "$depth" | awk '$1 < 2000000000 { n++ } END { print n + 0 }')
    if [ "$drawn" -lt 1000 ]; then
        echo "differs: $(basename "$depth") shows almost nothing ($drawn cells drawn)"
        differ=$((differ + 1))
    fi
done
echo "ifsrender frames: $same passed, $differ failed"
[ "$differ" -eq 0 ] || status=1
exit $status
