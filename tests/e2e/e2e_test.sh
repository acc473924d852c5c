#!/usr/bin/env bash
# End-to-end test of the built program in a real X window under a private Xvfb, driven from outside
# with the mouse and the keyboard as a person would, and read back through the clipboard.
#
# Usage: e2e_test.sh PATH_TO_ORLAVANE [PATH_TO_SELECTION_HOLDER]
# Exits 77 (skipped) when the X tools it needs are not installed. The first run has no window manager,
# so that the program itself must undo a size change that reaches it; the second runs under openbox
# (when installed), which is also what closes the window the way a person does (Alt+F4 sends
# WM_DELETE_WINDOW), so that the exit code after a normal close can be checked.

set -u

BIN=${1:?usage: e2e_test.sh PATH_TO_ORLAVANE [PATH_TO_SELECTION_HOLDER]}
HOLDER=${2:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/x11_session.sh
. "$HERE/x11_session.sh"

missing=$(session_tools_missing Xvfb xdotool xclip xwininfo xprop)
if [ -n "$missing" ]; then
    echo "SKIP: not installed: $missing"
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

PASSED=0
FAILED=0
pass() { echo "PASS: $1"; PASSED=$((PASSED + 1)); }
fail() { echo "FAIL: $1"; FAILED=$((FAILED + 1)); }
skip() { echo "SKIP: $1"; }

# expect_output WINDOW WHAT EXPECTED [SECONDS]: passes when the output box of WINDOW comes to hold
# EXPECTED (within 10 s unless given), fails with what it held otherwise.
expect_output() {
    local got
    if got=$(read_box "$1" "$output_x" "$(output_y "$1")" "$3" "${4:-10}"); then
        pass "$2 gives $3"
    else
        fail "$2 gives \"$got\", expected $3"
    fi
}

# expect_input_file WINDOW WHAT FILE [SECONDS]: passes when the input box of WINDOW comes to hold the
# bytes of FILE exactly (within 30 s unless given).
expect_input_file() {
    if box_holds_file "$1" "$input_x" "$input_y" "$3" "${4:-30}"; then
        pass "$2 is held byte for byte"
    else
        fail "$2 gives $(wc -c <"$SESSION_DIR/copied") other bytes"
    fi
}

# box_holds_file WINDOW X Y FILE SECONDS: selects the whole box until its UTF-8 bytes, read from the
# primary selection, are exactly those of FILE, or SECONDS pass; what was read last is left in
# $SESSION_DIR/copied. The clipboard is left alone, so that a paste still on its way from it is not
# cut short.
box_holds_file() {
    local window=$1 x=$2 y=$3 file=$4 seconds=$5
    local deadline=$(($(now_ms) + seconds * 1000))
    while true; do
        click_at "$window" "$x" "$y"
        xdotool key ctrl+a
        timeout 10 xclip -o -selection primary -t UTF8_STRING >"$SESSION_DIR/copied" 2>/dev/null
        cmp -s "$SESSION_DIR/copied" "$file" && return 0
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# hold_clipboard MODE [N] FILE: selection_holder serves FILE in the given way until the clipboard is
# taken from it.
hold_clipboard() {
    "$HOLDER" "$@" >"$SESSION_DIR/holder.out" 2>&1 &
    SESSION_PIDS+=("$!")
    holder_ready() { grep -q '^ready$' "$SESSION_DIR/holder.out" 2>/dev/null; }
    wait_until 10 holder_ready
}

# expect_held_from_holder WINDOW FILE MODE [N]: pastes FILE into the input box of WINDOW from
# selection_holder serving it in MODE, and expects its very bytes there.
expect_held_from_holder() {
    local window=$1 file=$2
    shift 2
    local what
    what="encoding: a paste from a holder that sends $(wc -c <"$file") bytes $*"
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a
    if ! hold_clipboard "$@" "$file"; then
        fail "$what: the holder did not take the clipboard"
        return
    fi
    xdotool key ctrl+v
    holder_sent() { grep -q '^sent$' "$SESSION_DIR/holder.out"; }
    wait_until 60 holder_sent
    expect_input_file "$window" "$what" "$file"
}

# expect_nothing_from_holder WINDOW SECONDS WHAT HOLDER_ARGUMENTS...: with "ok" in the input box of
# WINDOW and its "k" selected, a paste from selection_holder serving in the given way, then End and
# "!" at once. The paste must leave the box as it was, the selection included, and let the keys in
# within SECONDS of the paste key; the window must then convert "ok!". The box is read through the
# primary selection, so that the holder keeps the clipboard, and goes on doing what it does, for the
# whole paste.
expect_nothing_from_holder() {
    local window=$1 limit=$2 what="encoding: a paste from a holder that $3"
    shift 3
    printf 'ok!' >"$SESSION_DIR/ok"
    printf '&#111;&#107;&#33;' >"$SESSION_DIR/ok.out"
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a
    xdotool type --delay 20 'ok'
    xdotool key shift+Left
    if ! hold_clipboard "$@"; then
        fail "$what: the holder did not take the clipboard"
        return
    fi
    local start elapsed
    start=$(now_ms)
    xdotool key ctrl+v End
    xdotool type --delay 20 '!'
    if ! box_holds_file "$window" "$input_x" "$input_y" "$SESSION_DIR/ok" 40; then
        fail "$what: the input box holds \"$(cat "$SESSION_DIR/copied")\", expected \"ok!\""
        return
    fi
    elapsed=$(($(now_ms) - start))
    # The checks themselves click, select and read: two seconds more for them.
    if [ "$elapsed" -gt $(((limit + 2) * 1000)) ]; then
        fail "$what: the window took the next key $elapsed ms after the paste key, more than $limit s and 2 s for the checks"
    elif box_holds_file "$window" "$output_x" "$(output_y "$window")" "$SESSION_DIR/ok.out" 10; then
        pass "$what: nothing is pasted, and the next key is typed and converted ($elapsed ms after the paste key)"
    else
        fail "$what: the output box holds \"$(cat "$SESSION_DIR/copied")\", expected &#111;&#107;&#33;"
    fi
}

# refs_of TEXT: TEXT (ASCII) as references, as the window encodes it.
refs_of() {
    local text=$1 i
    for ((i = 0; i < ${#text}; i++)); do printf '&#%d;' "'${text:i:1}"; done
}

# open_menu WINDOW PID: right-clicks the input box of WINDOW and prints how many milliseconds passed
# until a new window of process PID (the menu) showed; fails if none shows within 20 s.
open_menu() {
    local window=$1 pid=$2 before start
    windows_of() { xdotool search --all --pid "$pid" --onlyvisible --name '' 2>/dev/null | wc -l; }
    before=$(windows_of)
    start=$(now_ms)
    xdotool mousemove --window "$window" "$input_x" "$input_y" click 3
    menu_up() { [ "$(windows_of)" -gt "$before" ]; }
    wait_until 20 menu_up || return 1
    echo $(($(now_ms) - start))
}

# check_context_menu WINDOW PID: the input box's context menu comes up at once whatever the
# clipboard's holder does (a check of what it offers would wait for the holder), and its Paste pastes
# as Ctrl+V does, through the same bounded reader.
check_context_menu() {
    local window=$1 pid=$2 elapsed text='menu paste'
    printf '%s' "$text" >"$SESSION_DIR/menu"
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a BackSpace
    if ! serve_clipboard "$SESSION_DIR/menu" UTF8_STRING; then
        fail "encoding: xclip did not take the clipboard for the context menu's Paste"
    elif ! elapsed=$(open_menu "$window" "$pid"); then
        fail "encoding: no context menu within 20 s of the right click"
    else
        xdotool key p
        expect_output "$window" "encoding: Paste in the context menu of \"$text\" offered as UTF8_STRING" \
            "$(refs_of "$text")"
    fi

    printf 'ok!' >"$SESSION_DIR/ok"
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a
    xdotool type --delay 20 'ok'
    if ! hold_clipboard mute "$SESSION_DIR/ok"; then
        fail "encoding: the mute holder did not take the clipboard"
        return
    fi
    if ! elapsed=$(open_menu "$window" "$pid"); then
        fail "encoding: no context menu within 20 s of the right click while the clipboard's holder answers nothing"
        return
    fi
    # Qt's own check waits 5 s for the holder, and more than once; 2 s leave room for a busy machine.
    if [ "$elapsed" -lt 2000 ]; then
        pass "encoding: the context menu comes up $elapsed ms after the right click while the clipboard's holder answers nothing"
    else
        fail "encoding: the context menu took $elapsed ms to come up while the clipboard's holder answers nothing"
    fi
    # Its Paste gives up on the holder within the paste's bounds, pastes nothing, and the keys go on.
    xdotool key p End
    xdotool type --delay 20 '!'
    if box_holds_file "$window" "$input_x" "$input_y" "$SESSION_DIR/ok" 20; then
        pass "encoding: Paste in the context menu from a holder that answers nothing pastes nothing, and the next key is typed"
    else
        fail "encoding: after Paste in the context menu from a mute holder the input box holds \"$(cat "$SESSION_DIR/copied")\", expected \"ok!\""
    fi
}

# check_select_all_primary WINDOW: Ctrl+A makes the whole text, exactly, the primary selection, as
# in Qt's own box.
check_select_all_primary() {
    local window=$1
    printf '\xef\xbb\xbfa\xe2\x80\xa9b\x00' >"$SESSION_DIR/primary"
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a
    if ! serve_clipboard "$SESSION_DIR/primary" UTF8_STRING; then
        fail "encoding: xclip did not take the clipboard for the Ctrl+A check"
        return
    fi
    xdotool key ctrl+v
    read_box "$window" "$output_x" "$(output_y "$window")" '&#65279;&#97;&#8233;&#98;&#0;' 10 >/dev/null
    # Another program takes the primary selection; Ctrl+A takes it back with the box's text.
    printf 'elsewhere' | xclip -i -selection primary >/dev/null 2>&1
    click_at "$window" "$input_x" "$input_y"
    xdotool key ctrl+a
    timeout 10 xclip -o -selection primary -t UTF8_STRING >"$SESSION_DIR/copied" 2>/dev/null
    if cmp -s "$SESSION_DIR/copied" "$SESSION_DIR/primary"; then
        pass "encoding: Ctrl+A puts U+FEFF a U+2029 b U+0000 on the primary selection, byte for byte"
    else
        fail "encoding: after Ctrl+A the primary selection holds $(hex_of <"$SESSION_DIR/copied"), expected $(hex_of <"$SESSION_DIR/primary")"
    fi
}

HAVE_WM=0

# The chooser's radio buttons sit side by side across the middle of the window, whatever the font
# makes of its width; these fractions hit the middle of each caption.
chooser_click() {
    local window=$1 which=$2 size w h x
    size=$(client_size "$window")
    w=${size%x*}
    h=${size#*x}
    if [ "$which" = left ]; then x=$((w * 26 / 100)); else x=$((w * 76 / 100)); fi
    click_at "$window" "$x" $((h * 56 / 100))
}

# Points inside the editor's two boxes: the input box fills the top, the output box the bottom.
input_x=60
input_y=30
output_x=60
output_y() { local size; size=$(client_size "$1"); echo $((${size#*x} - 40)); }

# check_chooser_fixed WINDOW WHERE: before a choice the window says its size is fixed and keeps it.
check_chooser_fixed() {
    local window=$1 where=$2 before hints after seen i size
    fixed_hints() { local s; s=$(client_size "$window"); [ "$(window_size_hints "$window")" = "min $s max $s" ]; }
    wait_until 5 fixed_hints
    before=$(client_size "$window")
    hints=$(window_size_hints "$window")
    if [ "$hints" = "min $before max $before" ]; then
        pass "chooser $where: the window tells the window manager its size $before is fixed"
    else
        fail "chooser $where: size $before, but the size hints say \"$hints\""
    fi

    xdotool windowsize "$window" 420 240
    xdotool windowsize "$window" 200 40
    # A change may reach the window and be undone; what counts is where it ends once things settle.
    seen=""
    for ((i = 0; i < 15; i++)); do
        sleep 0.1
        size=$(client_size "$window")
        [ "$size" != "$before" ] && seen=" (it was $size for a moment)"
    done
    after=$(client_size "$window")
    if [ "$after" = "$before" ]; then
        pass "chooser $where: asked to become 420x240 and 200x40, it stays $before$seen"
    else
        fail "chooser $where: asked to become 420x240 and 200x40, it is now $after instead of $before"
    fi
}

# close_gracefully WINDOW PID WHAT: Alt+F4 under openbox, which sends WM_DELETE_WINDOW; then the
# program must end by itself with exit code 0.
close_gracefully() {
    local window=$1 pid=$2 what=$3
    timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool key alt+F4
    if ! wait_for_exit "$pid" 10; then
        fail "$what: still running 10 s after Alt+F4 closed its window"
        return
    fi
    if [ "$EXIT_CODE" -eq 0 ]; then
        pass "$what: closing the window with Alt+F4 ends the program with exit code 0"
    else
        fail "$what: closing the window with Alt+F4 ends the program with exit code $EXIT_CODE"
    fi
}

# ---------------------------------------------------------------------------------------------------
# First run: encoding, no window manager.

run_encoding() {
    local app main expected
    session_start_app "$BIN"
    app=$APP_PID
    if main=$(wait_for_window Orlavane "$app" "" 15); then
        pass "chooser: a visible window titled \"Orlavane\" appears"
    else
        fail "chooser: no visible window titled \"Orlavane\" within 15 s"
        return
    fi
    check_chooser_fixed "$main" "without a window manager"

    chooser_click "$main" left
    is_editor_size() { [ "$(outer_size "$main")" = 500x350 ]; }
    if wait_until 5 is_editor_size; then
        pass "encoding: after \"Text 2 ASCII Code\" the window is 500x350"
    else
        fail "encoding: after \"Text 2 ASCII Code\" the window is $(outer_size "$main"), not 500x350"
    fi

    click_at "$main" "$input_x" "$input_y"
    xdotool type --delay 20 'Hi'
    xdotool key Return
    # A character that is not on the keyboard map is typed through a key that xdotool remaps just for
    # it; with too short a pause the program can still be reading the old map and the key is lost.
    xdotool type --delay 120 'é'
    expect_output "$main" 'encoding: "Hi", Return, "é"' '&#72;&#105;&#13;&#10;&#233;'

    # A paste through the real X clipboard keeps every unit: U+FEFF at the start (which a UTF-8
    # decoder may take for a byte order mark), U+2029 and U+FDD0 (which Qt's document uses as breaks)
    # and a U+0000 at the end (which a C string would end before). Programs offer UTF-8 text under the
    # MIME name, or only under the X name UTF8_STRING (xclip, terminals), whose text Qt would hand on
    # without those two.
    printf '\xef\xbb\xbf\xe2\x80\xa9\xef\xb7\x90A\x00' >"$SESSION_DIR/paste"
    expected='&#65279;&#8233;&#64976;&#65;&#0;'
    for target in 'text/plain;charset=utf-8' UTF8_STRING; do
        click_at "$main" "$input_x" "$input_y"
        xdotool key ctrl+a
        if ! serve_clipboard "$SESSION_DIR/paste" "$target"; then
            fail "encoding: xclip did not take the clipboard for the paste as $target"
            continue
        fi
        xdotool key ctrl+v
        expect_output "$main" "encoding: a paste of U+FEFF U+2029 U+FDD0 A U+0000 offered as $target" "$expected"
    done

    # A program that offers Latin-1 text alone (STRING) refuses UTF8_STRING; its text still arrives.
    printf 'caf\xe9' >"$SESSION_DIR/latin1"
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+a
    if serve_clipboard "$SESSION_DIR/latin1" STRING; then
        xdotool key ctrl+v
        expect_output "$main" "encoding: a paste of \"café\" offered only as STRING" '&#99;&#97;&#102;&#233;'
    else
        fail "encoding: xclip did not take the clipboard for the paste as STRING"
    fi

    # Text too long for one X request comes in pieces (INCR), and still keeps every unit; the input
    # box, copied out, gives the very bytes pasted.
    { printf '\xef\xbb\xbf'; yes "$(printf 'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 ')" | head -n 90000 | tr -d '\n'
        printf '\x00'; } >"$SESSION_DIR/long"
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+a
    if serve_clipboard "$SESSION_DIR/long" UTF8_STRING; then
        xdotool key ctrl+v
        expect_input_file "$main" "encoding: a paste of $(wc -c <"$SESSION_DIR/long") bytes offered as UTF8_STRING" \
            "$SESSION_DIR/long"
    else
        fail "encoding: xclip did not take the clipboard for the long paste"
    fi

    # The primary selection (a middle click) is read the same way.
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+a Delete
    xclip -quiet -i -selection primary -t UTF8_STRING <"$SESSION_DIR/paste" >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    primary_served() {
        timeout 5 xclip -o -selection primary -t UTF8_STRING 2>/dev/null | cmp -s - "$SESSION_DIR/paste"
    }
    if wait_until 5 primary_served; then
        xdotool mousemove --window "$main" "$input_x" "$input_y" click 2
        expect_output "$main" "encoding: a middle click with U+FEFF U+2029 U+FDD0 A U+0000 selected elsewhere" \
            "$expected"
    else
        fail "encoding: xclip did not take the primary selection"
    fi

    # Holders that send their text in other ways than xclip: in one-byte pieces, or in one property
    # longer than a reply of the program's (4 MB). Both keep every unit. Each check waits until the
    # holder is done: reading the output box takes the clipboard from it.
    if [ -n "$HOLDER" ]; then
        { printf '\xef\xbb\xbf'; yes "$(printf '\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80')" | head -n 1000 | tr -d '\n'
            printf '\x00'; } >"$SESSION_DIR/small"
        { printf '\xef\xbb\xbf'; head -c 4500000 /dev/zero | tr '\0' 'a'; printf '\x00'; } >"$SESSION_DIR/big"
        expect_held_from_holder "$main" "$SESSION_DIR/small" pieces 1
        expect_held_from_holder "$main" "$SESSION_DIR/big" whole

        # Holders that never finish, or answer in a format the protocol does not allow. A paste ends
        # within 10 s of the key whatever the holder does, and one that cannot succeed is refused at
        # once, well before the 4 s a holder may stay silent; each pastes nothing. The columns: the
        # seconds it may take, what the holder does, and selection_holder's arguments.
        printf 'AAAAAAAA' >"$SESSION_DIR/eight"
        local limit what args
        while IFS='|' read -r -u 3 limit what args; do
            # shellcheck disable=SC2086  # the holder's arguments, split as written
            expect_nothing_from_holder "$main" "$limit" "$what" $args
        done 3<<CASES
10|announces pieces and never sends one|stall $SESSION_DIR/small
10|announces pieces, never sends one, and changes another property every 2 s|silent $SESSION_DIR/small
10|sends one byte every 4.5 s|drip 4500 $SESSION_DIR/small
10|sends one byte a second under text/plain;charset=utf-8|--as text/plain;charset=utf-8 drip 1000 $SESSION_DIR/small
1|announces 0xFFFFFFFF bytes and sends 64 KiB pieces as fast as they are taken|flood 4294967295 $SESSION_DIR/small
1|answers UTF8_STRING with eight 16-bit items of 0x41|format16 $SESSION_DIR/eight
1|answers UTF8_STRING with eight 32-bit items of 0x41|format32 $SESSION_DIR/eight
CASES
        check_context_menu "$main" "$app"
    else
        skip "pastes from odd clipboard holders and the context menu: selection_holder was not built"
    fi
    check_select_all_primary "$main"

    # The gate is open for good once a choice is made.
    xdotool windowsize "$main" 640 420
    is_resized() { [ "$(client_size "$main")" = 640x420 ]; }
    if wait_until 5 is_resized; then
        pass "encoding: the editor can be resized (to 640x420)"
    else
        fail "encoding: the editor asked to become 640x420 is $(client_size "$main")"
    fi

    # A window manager started now takes over the open window, which can then be closed like any other.
    if session_start_wm; then
        HAVE_WM=1
        framed() { is_framed "$main"; }
        wait_until 5 framed
        close_gracefully "$main" "$app" "encoding"
    else
        skip "encoding: exit code after a normal close (openbox is not installed)"
        stop_app "$app"
    fi
}

# ---------------------------------------------------------------------------------------------------
# Second run: decoding and the error box, under the window manager when there is one.

run_decoding() {
    local app main box got expected where
    where="under a window manager"
    [ "$HAVE_WM" -eq 1 ] || where="without a window manager"
    session_start_app "$BIN"
    app=$APP_PID
    if ! main=$(wait_for_window Orlavane "$app" "" 15); then
        fail "decoding: no visible window titled \"Orlavane\" within 15 s"
        return
    fi
    if [ "$HAVE_WM" -eq 1 ]; then
        framed() { is_framed "$main"; }
        wait_until 5 framed || fail "decoding: openbox put no frame around the window"
    fi
    check_chooser_fixed "$main" "$where"

    chooser_click "$main" right
    is_editor_size() { [ "$(outer_size "$main")" = 500x350 ]; }
    if wait_until 5 is_editor_size; then
        pass "decoding: after \"ASCII Code 2 Text\" the window is 500x350 $where"
    else
        fail "decoding: after \"ASCII Code 2 Text\" the window is $(outer_size "$main") $where (frame included), not 500x350"
    fi

    click_at "$main" "$input_x" "$input_y"
    xdotool type --delay 20 '&#72;&#105;'
    expect_output "$main" 'decoding: "&#72;&#105;"' 'Hi'

    # What the user copies out of the output is exactly the decoded units: a lone CR stays a CR,
    # U+2029 and U+FDD0 stay themselves (none of them becomes a line feed).
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+a
    xdotool type --delay 20 '&#65;&#13;&#66;&#8233;&#64976;'
    expected=410d42e280a9efb790
    if got=$(read_box_bytes "$main" "$output_x" "$(output_y "$main")" "$expected" 10); then
        pass "decoding: \"&#65;&#13;&#66;&#8233;&#64976;\" copies out as the bytes $expected"
    else
        fail "decoding: \"&#65;&#13;&#66;&#8233;&#64976;\" copies out as the bytes \"$got\", expected $expected"
    fi
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+a
    xdotool type --delay 20 '&#72;&#105;'
    read_box "$main" "$output_x" "$(output_y "$main")" 'Hi' 10 >/dev/null

    # The box comes up on the ";" that completes the bad reference.
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+End
    xdotool type --delay 20 '&#6x;'
    if box=$(wait_for_window Orlavane "$app" "$main" 5); then
        pass "decoding: \"&#6x;\" brings up a second window titled \"Orlavane\""
    else
        fail "decoding: \"&#6x;\" brings up no second window titled \"Orlavane\" within 5 s"
        return
    fi

    expected="''6x'' is not a valid integer value."
    clear_clipboard
    copied() {
        timeout 5 xdotool windowfocus --sync "$box" >/dev/null 2>&1
        xdotool key ctrl+c
        got=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
        [ "$got" = "$expected" ]
    }
    if wait_until 5 copied; then
        pass "decoding: Ctrl+C in the error box copies \"$expected\""
    else
        fail "decoding: Ctrl+C in the error box copies \"$got\", expected \"$expected\""
    fi

    box_gone() { ! visible_windows_named Orlavane "$app" | grep -qx "$box"; }
    xdotool key Return
    if wait_until 5 box_gone; then
        pass "decoding: Return dismisses the error box"
    else
        fail "decoding: the error box is still there 5 s after Return"
        return
    fi

    # Every change converts the whole text again, so the bad reference is reported again.
    click_at "$main" "$input_x" "$input_y"
    xdotool key ctrl+End
    xdotool type 'z'
    if box=$(wait_for_window Orlavane "$app" "$main" 5); then
        xdotool key Return
        if wait_until 5 box_gone; then
            pass "decoding: one more keystroke after the bad reference brings the box back"
        else
            fail "decoding: the second error box is still there 5 s after Return"
            return
        fi
    else
        fail "decoding: one more keystroke after the bad reference brings no error box"
    fi

    expected='&#72;&#105;&#6x;z'
    if got=$(read_box "$main" "$input_x" "$input_y" "$expected" 5); then
        pass "decoding: the input box still holds \"$expected\""
    else
        fail "decoding: the input box holds \"$got\", expected \"$expected\""
    fi
    if got=$(read_box "$main" "$output_x" "$(output_y "$main")" 'Hi' 5); then
        pass "decoding: the output box still shows \"Hi\""
    else
        fail "decoding: the output box shows \"$got\", expected \"Hi\""
    fi

    if [ "$HAVE_WM" -eq 1 ]; then
        close_gracefully "$main" "$app" "decoding"
    else
        skip "decoding: exit code after a normal close (openbox is not installed)"
    fi
}

run_encoding
run_decoding

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
