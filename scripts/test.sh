#!/usr/bin/env bash
# Installs what the build and the tests need, then builds and runs every test twice:
# once optimised (build/release) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev xvfb xdotool x11-apps assimp-testmodels \
    clang libclang-rt-14-dev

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
echo "=== fuzz targets (about 30 s each) ==="
bash tests/fuzz/run.sh 30 || status=1
exit $status
