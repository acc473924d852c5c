# Sourced by the other scripts: makes sure the Debian packages a step needs are there.
# As root it installs what is missing with apt; otherwise it prints the apt line and stops.

orlavane_need_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0  # not a Debian system: let the build speak
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
            { echo "apt-get could not install: ${missing[*]}" >&2; exit 1; }
    else
        echo "Orlavane needs these Debian packages first; install them as root (or with sudo):" >&2
        echo "    apt-get install ${missing[*]}" >&2
        exit 1
    fi
}

# What building the program needs.
ORLAVANE_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev
    fonts-dejavu-core pkg-config libwayland-dev wayland-protocols qt6-base-private-dev)

# What the full test run needs on top: both compilers, the test and benchmark libraries, the
# sanitizer and fuzzer runtimes, a virtual X display and the tools that drive it, Qt's translations
# (the context menu in German and Arabic), Qt's private headers (a test tells Qt that a screen
# reader listens), a session bus, the AT-SPI bus and pyatspi (a choice made as a screen reader makes
# it), a headless Wayland compositor with Qt's Wayland platform and the tools that drive it, the
# package tools, lintian and the validators, and the cross compilers, qemu-user and GoogleTest's
# sources for the other architectures' tests.
ORLAVANE_TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
    g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu qemu-user googletest
    xvfb xauth xdotool xclip x11-utils openbox qt6-translations-l10n
    dbus-daemon at-spi2-core python3-pyatspi
    sway wtype wl-clipboard grim qt6-wayland
    dpkg-dev file python3 lintian desktop-file-utils appstream)

orlavane_jobs() {
    nproc 2>/dev/null || echo 2
}
