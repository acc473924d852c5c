#!/usr/bin/env bash
# The window under a real window manager (openbox, on a private Xvfb display), where the frame it draws
# and the moments its answers arrive matter, which the offscreen platform of the window tests cannot
# show: the chooser centred with its frame and offering no maximize button, the editor of a choice
# made through a screen reader, a maximize, resize or move by the user soon after the choice that
# stays done, and the editor kept on the screen at twice the scale.
#
# Usage: window_manager_test.sh PATH_TO_ORLAVANE PATH_TO_WM_REQUEST
# Exits 77 (skipped) when Xvfb, openbox or the X tools it needs are not installed, or wm_request was
# not built (it needs the xcb headers).

set -u

BIN=${1:?usage: window_manager_test.sh PATH_TO_ORLAVANE PATH_TO_WM_REQUEST}
WM_REQUEST=${2:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/x11_session.sh
. "$HERE/x11_session.sh"

missing=$(session_tools_missing Xvfb openbox xdotool xwininfo xprop)
if [ -n "$missing" ]; then
    echo "SKIP: not installed: $missing"
    exit 77
fi
if [ -z "$WM_REQUEST" ] || [ ! -x "$WM_REQUEST" ]; then
    echo "SKIP: wm_request was not built (no xcb headers)"
    exit 77
fi
if [ ! -x "$BIN" ]; then
    echo "not an executable program: $BIN"
    exit 1
fi

trap session_cleanup EXIT
if ! session_start_display; then
    echo "could not start Xvfb"
    exit 1
fi
if ! session_start_wm; then
    echo "could not start openbox"
    exit 1
fi

PASSED=0
FAILED=0
pass() { echo "PASS: $1"; PASSED=$((PASSED + 1)); }
fail() { echo "FAIL: $1"; FAILED=$((FAILED + 1)); }

# The area windows may take (the whole screen here, as nothing reserves a panel): "X Y W H".
read -r AREA_X AREA_Y AREA_W AREA_H < <(xprop -root _NET_WORKAREA | awk -F' = ' '{split($2, a, ", "); print a[1], a[2], a[3], a[4]}')

# frame_geometry WINDOW: "X Y W H" of the window as it is seen, the window manager's frame included.
frame_geometry() {
    xwininfo -id "$(frame_of "$1")" 2>/dev/null | awk '
        /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
        END {if (w != "") print x, y, w, h}'
}

# motif_offers_maximize WINDOW: the window's own Motif hints offer a maximize function and button.
motif_offers_maximize() {
    local functions decorations
    read -r functions decorations < <(xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null |
        awk -F' = ' '{split($2, a, ", "); print a[2], a[3]}')
    [ -n "$functions" ] && (((functions & 0x10) != 0 && (decorations & 0x40) != 0))
}

maximized() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q '_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT'; }
offers_maximize() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q _NET_WM_ACTION_MAXIMIZE; }

# within A B SLACK: |A - B| <= SLACK.
within() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }

# open_chooser [ENVIRONMENT...]: starts the program and waits for its chooser, framed by openbox; leaves
# the pid in APP and the window in MAIN.
open_chooser() {
    if [ $# -gt 0 ]; then
        env "$@" "$BIN" >>"$SESSION_DIR/app.log" 2>&1 &
    else
        "$BIN" >>"$SESSION_DIR/app.log" 2>&1 &
    fi
    APP=$!
    SESSION_PIDS+=("$APP")
    MAIN=$(wait_for_window Orlavane "$APP" "" 15) || return 1
    framed() { is_framed "$MAIN"; }
    wait_until 5 framed || return 1
    # Placed once the frame is known: the window does not move any more.
    local last="" now i
    for ((i = 0; i < 30; i++)); do
        now=$(frame_geometry "$MAIN")
        [ "$now" = "$last" ] && break
        last=$now
        sleep 0.1
    done
}

# choose: clicks "Text 2 ASCII Code" (the left half of the chooser's middle), as a person does.
choose() {
    local size w h
    size=$(client_size "$MAIN")
    w=${size%x*}
    h=${size#*x}
    click_at "$MAIN" $((w * 26 / 100)) $((h * 56 / 100))
}

close_app() {
    timeout 5 xdotool windowactivate --sync "$MAIN" >/dev/null 2>&1
    xdotool key alt+F4
    wait_for_exit "$APP" 10 || stop_app "$APP"
}

# ---------------------------------------------------------------------------------------------------
# The chooser centred with its frame, without a maximize button; the editor with one, at 500x350.

check_chooser_and_editor() {
    local x y w h
    if ! open_chooser; then
        fail "chooser: no framed window titled \"Orlavane\" within 20 s"
        return
    fi
    read -r x y w h < <(frame_geometry "$MAIN")
    if within $((2 * x + w)) $((2 * AREA_X + AREA_W)) 2 && within $((2 * y + h)) $((2 * AREA_Y + AREA_H)) 2; then
        pass "chooser: its frame ${w}x$h at $x,$y is centred on the ${AREA_W}x$AREA_H area"
    else
        fail "chooser: its frame ${w}x$h at $x,$y is not centred on the ${AREA_W}x$AREA_H area at $AREA_X,$AREA_Y"
    fi
    # What the window asks for, and what openbox allows. (openbox 3.6 still draws a maximize button,
    # one that does nothing, on any window that asks for none in its Motif hints.)
    if motif_offers_maximize "$MAIN"; then
        fail "chooser: the fixed-size chooser asks for a maximize button ($(xprop -id "$MAIN" _MOTIF_WM_HINTS))"
    else
        pass "chooser: the fixed-size chooser asks for no maximize button or function"
    fi
    if offers_maximize "$MAIN"; then
        fail "chooser: openbox allows the fixed-size chooser to be maximized"
    else
        pass "chooser: openbox allows no maximize of the fixed-size chooser"
    fi

    choose
    editor_ready() { [ "$(outer_size "$MAIN")" = 500x350 ] && offers_maximize "$MAIN" && motif_offers_maximize "$MAIN"; }
    if wait_until 5 editor_ready; then
        pass "editor: 500x350 with its frame, and it can be maximized"
    else
        fail "editor: $(outer_size "$MAIN") with its frame; maximize allowed: $(offers_maximize "$MAIN" && echo yes || echo no), asked for: $(motif_offers_maximize "$MAIN" && echo yes || echo no)"
    fi
    close_app
}

# ---------------------------------------------------------------------------------------------------
# What the user does in the first seconds after the choice stays done, however the window keeps its
# size while openbox settles. Watched until 4.5 s after the choice, well past any settling.

watch_after_choice() {
    local what=$1 ok=$2 since=$3 i
    for ((i = 0; i < 100; i++)); do
        if ! "$ok"; then
            fail "$what: undone $(($(now_ms) - since)) ms after the choice ($(outer_size "$MAIN") at $(frame_geometry "$MAIN"))"
            return 1
        fi
        [ $(($(now_ms) - since)) -ge 4500 ] && break
        sleep 0.1
    done
    pass "$what: still so 4.5 s after the choice"
}

check_early_maximize() {
    local delay=$1 chosen
    if ! open_chooser; then
        fail "maximize ${delay} s after the choice: no framed window within 20 s"
        return
    fi
    choose
    chosen=$(now_ms)
    sleep "$delay"
    "$WM_REQUEST" maximize "$MAIN"
    is_maximized_whole() { maximized "$MAIN" && [ "$(outer_size "$MAIN")" = "${AREA_W}x$AREA_H" ]; }
    if ! wait_until 3 is_maximized_whole; then
        fail "maximize $delay s after the choice: never seen maximized, or undone at once ($(outer_size "$MAIN"), $(xprop -id "$MAIN" _NET_WM_STATE))"
        close_app
        return
    fi
    watch_after_choice "maximize $delay s after the choice" is_maximized_whole "$chosen"
    # Given back, the window is the editor again, not the chooser.
    "$WM_REQUEST" restore "$MAIN"
    restored() { ! maximized "$MAIN" && [ "$(outer_size "$MAIN")" = 500x350 ]; }
    if wait_until 3 restored; then
        pass "maximize $delay s after the choice: restored, it is 500x350 again"
    else
        fail "maximize $delay s after the choice: restored, it is $(outer_size "$MAIN")"
    fi
    close_app
}

check_early_resize_and_move() {
    local chosen before moved
    if ! open_chooser; then
        fail "resize and move after the choice: no framed window within 20 s"
        return
    fi
    choose
    chosen=$(now_ms)
    sleep 0.8
    xdotool windowsize "$MAIN" 640 420
    resized() { [ "$(client_size "$MAIN")" = 640x420 ]; }
    if ! wait_until 3 resized; then
        fail "resize 0.8 s after the choice: asked for 640x420, it is $(client_size "$MAIN")"
        close_app
        return
    fi
    sleep 0.5
    before=$(frame_geometry "$MAIN")
    xdotool windowmove "$MAIN" 150 120
    has_moved() { [ "$(frame_geometry "$MAIN")" != "$before" ]; }
    wait_until 3 has_moved
    moved=$(frame_geometry "$MAIN")
    kept() { resized && [ "$(frame_geometry "$MAIN")" = "$moved" ]; }
    watch_after_choice "resized to 640x420 and moved to ${moved% * *} 0.8 s and 1.3 s after the choice" kept "$chosen"
    close_app
}

# ---------------------------------------------------------------------------------------------------
# At twice the scale the editor (1000x700 pixels with its frame) does not fit below and right of the
# centred chooser on 1280x800: its corner moves just enough to bring it onto the screen.

check_twice_the_scale() {
    local cx cy cw ch x y w h
    if ! open_chooser QT_SCALE_FACTOR=2; then
        fail "twice the scale: no framed window within 20 s"
        return
    fi
    read -r cx cy cw ch < <(frame_geometry "$MAIN")
    if within $((2 * cx + cw)) $((2 * AREA_X + AREA_W)) 3 && within $((2 * cy + ch)) $((2 * AREA_Y + AREA_H)) 3; then
        pass "twice the scale: the chooser's frame ${cw}x$ch at $cx,$cy is centred"
    else
        fail "twice the scale: the chooser's frame ${cw}x$ch at $cx,$cy is not centred"
    fi
    choose
    # Frame margins of an odd number of pixels round to whole scaled pixels: a pixel or two either way.
    editor_size() {
        read -r x y w h < <(frame_geometry "$MAIN")
        within "$w" 1000 4 && within "$h" 700 4
    }
    if ! wait_until 5 editor_size; then
        fail "twice the scale: the editor is ${w}x$h with its frame, not about 1000x700"
        close_app
        return
    fi
    sleep 0.5
    read -r x y w h < <(frame_geometry "$MAIN")
    if [ "$x" -ge "$AREA_X" ] && [ "$y" -ge "$AREA_Y" ] &&
        [ $((x + w)) -le $((AREA_X + AREA_W)) ] && [ $((y + h)) -le $((AREA_Y + AREA_H)) ]; then
        pass "twice the scale: the editor ${w}x$h at $x,$y is inside the ${AREA_W}x$AREA_H area"
    else
        fail "twice the scale: the editor ${w}x$h at $x,$y leaves the ${AREA_W}x$AREA_H area"
    fi
    # Just enough: each coordinate either stayed the chooser's or brought the far edge to the area's.
    if { within "$x" "$cx" 2 || within $((x + w)) $((AREA_X + AREA_W)) 3; } &&
        { within "$y" "$cy" 2 || within $((y + h)) $((AREA_Y + AREA_H)) 3; } &&
        [ "$x" -le "$cx" ] && [ "$y" -le "$cy" ]; then
        pass "twice the scale: the corner moved from $cx,$cy to $x,$y, just enough"
    else
        fail "twice the scale: the corner moved from $cx,$cy to $x,$y, more than needed"
    fi
    close_app
}

# ---------------------------------------------------------------------------------------------------
# A choice made through a screen reader (AT-SPI's Toggle on "Text 2 ASCII Code") makes the same
# 500x350 editor as a click. It lands at another moment of openbox's answers to the chooser than a
# click does, so it is made three times. Needs a session bus, the AT-SPI bus and pyatspi for the
# system's Python.

# start_atspi: a session bus and the accessibility bus on it, for this test alone.
start_atspi() {
    local python=/usr/bin/python3 launcher=/usr/libexec/at-spi-bus-launcher
    command -v dbus-daemon >/dev/null 2>&1 && [ -x "$launcher" ] && "$python" -c 'import pyatspi' 2>/dev/null || return 1
    dbus-daemon --session --nofork --address="unix:path=$SESSION_DIR/bus" >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$SESSION_DIR/bus"
    bus_up() { [ -S "$SESSION_DIR/bus" ]; }
    wait_until 5 bus_up || return 1
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    sleep 0.5
}

# check_read_by_screen_reader: 300 short lines pasted into the input box (which the box holds grouped
# into few paragraphs) and a real U+2028 are read through AT-SPI as the text they are: 300 lines.
check_read_by_screen_reader() {
    local i
    { for ((i = 1; i <= 299; i++)); do printf 'line %d\n' "$i"; done; printf 'x\xe2\x80\xa8y'; } >"$SESSION_DIR/lines"
    xclip -quiet -i -selection clipboard -t UTF8_STRING <"$SESSION_DIR/lines" >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    sleep 0.3
    click_at "$MAIN" 60 30
    xdotool key ctrl+v
    sleep 1
    local said
    if said=$(/usr/bin/python3 "$HERE/atspi_read.py" "$APP" "Text to encode" "$SESSION_DIR/lines" 2>&1); then
        pass "a screen reader reads 300 pasted lines and a real U+2028 as they are: $said"
    else
        fail "a screen reader reads 300 pasted lines and a real U+2028 otherwise: $said"
    fi
}

check_choice_through_screen_reader() {
    local run
    if ! start_atspi; then
        echo "SKIP: a choice through a screen reader (needs dbus-daemon, at-spi2-core and python3-pyatspi)"
        return
    fi
    for run in 1 2 3; do
        if ! open_chooser QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1; then
            fail "choice through a screen reader, run $run: no framed window within 20 s"
            return
        fi
        if ! /usr/bin/python3 "$HERE/atspi_choose.py" "$APP" "Text 2 ASCII Code" Toggle >>"$SESSION_DIR/app.log" 2>&1; then
            fail "choice through a screen reader, run $run: AT-SPI could not toggle \"Text 2 ASCII Code\""
            close_app
            return
        fi
        is_editor() { [ "$(outer_size "$MAIN")" = 500x350 ]; }
        # Once it is the editor, it stays so.
        if wait_until 5 is_editor && sleep 1 && is_editor; then
            pass "choice through a screen reader, run $run: the editor is 500x350 with its frame"
        else
            fail "choice through a screen reader, run $run: the window is $(outer_size "$MAIN") with its frame, not 500x350"
        fi
        [ "$run" -eq 1 ] && check_read_by_screen_reader
        close_app
    done
}

check_chooser_and_editor
check_choice_through_screen_reader
check_early_maximize 0.5
check_early_maximize 1.5
check_early_maximize 2.5
check_early_resize_and_move
check_twice_the_scale

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
