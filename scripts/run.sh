#!/usr/bin/env bash
# Installs what the viewer needs, builds the viewer and the sample meshes (not the tests
# or benchmarks) and starts it in the build folder, where the samples are in data/.
#   bash scripts/run.sh               asks for a sample's name (cube, sphere, torus)
#   bash scripts/run.sh FILE          opens FILE (IFS, OBJ, STL, PLY, glTF, ...)
# Arguments go on to ifsview; a FILE relative to where the script was started stays so.
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSVIEW_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target ifsview samples
args=()
options_done=false
for arg in "$@"; do
    if [[ $options_done == false && $arg == -* ]]; then
        [[ $arg == -- ]] && options_done=true
        args+=("$arg")
    elif [[ $arg == /* ]]; then
        args+=("$arg")
    else
        args+=("$started_in/$arg")
    fi
done
cd build/run
exec ./ifsview "${args[@]}"
