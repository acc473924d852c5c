#!/usr/bin/env bash
# The install and the uninstall against a Debian package's files, without root and without the
# package: a stand-in for dpkg-query says which files a package owns, and a scratch folder is the
# prefix. An install refuses to overwrite a package's file (and writes nothing at all), says which
# file and package it is and how to remove the package; an install over a file no package owns goes
# ahead; the uninstall leaves a package's file alone and takes back the rest.
#
#   install-guard-test.sh CMAKE BUILD_DIR

set -uo pipefail
cmake=${1:?usage: install-guard-test.sh CMAKE BUILD_DIR}
build=${2:?usage: install-guard-test.sh CMAKE BUILD_DIR}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
record=$work/install-record.txt
owned=$work/owned  # the paths the stand-in says a package owns, one a line
mkdir -p "$prefix/bin"
: >"$owned"

cat >"$work/dpkg-query" <<'QUERY'
#!/bin/sh
# dpkg-query --search PATH, as dpkg answers: "package: path" and 0, or a complaint and 1.
[ "$1" = --search ] || exit 2
if grep -qxF "$2" "$(dirname "$0")/owned"; then
    echo "orlavane: $2"
    exit 0
fi
echo "dpkg-query: no path found matching pattern $2" >&2
exit 1
QUERY
chmod +x "$work/dpkg-query"

failures=0
check() {
    if eval "$2"; then
        echo "PASS  $1"
    else
        echo "FAIL  $1"
        failures=$((failures + 1))
    fi
}

install_into_prefix() {
    "$cmake" -DCMAKE_INSTALL_PREFIX="$prefix" -DORLAVANE_DPKG_QUERY="$work/dpkg-query" \
        -DORLAVANE_INSTALL_RECORD="$record" -P "$build/cmake_install.cmake" >"$work/out" 2>&1
}

# 1. The program's file belongs to the package: nothing is installed, and the message says why.
echo "the package's program" >"$prefix/bin/orlavane"
echo "$prefix/bin/orlavane" >>"$owned"
install_into_prefix
status=$?
check "an install over a package's file fails" '[ "$status" -ne 0 ]'
check "it names the file and the package" 'grep -qF "$prefix/bin/orlavane (package orlavane)" "$work/out"'
check "it says how to remove the package first" 'grep -qF "as root (or with sudo): apt remove orlavane" "$work/out"'
check "the package's file is left as it was" '[ "$(cat "$prefix/bin/orlavane")" = "the package'"'"'s program" ]'
check "nothing else is installed" '[ -z "$(find "$prefix" -type f ! -path "$prefix/bin/orlavane")" ]'
check "nothing is recorded for uninstall" '[ ! -e "$record" ]'

# 2. The same file, owned by no package (an earlier install from source): the install goes ahead.
: >"$owned"
install_into_prefix
status=$?
check "an install over a file no package owns succeeds" '[ "$status" -eq 0 ]'
check "it installs the program" 'cmp -s "$prefix/bin/orlavane" "$build/app/orlavane"'
check "every installed file was looked at first" '! grep -q "Installed without looking" "$work/out"'
check "the install is recorded" '[ -s "$record" ]'

# 3. Since then a package has taken one of the files over: the uninstall leaves that one alone.
desktop=$prefix/share/applications/orlavane.desktop
echo "$desktop" >>"$owned"
"$cmake" -DRECORD="$record" -DORLAVANE_DPKG_QUERY="$work/dpkg-query" \
    -P "$(dirname "$0")/uninstall.cmake" >"$work/out" 2>&1
status=$?
check "the uninstall succeeds" '[ "$status" -eq 0 ]'
check "it leaves the package's file alone, and says so" '[ -e "$desktop" ] && grep -qF "Left alone: $desktop belongs to the package orlavane" "$work/out"'
check "it removes the rest" '[ "$(find "$prefix" -type f)" = "$desktop" ]'

if ((failures > 0)); then
    echo "--- last output:"
    cat "$work/out"
    exit 1
fi
