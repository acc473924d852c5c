#!/usr/bin/env bash
# Builds Orlavane (Release), the window and orlavane-convert, and starts the window, then gives the
# terminal back: the window runs on its own, and what it prints goes to build/release/orlavane.log.
# Any arguments go to the window (Qt options); --help and --version are answered here on the terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
orlavane_need_packages "${ORLAVANE_BUILD_PACKAGES[@]}"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target orlavane orlavane-convert -j "$(orlavane_jobs)"
program="$build/app/orlavane"

for argument in "$@"; do
    case $argument in
    -h | --help | -v | --version) exec "$program" "$@" ;;
    esac
done

log="$build/orlavane.log"
# A session of its own, so that Ctrl+C here or closing the terminal leaves the window open.
setsid "$program" "$@" </dev/null >"$log" 2>&1 &
pid=$!
# A program that cannot start (no display, a mistake on the command line) ends at once: say so here,
# with its own words and exit status.
for _ in 1 2 3 4 5 6 7 8 9 10; do
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        cat "$log" >&2
        exit "$status"
    fi
    sleep 0.1
done
echo "Orlavane is running (process $pid); what it prints goes to $log"
echo "orlavane-convert, built beside it: $build/convert/orlavane-convert"
