#!/usr/bin/env bash
# The bash completion of both programs, asked as bash asks it: the words typed so far, the word at
# the cursor, and what it offers there. The options offered for orlavane-convert are checked against
# its own --help, so that the two cannot drift apart.
#   completion_test.sh COMPLETION_DIR ORLAVANE_CONVERT
set -uo pipefail
completions=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch page.html page.refs
mkdir folder

. "$completions/orlavane-convert" || exit 1
. "$completions/orlavane" || exit 1

# expect FUNCTION 'WORDS…' 'OFFERED…': the last word is the one at the cursor.
expect() {
    local function=$1 words=$2 offered=$3
    read -ra COMP_WORDS <<<"$words"
    [[ $words == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$offered" ]]; then
        echo "FAIL: '$words' offers '$got', not '$offered'"
        failures=$((failures + 1))
    fi
}

c=_orlavane_convert
expect $c 'orlavane-convert --' '--code-points --decode --encode --encoding= --help --hex --keep-ascii --keep-text --output --version'
expect $c 'orlavane-convert -e --' '--code-points --encoding= --help --hex --keep-ascii --output --version'
expect $c 'orlavane-convert -eo out --k' '--keep-ascii'
expect $c 'orlavane-convert --decode --k' '--keep-text'
expect $c 'orlavane-convert -d --h' '--help'
expect $c 'orlavane-convert -e -d --k' ''
expect $c 'orlavane-convert --encoding ' 'utf-16be utf-16le utf-8'
expect $c 'orlavane-convert --encoding = utf-16' 'utf-16be utf-16le'
expect $c 'orlavane-convert --encoding=utf-8' 'utf-8'
expect $c 'orlavane-convert -e -o p' 'page.html page.refs'
expect $c 'orlavane-convert -e --output f' 'folder'
expect $c 'orlavane-convert -d ' 'folder page.html page.refs'
expect $c 'orlavane-convert -e -- --' ''

# Every long option the program's help lists is offered, and nothing else.
listed=$("$program" --help | grep -o -- '--[a-z-]*' | grep -v '^--$' | sort -u | tr '\n' ' ')
expect $c 'orlavane-convert --' "$(sed 's/--encoding /--encoding= /; s/ $//' <<<"$listed")"

w=_orlavane
expect $w 'orlavane --v' '--version'
expect $w 'orlavane -pla' '-platform -platformpluginpath -platformtheme'
expect $w 'orlavane -platform o' 'offscreen'
expect $w 'orlavane -style ' 'fusion windows'
expect $w 'orlavane -title ' ''
expect $w 'orlavane ' ''

if ((failures > 0)); then
    echo "completion_test: $failures failed"
    exit 1
fi
echo "completion_test: PASS"
