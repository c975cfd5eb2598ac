#!/usr/bin/env bash
# The Debian package on a fresh Debian: a minimal system of this machine's release made
# by mmdebstrap into BUILD/fresh-debian, the package installed into it by apt (its
# dependencies from Debian's archive, nothing from this machine), then that system's
# thumbnailer run as a file manager runs it, inside bubblewrap with that system as /usr,
# for IFS, OBJ, STL, PLY and glTF files.
#   bash scripts/deb-check.sh [BUILD]     (default build/release, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages mmdebstrap "${DESKTOP_TEST_PACKAGES[@]}"
build=$(realpath "${1:-build/release}")
(cd "$build" && cpack -G DEB -B "$build/fresh-debian-package" >/dev/null)
deb=$(ls "$build"/fresh-debian-package/*.deb)
root=$build/fresh-debian
rm -rf "$root"
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The hook lets apt inside see the package file given by its path.
mmdebstrap --quiet --variant=apt --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
    --include="$deb" "$release" "$root"
echo "fresh $release with $(basename "$deb"): $(chroot "$root" dpkg-query -W -f='${Version}' ifsview)"
IFSVIEW_FRESH_DEBIAN_ROOT=$root "$build/tests/desktop/desktop_tests" \
    --gtest_filter='DebianPackage.OnAFreshDebian*'
