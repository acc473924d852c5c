# shellcheck shell=bash disable=SC2317  # the small predicates below are called through wait_until
# Sourced by wayland_test.sh: a private headless sway, the program under test on Qt's Wayland platform,
# and the helpers that drive both. The clock, the waits, the tool check, the hex dump and the cleanup
# are x11_session.sh's.
#
# sway will not run as root, so as root (as in CI) the compositor, the program and every tool run as
# nobody: the programs are copied into the session's folder, which that user can read, wherever the
# build lies. As any other user they simply run as that user.

HERE_SESSION=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/x11_session.sh
. "$HERE_SESSION/x11_session.sh"

WAYLAND_USER_ID=65534

# as_user COMMAND...: runs COMMAND as the session's user, in its environment. In the background,
# "${AS_USER[@]}" COMMAND... & leaves the pid of COMMAND itself in $!.
as_user() { "${AS_USER[@]}" "$@"; }

set_as_user() {
    AS_USER=(env "${SESSION_ENV[@]}")
    [ "$(id -u)" -eq 0 ] &&
        AS_USER=(setpriv --reuid=$WAYLAND_USER_ID --regid=$WAYLAND_USER_ID --clear-groups -- "${AS_USER[@]}")
}

# wayland_start CONFIG_LINES [PROGRAM...]: a new sway with the given configuration, and copies of the
# PROGRAMs in $SESSION_DIR/bin (named as they are); with wayland_holder among them, a pointer for
# the session's clicks (see its "pointer"). The compositor's pid goes where x11_session.sh
# keeps its display server's, so that it is ended last.
wayland_start() {
    local config=$1 program
    shift
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orlavane-wayland.XXXXXX") || return 1
    mkdir -p "$SESSION_DIR/bin" "$SESSION_DIR/home" "$SESSION_DIR/runtime" "$SESSION_DIR/work"
    for program in "$@"; do
        cp "$program" "$SESSION_DIR/bin/" || return 1
    done
    chmod 755 "$SESSION_DIR" "$SESSION_DIR/bin"
    chmod 700 "$SESSION_DIR/runtime"
    if [ "$(id -u)" -eq 0 ]; then
        chown "$WAYLAND_USER_ID:$WAYLAND_USER_ID" "$SESSION_DIR/home" "$SESSION_DIR/runtime" "$SESSION_DIR/work"
    fi
    printf '%s\n' "$config" >"$SESSION_DIR/sway.config"
    chmod 644 "$SESSION_DIR/sway.config"
    # Nothing of the caller's desktop reaches the session: no X display, no scaling, no theme.
    SESSION_ENV=(-i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$SESSION_DIR/home" "LANG=C.UTF-8"
        "XDG_RUNTIME_DIR=$SESSION_DIR/runtime" "WLR_BACKENDS=headless" "WLR_RENDERER=pixman"
        "WLR_LIBINPUT_NO_DEVICES=1")
    set_as_user
    "${AS_USER[@]}" sway -c "$SESSION_DIR/sway.config" >"$SESSION_DIR/sway.log" 2>&1 &
    SESSION_XVFB_PID=$!
    sway_up() { ls "$SESSION_DIR/runtime"/wayland-[0-9] >/dev/null 2>&1 && ls "$SESSION_DIR/runtime"/sway-ipc.* >/dev/null 2>&1; }
    sway_up_or_gone() { sway_up || ! kill -0 "$SESSION_XVFB_PID" 2>/dev/null; }
    if ! wait_until 20 sway_up_or_gone || ! sway_up; then
        echo "sway did not start; it said:" >&2
        cat "$SESSION_DIR/sway.log" >&2
        return 1
    fi
    local socket ipc
    socket=$(basename "$(ls "$SESSION_DIR/runtime"/wayland-[0-9] | head -n 1)")
    ipc=$(ls "$SESSION_DIR/runtime"/sway-ipc.* | head -n 1)
    SESSION_ENV+=("WAYLAND_DISPLAY=$socket" "SWAYSOCK=$ipc")
    set_as_user
    sway_answers() { as_user swaymsg -t get_version >/dev/null 2>&1; }
    wait_until 10 sway_answers || return 1
    OUTPUT_SIZE=$(output_size)
    if [ -x "$SESSION_DIR/bin/wayland_holder" ]; then
        "${AS_USER[@]}" "$SESSION_DIR/bin/wayland_holder" pointer >"$SESSION_DIR/pointer.out" 2>&1 &
        SESSION_PIDS+=("$!")
        pointer_ready() { grep -q '^ready$' "$SESSION_DIR/pointer.out" 2>/dev/null; }
        wait_until 10 pointer_ready || return 1
    fi
}

# wayland_start_app [NAME=VALUE...]: the program on Qt's Wayland platform (unless QT_QPA_PLATFORM is
# given otherwise); its pid in APP_PID.
wayland_start_app() {
    "${AS_USER[@]}" QT_QPA_PLATFORM=wayland "$@" "$SESSION_DIR/bin/orlavane" >>"$SESSION_DIR/app.log" 2>&1 &
    APP_PID=$!
    SESSION_PIDS+=("$APP_PID")
}

# tree: sway's tree of windows, as JSON.
tree() { as_user swaymsg -t get_tree 2>/dev/null; }

# window_info PID FIELD...: the fields of PID's first window in sway's tree, one a line: rect (X Y W H
# on the screen, the frame left out), floating, fullscreen, app_id, name, focused, count (the
# windows the process has).
window_info() {
    tree | python3 -c '
import json, sys
pid = int(sys.argv[1]); fields = sys.argv[2:]
found = []
def walk(node, floating):
    if node.get("pid") == pid:
        found.append((node, floating))
    for child in node.get("nodes", []):
        walk(child, False)
    for child in node.get("floating_nodes", []):
        walk(child, True)
walk(json.load(sys.stdin), False)
if not found:
    sys.exit(1)
node, floating = found[0]
for field in fields:
    if field == "rect":
        # Inside the frame of sway. A window of fixed size keeps its size in a frame the user resized,
        # which then no longer fits it: only a screenshot shows that size (see drawn_rect).
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
    elif field == "floating":
        print("yes" if floating else "no")
    elif field == "fullscreen":
        print("yes" if node.get("fullscreen_mode", 0) else "no")
    elif field == "count":
        print(len(found))
    else:
        print(node.get(field))
' "$@"
}

# window_rect PID: "X Y W H" of PID's window.
window_rect() { window_info "$1" rect; }

# window_size PID: "WxH" of PID's window.
window_size() {
    local x y w h
    read -r x y w h < <(window_rect "$1") || return 1
    echo "${w}x$h"
}

# window_count PID: how many windows PID has on the screen.
window_count() { window_info "$1" count 2>/dev/null || echo 0; }

# keys ARGUMENTS...: wtype with a harmless key first (Qt drops the first key of each call).
keys() { as_user wtype -k Shift_L "$@"; }

# type_text TEXT: types TEXT.
type_text() { keys -d 20 "$1"; }

# press COMBO...: presses each key combination, such as ctrl+a, Return or End.
press() {
    local combo args=() mods key m
    for combo in "$@"; do
        mods=()
        key=$combo
        while [[ "$key" == *+* ]]; do
            m=${key%%+*}
            key=${key#*+}
            case "$m" in
                ctrl) mods+=(ctrl) ;;
                shift) mods+=(shift) ;;
                alt) mods+=(alt) ;;
            esac
        done
        for m in "${mods[@]}"; do args+=(-M "$m"); done
        args+=(-k "$key")
        for m in "${mods[@]}"; do args+=(-m "$m"); done
    done
    keys "${args[@]}"
}

# click PID X Y [BUTTON]: a click at X,Y inside PID's window (left unless BUTTON is middle).
click() {
    local x y w h
    read -r x y w h < <(window_rect "$1") || return 1
    click_at $((x + $2)) $((y + $3)) "${4:-left}"
}

# click_at X Y [BUTTON]: a click at X,Y on the screen.
click_at() {
    as_user "$SESSION_DIR/bin/wayland_holder" click "$1" "$2" "${3:-left}" "${OUTPUT_SIZE%x*}" "${OUTPUT_SIZE#*x}"
}

# wl_copy ARGUMENTS...: wl-copy as the session's user, serving in the background until replaced.
wl_copy() {
    as_user wl-copy "$@" >/dev/null 2>&1
}

# wl_paste ARGUMENTS...: what the clipboard holds, as wl-paste gives it; nothing after 5 s.
wl_paste() { as_user timeout 5 wl-paste -n "$@" 2>/dev/null; }

# output_size: "WxH" of the screen in sway's (logical) pixels.
output_size() {
    as_user swaymsg -t get_outputs 2>/dev/null | python3 -c '
import json, sys
o = json.load(sys.stdin)[0]["rect"]
print("%dx%d" % (o["width"], o["height"]))'
}

# screenshot FILE [X Y W H]: the screen, or a part of it, as a binary PPM (in the output's own pixels).
screenshot() {
    if [ $# -gt 1 ]; then
        as_user grim -t ppm -g "$2,$3 ${4}x$5" - >"$1" 2>/dev/null
    else
        as_user grim -t ppm - >"$1" 2>/dev/null
    fi
}

# drawn_rect FILE R G B: "X Y W H", the smallest box around the pixels of colour R G B in the PPM FILE
# (a window's own background colour, which neither the desktop nor sway's frames are drawn in).
drawn_rect() {
    python3 - "$@" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
magic, width, height, depth, pixels = data.split(maxsplit=4)
width, height = int(width), int(height)
colour = bytes(int(c) for c in sys.argv[2:5])
row = 3 * width
xs, ys = [], []
for y in range(height):
    line = pixels[y * row:(y + 1) * row]
    first = line.find(colour)
    while first >= 0 and first % 3:
        first = line.find(colour, first + 1)
    if first < 0:
        continue
    last = line.rfind(colour)
    while last >= 0 and last % 3:
        last = line.rfind(colour, 0, last + 2)
    xs += [first // 3, last // 3]
    ys.append(y)
if not ys:
    sys.exit(1)
print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
EOF
}

# pixel FILE X Y: "R G B" of a pixel of the PPM FILE.
pixel() {
    python3 - "$@" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
magic, width, height, depth, pixels = data.split(maxsplit=4)
at = 3 * (int(sys.argv[3]) * int(width) + int(sys.argv[2]))
print(*pixels[at:at + 3])
EOF
}
