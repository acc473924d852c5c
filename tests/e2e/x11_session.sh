# shellcheck shell=bash disable=SC2317  # the small predicates below are called through wait_until
# Shared by e2e_test.sh and screenshots.sh (sourced, not run): a private Xvfb display, an optional
# window manager, the program under test, and the small X helpers both scripts drive it with.
#
# Everything started here is remembered and ended by session_cleanup, which the caller installs as its
# EXIT trap. Every wait polls against a deadline, so a program that hangs makes a script fail, not stall.

SESSION_DIR=""
SESSION_XVFB_PID=""
SESSION_WM_PID=""
SESSION_PIDS=()

session_tools_missing() {
    local tool absent=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || absent+=("$tool")
    done
    echo "${absent[*]}"
}

session_cleanup() {
    local pid i running=() ours
    # Only what is still running among our own children, so that a number the system has since
    # handed to another process is never signalled. The X server goes last.
    ours=" $(jobs -p | tr '\n' ' ') "
    for pid in "${SESSION_PIDS[@]}" $SESSION_WM_PID $SESSION_XVFB_PID; do
        [[ "$ours" == *" $pid "* ]] && running+=("$pid")
    done
    for pid in "${running[@]}"; do
        kill "$pid" 2>/dev/null
        # One that ignores SIGTERM for two seconds gets SIGKILL, so cleanup itself is bounded.
        for ((i = 0; i < 20; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    # What the program printed helps most when a run has failed; it is short when all went well.
    [ -n "$SESSION_DIR" ] && [ -s "$SESSION_DIR/app.log" ] && { echo "--- program output:" >&2; cat "$SESSION_DIR/app.log" >&2; }
    [ -n "$SESSION_DIR" ] && rm -rf "$SESSION_DIR"
}

# now_ms: a monotonic-enough clock for deadlines.
now_ms() { date +%s%3N; }

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds or SECONDS pass.
wait_until() {
    local seconds=$1
    shift
    local deadline=$(($(now_ms) + seconds * 1000))
    while true; do
        "$@" && return 0
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# session_start_display: a new Xvfb on a free display number (the server picks it and reports it on a
# file descriptor), reachable only through its local socket. -noreset: by default the server resets
# when its last client leaves, and a client that connects during the reset (the program, right after
# the readiness probe) is refused; on a busy machine that reset takes long enough to be hit. On a
# loaded machine a server now and then dies while it starts or cannot be reached, so a failed start
# is shown, with what the server said, and tried again.
session_start_display() {
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orlavane-e2e.XXXXXX") || return 1
    mkdir -m 700 "$SESSION_DIR/runtime"
    local attempt
    for attempt in 1 2 3; do
        session_try_display && break
        echo "Xvfb attempt $attempt failed; it said:" >&2
        cat "$SESSION_DIR/xvfb.log" >&2
        kill -9 "$SESSION_XVFB_PID" 2>/dev/null
        wait "$SESSION_XVFB_PID" 2>/dev/null
        SESSION_XVFB_PID=""
        [ "$attempt" = 3 ] && return 1
    done

    # The program must see a plain X11 session at scale 1, whatever the caller's desktop is.
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
        QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME
    export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
    export MAGICK_TEMPORARY_PATH="$SESSION_DIR"
    return 0
}

session_try_display() {
    : >"$SESSION_DIR/display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$SESSION_DIR/display" \
        >"$SESSION_DIR/xvfb.log" 2>&1 &
    SESSION_XVFB_PID=$!
    display_reported() { grep -q '^[0-9][0-9]*$' "$SESSION_DIR/display" 2>/dev/null; }
    # The server dies rather than hangs when it cannot start, so stop waiting as soon as it is gone.
    xvfb_up_or_gone() { display_reported || ! kill -0 "$SESSION_XVFB_PID" 2>/dev/null; }
    wait_until 20 xvfb_up_or_gone && display_reported || return 1
    DISPLAY=":$(head -n 1 "$SESSION_DIR/display")"
    export DISPLAY
    wait_until 20 xdpyinfo_ok
}

xdpyinfo_ok() { xdotool getdisplaygeometry >/dev/null 2>&1; }

# session_start_wm: openbox with a configuration of our own, so that Alt+F4 means Close whatever the
# machine's defaults say. Returns 1 (and starts nothing) when openbox is not installed.
session_start_wm() {
    command -v openbox >/dev/null 2>&1 || return 1
    cat >"$SESSION_DIR/openbox-rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
EOF
    openbox --config-file "$SESSION_DIR/openbox-rc.xml" >"$SESSION_DIR/openbox.log" 2>&1 &
    SESSION_WM_PID=$!
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    if ! wait_until 10 wm_running; then
        echo "openbox did not start:" >&2
        cat "$SESSION_DIR/openbox.log" >&2
        return 1
    fi
    return 0
}

# session_start_app BINARY: starts the program; its pid is left in APP_PID.
session_start_app() {
    "$1" >>"$SESSION_DIR/app.log" 2>&1 &
    APP_PID=$!
    SESSION_PIDS+=("$APP_PID")
}

# visible_windows_named NAME PID: ids of the mapped windows of process PID whose title is exactly NAME,
# one a line.
visible_windows_named() {
    xdotool search --all --pid "$2" --onlyvisible --name "^$1\$" 2>/dev/null
}

# wait_for_window NAME PID EXCEPT SECONDS: prints the id of a visible window of process PID titled NAME
# other than the window EXCEPT (may be empty), once one is there.
wait_for_window() {
    local name=$1 pid=$2 except=$3 seconds=$4
    local deadline=$(($(now_ms) + seconds * 1000)) id
    while true; do
        for id in $(visible_windows_named "$name" "$pid"); do
            if [ "$id" != "$except" ]; then
                echo "$id"
                return 0
            fi
        done
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

# client_size WINDOW: "WIDTHxHEIGHT" of the window itself (inside any frame).
client_size() {
    xwininfo -id "$1" 2>/dev/null | awk '/^ *Width:/{w=$2} /^ *Height:/{h=$2} END{if (w != "") print w "x" h}'
}

# frame_of WINDOW: the window manager's frame around WINDOW, or WINDOW itself when there is none.
frame_of() {
    local parent root
    root=$(xwininfo -root 2>/dev/null | awk '/Window id:/{print $4}')
    parent=$(xwininfo -children -id "$1" 2>/dev/null | awk '/Parent window id:/{print $4}')
    if [ -z "$parent" ] || [ "$parent" = "$root" ]; then
        echo "$1"
    else
        echo "$parent"
    fi
}

# outer_size WINDOW: "WIDTHxHEIGHT" of the window with its frame, as the user sees it on screen.
outer_size() { client_size "$(frame_of "$1")"; }

# is_framed WINDOW: true once a window manager has put WINDOW into a frame and said how thick it is.
is_framed() {
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= ' && [ "$(frame_of "$1")" != "$1" ]
}

# window_size_hints WINDOW: the WM_NORMAL_HINTS lines that fix the size, as "min WxH max WxH".
window_size_hints() {
    xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null | awk '
        /minimum size:/ {min=$(NF-2) "x" $NF}
        /maximum size:/ {max=$(NF-2) "x" $NF}
        END {print "min " min " max " max}'
}

# click_at WINDOW X Y: a left click at X,Y inside WINDOW, as a person would do it.
click_at() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# clear_clipboard: puts a marker into the clipboard. xclip serves it in the foreground, as a child of
# ours, until someone else takes the clipboard over; cleanup ends it if nobody does.
clear_clipboard() {
    printf '%s' '<nothing copied>' | xclip -quiet -i -selection clipboard >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    # Serving starts only once xclip owns the selection.
    clipboard_marked() { [ "$(timeout 5 xclip -o -selection clipboard 2>/dev/null)" = '<nothing copied>' ]; }
    wait_until 5 clipboard_marked
}

# read_box WINDOW X Y EXPECTED SECONDS: copies the whole text of the box at X,Y in WINDOW through the
# clipboard until it reads EXPECTED or SECONDS pass; prints what was read last. The copy is repeated
# because a conversion may still be on its way when the first copy is made.
read_box() { copy_box_until copied_text "$@"; }

# read_box_bytes WINDOW X Y EXPECTED_HEX SECONDS: like read_box, but compares the copied UTF-8 bytes
# exactly (a line break, a trailing one or a unit 0 included) and prints the hex of what was read last.
read_box_bytes() { copy_box_until copied_hex "$@"; }

copied_text() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }
copied_hex() { timeout 5 xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null | hex_of; }

# copy_box_until READER WINDOW X Y EXPECTED SECONDS: the loop of both, with READER printing the
# clipboard in the form it is compared in.
copy_box_until() {
    local reader=$1 window=$2 x=$3 y=$4 expected=$5 seconds=$6
    local deadline=$(($(now_ms) + seconds * 1000)) got=""
    # A stale clipboard must never pass for a fresh copy.
    clear_clipboard
    while true; do
        click_at "$window" "$x" "$y"
        xdotool key ctrl+a ctrl+c
        got=$("$reader")
        if [ "$got" = "$expected" ]; then
            printf '%s' "$got"
            return 0
        fi
        if [ "$(now_ms)" -ge "$deadline" ]; then
            printf '%s' "$got"
            return 1
        fi
        sleep 0.2
    done
}

# serve_clipboard FILE [TARGET]: offers the bytes of FILE, exactly, as the clipboard's text under the
# one X target TARGET (UTF8_STRING, the X name of UTF-8 text, unless given), served by xclip in the
# foreground until someone takes the clipboard over.
serve_clipboard() {
    SERVED_FILE=$1
    SERVED_TARGET=${2:-UTF8_STRING}
    xclip -quiet -i -selection clipboard -t "$SERVED_TARGET" <"$SERVED_FILE" >/dev/null 2>&1 &
    SESSION_PIDS+=("$!")
    clipboard_served() {
        timeout 5 xclip -o -selection clipboard -t "$SERVED_TARGET" 2>/dev/null | cmp -s - "$SERVED_FILE"
    }
    wait_until 5 clipboard_served
}

# hex_of: the bytes on standard input as lower-case hex digits, nothing between them.
hex_of() { od -An -v -tx1 | tr -d ' \n'; }

# stop_app PID: ends a run that cannot be closed like a person would (there is no window manager).
stop_app() {
    kill "$1" 2>/dev/null
    wait_for_exit "$1" 5 || kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# wait_for_exit PID SECONDS: once PID has ended, sets EXIT_CODE to its exit code.
wait_for_exit() {
    local pid=$1 seconds=$2
    process_gone() { ! kill -0 "$pid" 2>/dev/null; }
    wait_until "$seconds" process_gone || return 1
    wait "$pid"
    # shellcheck disable=SC2034  # read by the caller
    EXIT_CODE=$?
    return 0
}
