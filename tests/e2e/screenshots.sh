#!/usr/bin/env bash
# Takes the README's pictures from the real window under a private Xvfb (framed by openbox when it is
# installed): OUTDIR/chooser.png, the window as it opens, and OUTDIR/editor.png, the editor with a
# conversion in it.
#
# Usage: screenshots.sh PATH_TO_ORLAVANE OUTDIR
# Needs Xvfb, xdotool, xclip, x11-utils and ImageMagick's import; openbox is optional.

set -u

BIN=${1:?usage: screenshots.sh PATH_TO_ORLAVANE OUTDIR}
OUTDIR=${2:?usage: screenshots.sh PATH_TO_ORLAVANE OUTDIR}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/x11_session.sh
. "$HERE/x11_session.sh"

missing=$(session_tools_missing Xvfb xdotool xclip xwininfo xprop import)
if [ -n "$missing" ]; then
    echo "not installed: $missing" >&2
    exit 1
fi
mkdir -p "$OUTDIR" || exit 1
OUTDIR=$(cd "$OUTDIR" && pwd)

trap session_cleanup EXIT
session_start_display || { echo "could not start Xvfb" >&2; exit 1; }
have_wm=0
session_start_wm && have_wm=1

die() { echo "$1" >&2; exit 1; }

session_start_app "$BIN"
app=$APP_PID
main=$(wait_for_window Orlavane "$app" "" 15) || die "no window titled \"Orlavane\" appeared"
if [ "$have_wm" -eq 1 ]; then
    framed() { is_framed "$main"; }
    wait_until 5 framed || die "openbox put no frame around the window"
fi
# The chooser is complete once it has told the window manager its final, fixed size.
settled() { local s; s=$(client_size "$main"); [ "$(window_size_hints "$main")" = "min $s max $s" ]; }
wait_until 5 settled || die "the chooser never fixed its size"
chooser_size=$(client_size "$main")

# No pointer hovering over a control, and a moment for the last repaint.
xdotool mousemove 0 0
sleep 0.5
# The frame, where there is one, is the window as a person sees it on the screen.
import -strip -window "$(frame_of "$main")" "$OUTDIR/chooser.png" || die "import failed"

w=${chooser_size%x*}
h=${chooser_size#*x}
click_at "$main" $((w * 26 / 100)) $((h * 56 / 100))
editor() { [ "$(client_size "$main")" != "$chooser_size" ] && [ "$(outer_size "$main" | cut -dx -f1)" = 500 ]; }
wait_until 5 editor || die "the window did not turn into the editor"

click_at "$main" 60 30
xdotool type --delay 20 'Hello, world!'
xdotool key Return
# Slowly: each of these is typed through a key that xdotool remaps for it, and the program must have
# read the new keyboard map before the key arrives.
xdotool type --delay 120 'é€😀'
expected='&#72;&#101;&#108;&#108;&#111;&#44;&#32;&#119;&#111;&#114;&#108;&#100;&#33;&#13;&#10;&#233;&#8364;&#55357;&#56832;'
out_y=$(($(client_size "$main" | cut -dx -f2) - 40))
got=$(read_box "$main" 60 "$out_y" "$expected" 10) || die "the output box holds \"$got\", not $expected"

# Reading the box selected all of it; the picture should show the text, not a selection.
click_at "$main" 60 "$out_y"
xdotool key ctrl+End
click_at "$main" 60 30
xdotool key ctrl+End
xdotool mousemove 0 0
sleep 0.5
import -strip -window "$(frame_of "$main")" "$OUTDIR/editor.png" || die "import failed"

echo "wrote $OUTDIR/chooser.png and $OUTDIR/editor.png"
