#!/usr/bin/env bash
# End-to-end test of the built program under a real Wayland compositor (a private headless sway), on
# Qt's Wayland platform, driven from outside as a person would (wtype's keys, wayland_holder's clicks)
# and read back through the clipboard and the primary selection (wl-copy, wl-paste).
#
# Usage: wayland_test.sh PATH_TO_ORLAVANE PATH_TO_WAYLAND_HOLDER
# Exits 77 (skipped) when sway, its tools or Qt's Wayland platform are not installed, or wayland_holder
# was not built. As root, everything runs as nobody (sway refuses root).

set -u

BIN=${1:?usage: wayland_test.sh PATH_TO_ORLAVANE PATH_TO_WAYLAND_HOLDER}
HOLDER=${2:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/wayland_session.sh
. "$HERE/wayland_session.sh"

missing=$(session_tools_missing sway swaymsg wtype wl-copy wl-paste grim setpriv python3)
if [ -n "$missing" ]; then
    echo "SKIP: not installed: $missing"
    exit 77
fi
if ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
    echo "SKIP: Qt's Wayland platform (qt6-wayland) is not installed"
    exit 77
fi
if [ -z "$HOLDER" ] || [ ! -x "$HOLDER" ]; then
    echo "SKIP: wayland_holder was not built (no Wayland client headers)"
    exit 77
fi
if [ ! -x "$BIN" ]; then
    echo "not an executable program: $BIN"
    exit 1
fi

trap session_cleanup EXIT

PASSED=0
FAILED=0
pass() { echo "PASS: $1"; PASSED=$((PASSED + 1)); }
fail() { echo "FAIL: $1"; FAILED=$((FAILED + 1)); }

# A file the session's user can read: work/NAME, with the bytes printf makes of the rest.
work_file() {
    local name=$1
    shift
    # shellcheck disable=SC2059  # the format is the point
    printf "$@" >"$SESSION_DIR/work/$name"
    chmod 644 "$SESSION_DIR/work/$name"
    echo "$SESSION_DIR/work/$name"
}

# Points inside the editor's two boxes, from the window's top left: the input box fills the top, the
# output box the bottom.
input_x=60
input_y=30
output_x=60
output_y() { local x y w h; read -r x y w h < <(window_rect "$APP_PID"); echo $((h - 40)); }

# copy_box X Y FILE [primary]: selects the whole box at X,Y and leaves what the clipboard (or the
# primary selection) then holds in FILE.
copy_box() {
    local x=$1 y=$2 file=$3
    click "$APP_PID" "$x" "$y"
    if [ "${4:-}" = primary ]; then
        # Selected with the keyboard: Ctrl+A here does not reach the primary selection.
        press ctrl+Home ctrl+shift+End
        wl_paste --primary >"$file"
    else
        press ctrl+a ctrl+c
        wl_paste >"$file"
    fi
}

# box_holds X Y FILE SECONDS [primary]: copies the box until its UTF-8 bytes are exactly FILE's or
# SECONDS pass; what was read last is left in $SESSION_DIR/copied. A conversion may still be on its
# way at the first copy. A stale clipboard never passes for a fresh copy: the box's copy replaces a
# marker.
box_holds() {
    local x=$1 y=$2 file=$3 seconds=$4 via=${5:-}
    local deadline=$(($(now_ms) + seconds * 1000))
    [ "$via" = primary ] || wl_copy '<nothing copied>'
    while true; do
        copy_box "$x" "$y" "$SESSION_DIR/copied" "$via"
        cmp -s "$SESSION_DIR/copied" "$file" && return 0
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# expect_box WHAT X Y FILE [SECONDS] [primary]: passes when the box comes to hold FILE's bytes.
expect_box() {
    local what=$1
    shift
    if box_holds "$1" "$2" "$3" "${4:-10}" "${5:-}"; then
        pass "$what"
    else
        fail "$what: the box holds $(head -c 200 "$SESSION_DIR/copied" | hex_of) ($(wc -c <"$SESSION_DIR/copied") bytes), expected $(head -c 200 "$3" | hex_of) ($(wc -c <"$3") bytes)"
    fi
}
expect_output() { local what=$1 file=$2; shift 2; expect_box "$what" "$output_x" "$(output_y)" "$file" "$@"; }
expect_input() { local what=$1 file=$2; shift 2; expect_box "$what" "$input_x" "$input_y" "$file" "$@"; }

# set_input TEXT: the input box holds exactly TEXT, typed.
set_input() {
    click "$APP_PID" "$input_x" "$input_y"
    press ctrl+a BackSpace
    [ -n "$1" ] && type_text "$1"
}

# hold MODE_ARGUMENTS...: wayland_holder holds the selection so until another client takes it; its
# lines go to $SESSION_DIR/holder.out.
hold() {
    "${AS_USER[@]}" "$SESSION_DIR/bin/wayland_holder" "$@" >"$SESSION_DIR/holder.out" 2>&1 &
    SESSION_PIDS+=("$!")
    holder_ready() { grep -q '^ready$' "$SESSION_DIR/holder.out" 2>/dev/null; }
    wait_until 10 holder_ready
}

# open_window [ENVIRONMENT...]: starts the program and waits for its chooser.
open_window() {
    wayland_start_app "$@"
    has_window() { [ "$(window_count "$APP_PID")" -ge 1 ]; }
    if ! wait_until 15 has_window; then
        fail "no window within 15 s"
        return 1
    fi
    # The window takes keys only once it has uploaded its keymap and has the focus.
    focused() { [ "$(window_info "$APP_PID" focused)" = True ]; }
    wait_until 5 focused
    sleep 1.5
}

# close_window WHAT: closes the window as the desktop does (sway asks the client to close); the
# program must end by itself with exit code 0.
close_window() {
    as_user swaymsg "[pid=$APP_PID] kill" >/dev/null
    if ! wait_for_exit "$APP_PID" 10; then
        fail "$1: still running 10 s after the compositor asked it to close (it has $(window_count "$APP_PID") windows)"
        stop_app "$APP_PID"
    elif [ "$EXIT_CODE" -eq 0 ]; then
        pass "$1: closing the window ends the program with exit code 0"
    else
        fail "$1: closing the window ends the program with exit code $EXIT_CODE"
    fi
}

# is_crisp FILE: whether the window in the binary PPM FILE is drawn in the output's own pixels: pixels
# side by side differ within aligned 2x2 blocks, which a window drawn at scale 1 and doubled never
# shows. Prints how many blocks do.
is_crisp() {
    python3 - "$1" <<'EOF'
import sys
magic, width, height, depth, pixels = open(sys.argv[1], "rb").read().split(maxsplit=4)
width, height = int(width), int(height)
row = width * 3
at = lambda x, y: pixels[y * row + 3 * x:y * row + 3 * x + 3]
mixed = sum(1 for y in range(0, height - 1, 2) for x in range(0, width - 1, 2)
            if len({at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}) > 1)
print(mixed)
sys.exit(0 if mixed >= 200 else 1)
EOF
}

# ---------------------------------------------------------------------------------------------------
# The chooser and the editor as the desktop sees them.

check_window_as_desktop_sees_it() {
    local app_id size x y w h
    app_id=$(window_info "$APP_PID" app_id)
    if [ "$app_id" = orlavane ] && [ -f "$HERE/../../packaging/orlavane.desktop" ]; then
        pass "chooser: the app id is \"$app_id\", the desktop entry's name (orlavane.desktop)"
    else
        fail "chooser: the app id is \"$app_id\", not orlavane (the desktop entry is orlavane.desktop)"
    fi
    if [ "$(window_info "$APP_PID" name)" = Orlavane ]; then
        pass "chooser: the window is titled \"Orlavane\""
    else
        fail "chooser: the window is titled \"$(window_info "$APP_PID" name)\""
    fi
    # A window of fixed size floats: the compositor does not tile it.
    size=$(window_size "$APP_PID")
    if [ "$(window_info "$APP_PID" floating)" = yes ]; then
        pass "chooser: a window of fixed size $size, so the compositor floats it"
    else
        fail "chooser: the compositor tiles the window ($size), so it did not say its size is fixed"
    fi
    read -r x y w h < <(window_rect "$APP_PID")
    if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ]; then
        pass "chooser: the compositor placed it on the screen, at $x,$y"
    else
        fail "chooser: it lies at $x,$y ${w}x$h, off the 1280x800 screen"
    fi
}

# The chooser's size is fixed: a frame the user resizes no longer fits it, but the window itself is
# drawn at its size still (sway then takes clicks only inside the frame: the choice is left to the
# keyboard after this).
check_chooser_fixed() {
    local x y w h colour drawn dw dh size
    read -r x y w h < <(window_rect "$APP_PID")
    screenshot "$SESSION_DIR/screen.ppm"
    colour=$(pixel "$SESSION_DIR/screen.ppm" $((x + 1)) $((y + 1)))
    drawn=$(drawn_rect "$SESSION_DIR/screen.ppm" $colour)
    if [ "$drawn" = "$x $y $w $h" ]; then
        pass "chooser: a screenshot shows it ${w}x$h at $x,$y, as sway says"
    else
        fail "chooser: a screenshot shows it at \"$drawn\", where sway says \"$x $y $w $h\""
    fi
    for size in "420 240" "200 40"; do
        as_user swaymsg "[pid=$APP_PID] resize set $size" >/dev/null
        sleep 1
        screenshot "$SESSION_DIR/screen.ppm"
        read -r _ _ dw dh < <(drawn_rect "$SESSION_DIR/screen.ppm" $colour)
        if [ "${dw}x$dh" = "${w}x$h" ]; then
            pass "chooser: asked to become ${size/ /x}, it stays ${w}x$h (in a screenshot)"
        else
            fail "chooser: asked to become ${size/ /x}, it is drawn ${dw}x$dh instead of ${w}x$h"
        fi
    done
}

# After the choice: 500x350, the input box 150 px high at least, resizable and maximizable.
check_editor_sizes() {
    local what=$1 i
    is_editor() { [ "$(window_size "$APP_PID")" = 500x350 ]; }
    if wait_until 5 is_editor; then
        pass "$what: the window is 500x350"
    else
        fail "$what: the window is $(window_size "$APP_PID"), not 500x350"
    fi
}

check_resize_and_maximize() {
    as_user swaymsg "[pid=$APP_PID] resize set 640 420" >/dev/null
    resized() { [ "$(window_size "$APP_PID")" = 640x420 ]; }
    if wait_until 5 resized; then
        pass "editor: the user's resize to 640x420 holds"
    else
        fail "editor: asked to become 640x420 it is $(window_size "$APP_PID")"
    fi
    # The input box keeps its 150 px however small the user makes the window: the compositor is
    # told the least size, and a request below it ends at that.
    as_user swaymsg "[pid=$APP_PID] resize set 300 200" >/dev/null
    sleep 0.5
    local w h
    read -r _ _ w h < <(window_rect "$APP_PID")
    if [ "$h" -ge 300 ]; then
        pass "editor: asked to become 300x200 it stays ${w}x$h, room for both boxes of 150 px"
    else
        fail "editor: asked to become 300x200 it is ${w}x$h, too low for two boxes of 150 px"
    fi
    as_user swaymsg "[pid=$APP_PID] fullscreen enable" >/dev/null
    filled() { [ "$(window_size "$APP_PID")" = "$(output_size)" ]; }
    if wait_until 5 filled; then
        pass "editor: made full screen it fills the $(output_size) screen"
    else
        fail "editor: made full screen it is $(window_size "$APP_PID") on the $(output_size) screen"
    fi
    as_user swaymsg "[pid=$APP_PID] fullscreen disable" >/dev/null
    as_user swaymsg "[pid=$APP_PID] floating disable" >/dev/null
    tiled() { [ "$(window_size "$APP_PID")" = "$(output_size)" ]; }
    if wait_until 5 tiled; then
        pass "editor: tiled (maximized), it takes the screen: $(window_size "$APP_PID")"
    else
        fail "editor: tiled (maximized), it is $(window_size "$APP_PID")"
    fi
    as_user swaymsg "[pid=$APP_PID] floating enable, resize set 500 350" >/dev/null
    wait_until 5 is_editor
}

# ---------------------------------------------------------------------------------------------------
# Encoding: typing, the clipboard and the primary selection unit for unit, hostile sources.

# One table of pastes from wl-copy: what is copied (printf's bytes) and the references the box must
# then show. U+FEFF first (a decoder may take it for a byte order mark), U+2028 and U+2029 (Qt's
# document breaks lines there), a lone CR and a lone LF (each becomes CR LF, as a typed break does),
# a character beyond U+FFFF (two units), U+0000 last (a C string would end before it).
PASTES='\xef\xbb\xbfA|&#65279;&#65;
A\xe2\x80\xa8B\xe2\x80\xa9C|&#65;&#8232;&#66;&#8233;&#67;
A\rB\nC|&#65;&#13;&#10;&#66;&#13;&#10;&#67;
\xf0\x9f\x98\x80\xc3\xa9|&#55357;&#56832;&#233;
A\x00|&#65;&#0;
\xef\xbb\xbf\xe2\x80\xa8\xe2\x80\xa9\r\n\xf0\x9f\x98\x80\x00|&#65279;&#8232;&#8233;&#13;&#10;&#55357;&#56832;&#0;'

check_pastes() {
    local bytes refs copied expected
    while IFS='|' read -r -u 3 bytes refs; do
        copied=$(work_file paste "$bytes")
        expected=$(work_file refs '%s' "$refs")
        set_input ""
        as_user sh -c "wl-copy --type 'text/plain;charset=utf-8' <'$copied'"
        press ctrl+v
        expect_output "encoding: a paste of $bytes from wl-copy gives $refs" "$expected"
        # Back out through the clipboard: the units as the box holds them (a break as CR LF).
        python3 -c 'import re, sys
open(sys.argv[2], "wb").write(re.sub(rb"\r\n|\r|\n", b"\r\n", open(sys.argv[1], "rb").read()))' "$copied" "$SESSION_DIR/work/back"
        expect_input "encoding: the input box copied out again gives its units back ($bytes)" "$SESSION_DIR/work/back"
    done 3<<<"$PASTES"

    # The primary selection, both ways: a middle click pastes what wl-copy selected, and selecting
    # the box puts its text there.
    copied=$(work_file paste '\xef\xbb\xbfA\xe2\x80\xa9\xf0\x9f\x98\x80\x00')
    expected=$(work_file refs '%s' '&#65279;&#65;&#8233;&#55357;&#56832;&#0;')
    set_input ""
    as_user sh -c "wl-copy --primary --type 'text/plain;charset=utf-8' <'$copied'"
    click "$APP_PID" "$input_x" "$input_y" middle
    expect_output "encoding: a middle click with U+FEFF A U+2029 U+1F600 U+0000 selected in wl-copy" "$expected"
    expect_input "encoding: the input box, selected, gives wl-paste --primary the same bytes" "$copied" 10 primary

    # 10 MB, through the clipboard both ways (whole lines of the pattern, so no character is cut).
    { printf '\xef\xbb\xbf'; yes "$(printf 'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 ')" | head -n 555556 | tr -d '\n'
        printf '\x00'; } >"$SESSION_DIR/work/long"
    chmod 644 "$SESSION_DIR/work/long"
    set_input ""
    as_user sh -c "wl-copy --type 'text/plain;charset=utf-8' <'$SESSION_DIR/work/long'"
    press ctrl+v
    expect_input "encoding: a paste of $(wc -c <"$SESSION_DIR/work/long") bytes from wl-copy, copied out again, is byte for byte the same" \
        "$SESSION_DIR/work/long" 60
    set_input ""
}

# The hostile sources, one table: the seconds the box may take for the next key (the bound the
# source runs into, and 2 s for the checks), what the source does, wayland_holder's arguments, and
# what the box holds after "ok" with its "k" selected, the paste, End and "!". Each source takes the
# clipboard before the paste and keeps doing what it does. The keys after the paste go in the same
# call as the paste key: each call of wtype brings a keymap of its own, and one that reaches a window
# while it waits is applied out of step with its keys. The box is read through the primary
# selection, set by Shift+Home in that call too, which leaves the source the clipboard.
check_hostile_sources() {
    local limit what args result expected start elapsed got asked took
    work_file drip 'abcdefghijklmnopqrstuvwxyz0123456789' >/dev/null
    work_file good 'good' >/dev/null
    while IFS='|' read -r -u 3 limit what args result; do
        expected=$(work_file expected '%s' "$result")
        set_input 'ok'
        press shift+Left
        # shellcheck disable=SC2086  # the holder's arguments, split as written
        if ! hold $args; then
            fail "encoding: a source that $what did not take the selection"
            continue
        fi
        start=$(now_ms)
        press ctrl+v End exclam shift+Home
        took_next_key() { got=$(wl_paste --primary); [ "$got" = "$result" ]; }
        wait_until 40 took_next_key
        took=$?
        elapsed=$(($(now_ms) - start))
        # After a wait, the next call of wtype loses one key more than the first: a call with nothing
        # to lose takes that.
        keys -k Shift_L
        asked=$(grep -c '^asked$' "$SESSION_DIR/holder.out")
        if [ "$took" -ne 0 ]; then
            fail "encoding: a source that $what: the input box holds \"$got\", expected \"$result\""
        elif [ "$elapsed" -gt $((limit * 1000)) ]; then
            fail "encoding: a source that $what: the box took the next key $elapsed ms after the paste, more than $limit s"
        elif [ "$asked" -ne 1 ]; then
            fail "encoding: a source that $what was asked $asked times for one paste"
        else
            pass "encoding: a source that $what: the box holds \"$result\", took the next key $elapsed ms after the paste, asked once"
        fi
    done 3<<CASES
10|writes a byte every 0.9 s|drip 900 $SESSION_DIR/work/drip|ok!
10|floods|flood|ok!
6|never writes|silent|ok!
6|writes "hello" and never closes|hello|ok!
3|sends "good" and closes|good $SESSION_DIR/work/good|ogood!
CASES
}

run_encoding() {
    if ! open_window; then return; fi
    check_window_as_desktop_sees_it
    # The left choice, clicked.
    local x y w h
    read -r x y w h < <(window_rect "$APP_PID")
    click "$APP_PID" $((w * 26 / 100)) $((h * 56 / 100))
    check_editor_sizes 'encoding: after a click on "Text 2 ASCII Code"'

    set_input 'Hi'
    press Return
    type_text 'é'
    expect_output 'encoding: "Hi", Return, "é" gives &#72;&#105;&#13;&#10;&#233;' \
        "$(work_file typed '%s' '&#72;&#105;&#13;&#10;&#233;')"
    check_pastes
    check_hostile_sources
    check_resize_and_maximize
    close_window encoding
}

# ---------------------------------------------------------------------------------------------------
# Decoding: units copied out exactly, the lone surrogate, the error box.

run_decoding() {
    if ! open_window; then return; fi
    check_chooser_fixed
    # The right choice, by keyboard: the focus starts on the left one.
    press Right space
    check_editor_sizes 'decoding: after "ASCII Code 2 Text" chosen with the keyboard'

    set_input '&#72;&#105;'
    expect_output 'decoding: "&#72;&#105;" gives "Hi"' "$(work_file hi 'Hi')"
    # A lone CR, a lone LF, U+2028, U+2029 and U+FEFF stay themselves in the copy.
    set_input '&#65279;&#65;&#13;&#66;&#10;&#8232;&#8233;&#55357;&#56832;'
    expect_output 'decoding: U+FEFF A CR B LF U+2028 U+2029 U+1F600 copy out as those very units' \
        "$(work_file units '\xef\xbb\xbfA\rB\n\xe2\x80\xa8\xe2\x80\xa9\xf0\x9f\x98\x80')"
    expect_output 'decoding: the same through the primary selection' "$SESSION_DIR/work/units" 10 primary
    # UTF-8 has no spelling for half a pair: another program gets "?" in its place.
    set_input '&#97;&#55357;&#98;'
    expect_output 'decoding: a lone surrogate reaches another program as "?"' "$(work_file lone 'a?b')"

    set_input '&#72;&#105;'
    expect_output 'decoding: back to "Hi"' "$SESSION_DIR/work/hi"
    click "$APP_PID" "$input_x" "$input_y"
    press ctrl+End
    type_text '&#6x;'
    two_windows() { [ "$(window_count "$APP_PID")" -ge 2 ]; }
    if ! wait_until 5 two_windows; then
        fail "decoding: \"&#6x;\" brings up no error box within 5 s"
        return
    fi
    pass "decoding: \"&#6x;\" brings up an error box"
    # Modal: keys go to the box, not to the window behind it.
    type_text 'q'
    wl_copy '<nothing copied>'
    press ctrl+c
    local got expected="''6x'' is not a valid integer value."
    got=$(wl_paste)
    if [ "$got" = "$expected" ]; then
        pass "decoding: Ctrl+C in the error box copies \"$expected\" (one full stop added)"
    else
        fail "decoding: Ctrl+C in the error box copies \"$got\", expected \"$expected\""
    fi
    press Return
    one_window() { [ "$(window_count "$APP_PID")" -eq 1 ]; }
    if wait_until 5 one_window; then
        pass "decoding: Return dismisses the error box"
    else
        fail "decoding: the error box is still there 5 s after Return"
        return
    fi
    expect_input 'decoding: the box was modal: the input box holds "&#72;&#105;&#6x;", without the "q" typed over the box' \
        "$(work_file bad '&#72;&#105;&#6x;')"
    expect_output 'decoding: the output box still shows "Hi"' "$SESSION_DIR/work/hi"
    close_window decoding
}

# ---------------------------------------------------------------------------------------------------
# Twice the scale: crisp and on the screen.

run_twice_the_scale() {
    if ! open_window; then return; fi
    press space
    check_editor_sizes 'twice the scale: after the choice'
    set_input 'Hi'
    local x y w h mixed
    read -r x y w h < <(window_rect "$APP_PID")
    if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ]; then
        pass "twice the scale: the editor ${w}x$h at $x,$y is on the 1280x800 screen"
    else
        fail "twice the scale: the editor ${w}x$h at $x,$y leaves the 1280x800 screen"
    fi
    screenshot "$SESSION_DIR/scaled.ppm" "$x" "$y" "$w" "$h"
    if mixed=$(is_crisp "$SESSION_DIR/scaled.ppm"); then
        pass "twice the scale: the window is drawn in the screen's own pixels ($mixed sharp 2x2 blocks)"
    else
        fail "twice the scale: the window is drawn at scale 1 and doubled ($mixed sharp 2x2 blocks)"
    fi
    close_window 'twice the scale'
}

# Without any display that works the program says so in one line, and ends with exit status 1;
# with a working Wayland display and no platform named, a Wayland session gets a Wayland window.
check_displays() {
    local out status
    out=$(as_user env WAYLAND_DISPLAY=wayland-none DISPLAY=:none XDG_SESSION_TYPE=wayland \
        timeout 20 "$SESSION_DIR/bin/orlavane" 2>&1)
    status=$?
    if [ "$status" -eq 1 ] && [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] && [[ "$out" == *"no display could be opened"* ]]; then
        pass "no display: one line, exit status 1: $out"
    else
        fail "no display: exit status $status, and: $out"
    fi
    wayland_start_app XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=
    has_window() { [ "$(window_count "$APP_PID")" -ge 1 ]; }
    if wait_until 15 has_window; then
        pass "a Wayland session with no platform named gets a Wayland window"
        close_window 'a Wayland session'
    else
        fail "a Wayland session with no platform named shows no window on the compositor"
        stop_app "$APP_PID"
    fi
}

end_session() {
    session_cleanup
    SESSION_PIDS=()
    SESSION_XVFB_PID=""
    SESSION_DIR=""
}

# No borders: the sizes asked of sway are then the window's own.
CONFIG=$'output HEADLESS-1 resolution 1280x800\ndefault_border none\ndefault_floating_border none'
if wayland_start "$CONFIG" "$BIN" "$HOLDER"; then
    run_encoding
    run_decoding
    check_displays
else
    fail "sway did not start"
fi
end_session
# A screen of 2560x1600 pixels at twice the scale, 1280x800 as the window sees it. (On 1280x800 pixels,
# 640x400 at twice the scale, sway grows the editor from the corner it placed the chooser at, and
# its lower right leaves the screen: on Wayland only the compositor places windows.)
if wayland_start $'output HEADLESS-1 resolution 2560x1600\noutput HEADLESS-1 scale 2\ndefault_border none\ndefault_floating_border none' \
    "$BIN" "$HOLDER"; then
    run_twice_the_scale
else
    fail "sway did not start at twice the scale"
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
