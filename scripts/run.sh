#!/usr/bin/env bash
# Installs what the viewer needs, builds it and starts it in the build folder,
# where the sample meshes are in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)"
cd build/release
exec ./ifsview
