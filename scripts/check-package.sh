#!/usr/bin/env bash
# Builds the Debian package as the README builds it and checks it the way a user gets it: the
# control fields, lintian's hardening tags, the files it puts on the system, the desktop entry and
# metainfo as installed, that the installed orlavane-convert converts both ways, and that the
# installed program answers --version without a display, opens its window "Orlavane" on an X server
# with an icon in every installed size, and exits cleanly when that window is closed.
#
#   scripts/check-package.sh DIR
#
# The package is built in a folder of its own, DIR/check-package-build: Release, with g++, as Debian
# builds its packages. The hardening check needs that compiler: in C++, clang turns none of glibc's
# printf family into checked calls, which leaves lintian nothing to tell a fortified binary by.
#
# Needs cmake (cpack), ninja, g++, file and dpkg-dev (dpkg-shlibdeps), lintian, desktop-file-utils,
# appstream, xvfb, xdotool, x11-utils (xprop) and python3 (to ask the window to close, as a window
# manager would). Prints one PASS or FAIL line last and exits non-zero on failure. Leaves its files
# in DIR/check-package.

set -euo pipefail

readonly WINDOW_TIMEOUT=20 # seconds for the window to appear
readonly EXIT_TIMEOUT=10   # seconds for the program to end once its window is closed

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)

fail() {
    echo "check-package: FAIL: $*" >&2
    exit 1
}

note() {
    echo "check-package: $*"
}

[[ $# -eq 1 ]] || {
    echo "usage: $0 DIR" >&2
    exit 2
}
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)/check-package-build

for tool in cmake cpack ninja g++ gzip file dpkg dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli Xvfb xdotool \
    xprop python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(dirname "$build_dir")/check-package
root=$work/root
rm -rf "$work"
mkdir -p "$work"

app_pid=
xvfb_pid=
cleanup() {
    local status=$?
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work/runtime"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the package -------------------------------------------------------------------------------

note "building the package in $build_dir"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    >"$work/configure.log" 2>&1 || {
    cat "$work/configure.log" >&2
    fail "the package build did not configure"
}
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 || {
    tail -n 50 "$work/build.log" >&2
    fail "the package build failed"
}
note "running cpack in $build_dir"
(cd "$build_dir" && cpack -G DEB) >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log" | tail -n 1)
[[ -n $deb && -f $deb ]] || {
    cat "$work/cpack.log" >&2
    fail "cpack named no package it generated"
}
note "package: $deb"

field() { dpkg-deb --field "$deb" "$1"; }
package=$(field Package)
version=$(field Version)
arch=$(field Architecture)
depends=$(field Depends)
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

[[ $package == orlavane ]] || fail "Package is '$package', not orlavane"
[[ -n $project_version && ($version == "$project_version" || $version == "$project_version"-*) ]] ||
    fail "Version '$version' is not the project's version '$project_version'"
[[ $arch == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$arch'"
[[ $(basename "$deb") == "${package}_${version}_${arch}.deb" ]] ||
    fail "$(basename "$deb") is not named ${package}_${version}_${arch}.deb"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)', not utils"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
note "Depends: $depends"
for dependency in libc6 libqt6widgets6; do
    [[ ", $depends," =~ ,\ ${dependency}[\ ,] ]] ||
        fail "Depends does not name $dependency: dpkg-shlibdeps did not run on the binary"
done

# Where Debian 12's GNOME runs Wayland, and for Qt's own texts in the user's language.
recommends=$(field Recommends)
note "Recommends: $recommends"
for recommended in qt6-wayland qt6-translations-l10n; do
    [[ ", $recommends," =~ ,\ ${recommended}[\ ,] ]] || fail "Recommends does not name $recommended"
done

# Every tag lintian has is shown; the hardening ones (the distribution's build flags missing from
# the binary) fail the check.
note "lintian $(basename "$deb")"
lintian --fail-on none --display-info --display-experimental --pedantic "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || {
    cat "$work/lintian.txt" "$work/lintian.err" >&2
    fail "lintian did not run"
}
sed 's/^/    /' "$work/lintian.txt"
if grep -E '^[A-Z]: [^ ]+: hardening-' "$work/lintian.txt"; then
    fail "lintian finds the binary built without the distribution's hardening (above)"
fi

dpkg-deb --contents "$deb" >"$work/contents.txt"
if grep -E '\./usr/local/|index\.theme$' "$work/contents.txt"; then
    fail "the package holds files outside its place (above)"
fi

# --- the files as installed ----------------------------------------------------------------------

dpkg-deb -x "$deb" "$root"
desktop=$root/usr/share/applications/orlavane.desktop
metainfo=$root/usr/share/metainfo/orlavane.metainfo.xml
changelog=$root/usr/share/doc/orlavane/changelog.Debian.gz
expected=(
    "$root/usr/share/doc/orlavane/copyright"
    "$changelog"
    "$root/usr/share/man/man1/orlavane.1.gz"
    "$root/usr/share/man/man1/orlavane-convert.1.gz"
    "$root/usr/share/bash-completion/completions/orlavane"
    "$root/usr/share/bash-completion/completions/orlavane-convert"
    "$desktop"
    "$metainfo"
    "$root/usr/share/icons/hicolor/scalable/apps/orlavane.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("$root/usr/share/icons/hicolor/${size}x${size}/apps/orlavane.png")
done
for file in "${expected[@]}"; do
    [[ -f $file && -s $file ]] || fail "the package does not install ${file#"$root"}"
done
[[ -f $root/usr/bin/orlavane && -x $root/usr/bin/orlavane ]] || fail "the package does not install /usr/bin/orlavane"
[[ -f $root/usr/bin/orlavane-convert && -x $root/usr/bin/orlavane-convert ]] ||
    fail "the package does not install /usr/bin/orlavane-convert"
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/orlavane.png
    # A PNG's width and height are the big-endian words at bytes 16 and 20 of its header chunk.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
    [[ $width == "$size" && $height == "$size" ]] || fail "the ${size}x${size} icon is ${width}x${height}"
done

# The entry must start the program wherever the package put it, and name the installed icon.
grep -qx 'Exec=orlavane' "$desktop" || fail "the desktop entry's Exec is not the bare program name: $(grep '^Exec=' "$desktop")"
grep -qx 'Icon=orlavane' "$desktop" || fail "the desktop entry's Icon is not orlavane"
grep -qx 'StartupNotify=true' "$desktop" || fail "the desktop entry does not say StartupNotify=true"
categories=$(sed -n 's/^Categories=//p' "$desktop")
for category in Utility TextTools; do
    [[ ";$categories" == *";$category;"* ]] || fail "the desktop entry's Categories ($categories) lack $category"
done
grep -q '<id>orlavane</id>' "$metainfo" || fail "the metainfo's id is not orlavane"
grep -q '<launchable type="desktop-id">orlavane.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch orlavane.desktop"
grep -q "<release version=\"$project_version\"" "$metainfo" || fail "the metainfo has no release $project_version"
changelog_version=$(gzip -dc "$changelog" | sed -n '1s/^orlavane (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] ||
    fail "the changelog's latest entry is '$changelog_version', the package is $version"
if grep -rlF -e "$build_dir" -e "$source_dir" -e /usr/local "$root/usr/share"; then
    fail "installed files name a path of this machine (above)"
fi

note "desktop-file-validate ${desktop#"$root"}"
desktop-file-validate "$desktop" || fail "desktop-file-validate found errors"
note "appstreamcli validate ${metainfo#"$root"}"
cmake -DAPPSTREAMCLI="$(command -v appstreamcli)" -DMETAINFO="$metainfo" \
    -P "$source_dir/packaging/validate-metainfo.cmake" || fail "appstreamcli found errors"

# --- the installed program ------------------------------------------------------------------------

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/orlavane" --version 2>&1) ||
    fail "orlavane --version without a display failed: $answer"
[[ $answer == "orlavane $project_version" ]] || fail "orlavane --version says '$answer'"
note "orlavane --version without a display: $answer"

# The converter needs no display at all: text to references and back, through a pipe.
converter=$root/usr/bin/orlavane-convert
converted=$(printf 'Hi \342\202\254\360\237\230\200\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$converter" -e) ||
    fail "orlavane-convert -e failed"
[[ $converted == '&#72;&#105;&#32;&#8364;&#55357;&#56832;&#10;' ]] || fail "orlavane-convert -e gives '$converted'"
back=$(printf '%s' "$converted" | "$converter" -d) || fail "orlavane-convert -d failed"
[[ $back == $'Hi \342\202\254\360\237\230\200' ]] || fail "orlavane-convert -d gives back '$back'"
status=0
printf '&#6x;' | "$converter" -d >/dev/null 2>"$work/convert.err" || status=$?
[[ $status == 1 && $(<"$work/convert.err") == "orlavane-convert: (standard input): byte 0: ''6x'' is not a valid integer value." ]] ||
    fail "orlavane-convert -d on '&#6x;' exits $status with: $(<"$work/convert.err")"
answer=$("$converter" --version) || fail "orlavane-convert --version failed"
[[ $answer == "orlavane-convert $project_version" ]] || fail "orlavane-convert --version says '$answer'"
manual=$root/usr/share/man/man1/orlavane-convert.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null) || fail "man cannot show ${manual#"$root"}"
[[ -z $warnings ]] || fail "the manual page ${manual#"$root"} has warnings: $warnings"
note "orlavane-convert converts both ways: $converted"

# -displayfd lets the server pick a free display and report it once it accepts connections; -noreset
# keeps it from resetting when the readiness probe disconnects, which would refuse the program.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || {
        cat "$work/xvfb.log" >&2
        fail "Xvfb did not start"
    }
    sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb reported no display within 10 s"
DISPLAY=:$(tr -d '[:space:]' <"$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
note "Xvfb on $DISPLAY"

"$root/usr/bin/orlavane" </dev/null >"$work/orlavane.log" 2>&1 &
app_pid=$!

window=
deadline=$((SECONDS + WINDOW_TIMEOUT))
while ((SECONDS < deadline)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        cat "$work/orlavane.log" >&2
        fail "orlavane ended before its window appeared"
    fi
    window=$(xdotool search --onlyvisible --name '^Orlavane$' 2>/dev/null | head -n 1) || true
    [[ -n $window ]] && break
    sleep 0.2
done
[[ -n $window ]] || {
    cat "$work/orlavane.log" >&2
    fail "no window named Orlavane appeared within $WINDOW_TIMEOUT s"
}
owner=$(xdotool getwindowpid "$window" 2>/dev/null) || owner=
[[ $owner == "$app_pid" ]] || fail "the Orlavane window belongs to pid '$owner', not to orlavane ($app_pid)"
note "window $window \"$(xdotool getwindowname "$window")\" is up"

# The window manager picks the icon for the title bar and the task switcher from these sizes.
offered=$(xprop -len 100000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' |
    sed 's/Icon (\([0-9]*\) x \([0-9]*\))/\1x\2/' | sort -n | tr '\n' ' ')
note "window icon sizes: $offered"
for size in 16 22 24 32 48 64 128 256; do
    [[ " $offered" == *" ${size}x${size} "* ]] || fail "the window offers no ${size}x${size} icon, only: $offered"
done

# Close it as a window manager does, with WM_DELETE_WINDOW: the program should then end on its own.
python3 -I - "$window" <<'EOF'
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class Event(ctypes.Union):  # XEvent: every event padded to 24 longs
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = int(sys.argv[1])
event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
if not x11.XSendEvent(display, event.client.window, 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x11.XFlush(display)
x11.XCloseDisplay(display)
EOF

deadline=$((SECONDS + EXIT_TIMEOUT))
while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.2
done
kill -0 "$app_pid" 2>/dev/null && fail "orlavane still runs $EXIT_TIMEOUT s after its window was closed"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || {
    cat "$work/orlavane.log" >&2
    fail "orlavane exited with $status after its window was closed"
}

echo "check-package: PASS: $(basename "$deb") installs, validates, opens \"Orlavane\" and exits 0 when closed"
