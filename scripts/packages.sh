# Installs the Debian packages given as arguments that are not installed yet.
# Sourced by the run and test scripts; needs root (or sudo) only when something is missing.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake make g++ pkg-config libsdl1.2-dev libsdl-image1.2-dev libpng-dev libassimp-dev libseccomp-dev
    libsdl-ttf2.0-dev fonts-dejavu-core)
# The man pages (help2man), the Debian package (dpkg-shlibdeps) and the desktop tests: the
# thumbnailer in a sandbox, the file types, the viewer's entry, the pages set by groff.
DESKTOP_TEST_PACKAGES=(help2man dpkg-dev bubblewrap shared-mime-info libglib2.0-bin
    desktop-file-utils groff-base)
