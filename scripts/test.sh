#!/usr/bin/env bash
# Installs what the build and the tests need, then builds and runs every test twice:
# once optimised (build/release) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/sanitize); then the split-frame tests under
# ThreadSanitizer (build/tsan); the Debian package installed on a fresh Debian
# (scripts/deb-check.sh); then the aarch64 build under qemu (scripts/cross-test.sh) and
# the browser build in headless Chromium, both against the native frames.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev xvfb xdotool x11-apps assimp-testmodels \
    clang libclang-rt-14-dev "${DESKTOP_TEST_PACKAGES[@]}"

jobs=$(nproc)
status=0
for variant in release sanitize; do
    sanitize=OFF
    [ "$variant" = sanitize ] && sanitize=ON
    echo "=== $variant build ==="
    cmake -S . -B "build/$variant" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSVIEW_SANITIZE=$sanitize >/dev/null
    cmake --build "build/$variant" -j "$jobs"
    echo "=== $variant tests ==="
    (cd "build/$variant" && ctest --output-on-failure -j "$jobs") || status=1
done
echo "=== the Debian package on a fresh Debian: the thumbnailer in a sandbox ==="
bash scripts/deb-check.sh build/release || status=1
echo "=== the frame guards with every frame repainted from what it kept, and with none ==="
for still in always off; do
    (cd build/release && IFSVIEW_STILL=$still ctest --output-on-failure -j "$jobs" \
        -R 'regression|scan|Differential|ParallelFrame|DrawingOrder|FrameSequence') || status=1
done
echo "=== thread sanitizer: frames split across threads ==="
# Only the unit-test program is built, and only the short split-frame tests run, to keep
# it brief; and the walls of the importer's child, whose filter must let this runtime work.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSVIEW_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target unit_tests
(cd build/tsan && SDL_VIDEODRIVER=dummy TSAN_OPTIONS=halt_on_error=1 \
    ./tests/unit_tests --gtest_filter='ParallelFrame.ShortFlight*:ParallelFrame.LeavesASmall*:ChildConfinement.*') || status=1
echo "=== fuzz targets (about 30 s each) ==="
bash tests/fuzz/run.sh 30 || status=1
echo "=== aarch64 under qemu ==="
bash scripts/cross-test.sh aarch64 || status=1
echo "=== the browser build in headless Chromium ==="
ensure_packages chromium chromium-driver python3-selenium
(bash scripts/web.sh --build && node build/web/double_pair_check.js &&
    /usr/bin/python3 tests/web/browser_frames.py build/web build/release/tools/ifsrender/ifsrender \
        build/release/data build/web/check) || status=1
exit $status
