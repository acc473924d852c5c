#!/usr/bin/env bash
# The command line as a user meets it on a terminal, run with no display at all: --help and --version
# are answered without one, mistakes are refused with a message that names them, and Qt's own options
# reach Qt. One row per case: the exit status ("running": still running after a few seconds, so Qt
# took the options and opened the window), a pattern that standard output must match (or "-" for
# nothing at all), one for standard error, and the arguments. A program that cannot open a display
# (exit status 1) says so in one line.
#
#   command_line_test.sh BINARY VERSION

set -uo pipefail

[[ $# -eq 2 ]] || {
    echo "usage: $0 BINARY VERSION" >&2
    exit 2
}
binary=$1
version=${2//./\\.}

readonly RUNNING_SECONDS=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

failures=0
while IFS='|' read -r expected stdout_pattern stderr_pattern arguments; do
    [[ -z $expected || $expected == \#* ]] && continue
    expected=$(trim "$expected")
    stdout_pattern=$(trim "$stdout_pattern")
    stderr_pattern=$(trim "$stderr_pattern")
    arguments=$(trim "$arguments")
    read -r -a argv <<<"$arguments"
    # In a subshell of its own, so that a program killed by a signal is no news of this shell's.
    (
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_QPA_PLATFORMTHEME \
            XDG_RUNTIME_DIR="$work/runtime" \
            timeout --kill-after=5 "$RUNNING_SECONDS" "$binary" "${argv[@]}" \
            </dev/null >"$work/stdout" 2>"$work/stderr"
        exit $?
    ) 2>/dev/null
    status=$?

    problems=()
    case $expected in
    running) ((status == 124)) || problems+=("ended with $status instead of running on") ;;
    *) ((status == expected)) || problems+=("exit status $status, expected $expected") ;;
    esac
    if [[ $expected == 1 ]]; then
        lines=$(wc -l <"$work/stderr")
        ((lines == 1)) || problems+=("$lines lines on stderr instead of one")
    fi
    for stream in stdout stderr; do
        pattern=${stream}_pattern
        pattern=${!pattern}
        pattern=${pattern//@VERSION@/$version}
        if [[ $pattern == - ]]; then
            [[ ! -s $work/$stream ]] || problems+=("printed on $stream")
        elif [[ $pattern != '*' ]]; then
            grep -Eq -e "$pattern" "$work/$stream" || problems+=("$stream does not match /$pattern/")
        fi
    done

    if ((${#problems[@]} == 0)); then
        echo "PASS  orlavane ${arguments:-(no arguments)}"
    else
        failures=$((failures + 1))
        echo "FAIL  orlavane ${arguments:-(no arguments)}: $(
            IFS=';'
            echo "${problems[*]}"
        )"
        sed 's/^/      stdout: /' "$work/stdout" | head -n 20
        sed 's/^/      stderr: /' "$work/stderr" | head -n 20
    fi
done <<'CASES'
# exit  | stdout                              | stderr                                           | arguments
0       | ^Usage: orlavane \[options\]$       | -                                                | --help
0       | ^  -v, --version                    | -                                                | -h
0       | ^orlavane @VERSION@$                | -                                                | --version
0       | ^orlavane @VERSION@$                | -                                                | -v
0       | ^Usage: orlavane                    | -                                                | -platform offscreen --help
2       | -                                   | Unknown option 'frobnicate'                      | --frobnicate
2       | -                                   | Unknown option 'frobnicate'                      | --help --frobnicate
2       | -                                   | Unknown option 'x'                               | -x
2       | -                                   | Unexpected argument 'notes.txt'                  | notes.txt
2       | -                                   | Missing value after '-platform'                  | -platform
2       | -                                   | '-platform' takes its value as the next argument | -platform=offscreen
# Without a display: one line that says how to give one, and exit status 1, whichever platform Qt
# was asked for; Qt's options reach Qt, so one that needs no display opens the window.
1       | -                                   | ^orlavane: no display could be opened: .*DISPLAY .*WAYLAND_DISPLAY .*-platform |
1       | -                                   | ^orlavane: no display could be opened            | -platform xcb
1       | -                                   | ^orlavane: no display could be opened            | -display :4242
1       | -                                   | ^orlavane: no display could be opened            | -platform wayland
1       | -                                   | ^orlavane: no display could be opened            | -platform no-such-platform -style Fusion
running | -                                   | *                                                | -platform offscreen
running | -                                   | *                                                | --platform offscreen -style Fusion -reverse
running | -                                   | *                                                | -platform offscreen -stylesheet=/dev/null -qwindowtitle Orlavane
CASES

if ((failures > 0)); then
    echo "$failures case(s) failed"
    exit 1
fi
