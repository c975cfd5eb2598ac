#!/usr/bin/env bash
# The viewer in the browser: builds web/ with emscripten into build/web/ and serves the page
# on 127.0.0.1 only.
#   bash scripts/web.sh [--build] [--port N]
set -euo pipefail
cd "$(dirname "$0")/.."
only_build=0
port=8325
while [ $# -gt 0 ]; do
    case "$1" in
        --build) only_build=1 ;;
        --port) port=${2:?}; shift ;;
        *) echo "usage: bash scripts/web.sh [--build] [--port N]" >&2
           echo "Try 'bash scripts/web.sh --build'" >&2
           exit 2 ;;
    esac
    shift
done

source scripts/packages.sh
ensure_packages emscripten nodejs python3 cmake make g++ pkg-config libsdl1.2-dev libpng-dev libassimp-dev
# emcc's optimizer needs Debian's node modules, also when another node comes first on PATH.
export NODE_PATH=/usr/share/nodejs

out=build/web
mkdir -p "$out"
sources=(web/web_main.cpp scene/*.cpp io/ifs/*.cpp io/console/*.cpp render/*.cpp)
# The window's code and what it shares with ifsrender, less the desktop's entry, key card
# and screenshots and the offscreen frames (PNG files).
for file in app/shared/*.cpp app/window/*.cpp; do
    case "$file" in app/window/main.cpp|app/window/key_card.cpp|app/window/screenshot.cpp|app/shared/offscreen_frame.cpp) ;;
        *) sources+=("$file") ;;
    esac
done
# The same exactness flags as the native build; SSE2 through wasm SIMD.
emcc -std=c++20 -O3 -I. -Wall -Wextra -ffp-contract=off -fno-builtin-sin -fno-builtin-cos \
    -msimd128 -msse2 "${sources[@]}" -o "$out/ifsview_wasm.js" \
    -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0 \
    -sEXPORTED_RUNTIME_METHODS=ccall,FS -sEXPORTED_FUNCTIONS=_main,_ifsview_open,_ifsview_fly,_ifsview_look,_ifsview_frame_rgb,_ifsview_depth_cells,_ifsview_median_draw_ms,_ifsview_mean_draw_ms,_ifsview_key_card
cp web/index.html web/ifsview.js "$out/"
# The SSE2 emulation's check, run with node by scripts/test.sh.
emcc -std=c++20 -O3 -I. -ffp-contract=off -msimd128 -msse2 tests/web/double_pair_check.cpp \
    -sSINGLE_FILE=1 -o "$out/double_pair_check.js"
# The samples beside the page, for share links (index.html?mesh=data/torus.ifs&keys=w*20).
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target samples >/dev/null
mkdir -p "$out/data" && cp build/release/data/*.ifs "$out/data/"
echo "built $out/index.html"
[ "$only_build" -eq 1 ] && exit 0

echo "serving on http://127.0.0.1:$port/index.html (Ctrl-C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out"
