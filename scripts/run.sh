#!/usr/bin/env bash
# Installs what the viewer needs, builds the viewer and the sample meshes (not the tests
# or benchmarks) and starts it in the build folder, where the samples are in data/.
#   bash scripts/run.sh               asks for a sample's name (cube, sphere, torus)
#   bash scripts/run.sh FILE          opens FILE (IFS, OBJ, STL, PLY, glTF, ...)
# Arguments go on to ifsview as they are.
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSVIEW_TESTS=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target ifsview samples
# With a FILE the viewer runs in the folder the script was started from, so that FILE
# means what it meant there; without one, in the build folder, whose data/ holds the
# samples the prompt looks for.
has_file=false
expects_value=false
options_done=false
for arg in "$@"; do
    if [[ $expects_value == true ]]; then
        expects_value=false
    elif [[ $options_done == false && $arg == -- ]]; then
        options_done=true
    elif [[ $options_done == false && $arg == -?* ]]; then
        case $arg in
            --light | --fps | --up | --max-memory | --timeout | --threads) expects_value=true ;;
        esac
    else
        has_file=true
    fi
done
if [[ $has_file == true ]]; then
    cd "$started_in"
    exec "$repo/build/run/ifsview" "$@"
fi
cd build/run
exec ./ifsview "$@"
