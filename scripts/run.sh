#!/usr/bin/env bash
# Builds Orlavane (Release) and starts it; any arguments go to the program (Qt options, --help).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
orlavane_need_packages "${ORLAVANE_BUILD_PACKAGES[@]}"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target orlavane -j "$(orlavane_jobs)"
exec "$build/app/orlavane" "$@"
