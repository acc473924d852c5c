#!/usr/bin/env bash
# Builds and runs every test of Orlavane:
#   1. g++, Debug: converter, window, scale, end-to-end (real X window under Xvfb) and package-file
#      tests, the fuzzer replaying its corpus, and the benchmarks built;
#   2. clang++, Release: the same, with the fuzzer built on libFuzzer;
#   3. the converter's tests and fuzz replay under AddressSanitizer and UndefinedBehaviorSanitizer, and
#      the window, text box and scale tests under both as well;
#   4. the converter's and orlavane-convert's tests and fuzz replays for arm64, i386 and s390x, built
#      with Debian's cross compilers and run under qemu-user;
#   5. the Debian package: built, unpacked into a scratch root, and the installed program started.
# Every step runs even when an earlier one fails; the exit code says whether all passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/deps.sh"
orlavane_need_packages "${ORLAVANE_BUILD_PACKAGES[@]}" "${ORLAVANE_TEST_PACKAGES[@]}"

jobs=$(orlavane_jobs)
results=()
passed=0
failed=0

step() {
    local name=$1
    shift
    echo
    echo "=== $name"
    if "$@"; then
        results+=("PASS  $name")
        passed=$((passed + 1))
    else
        results+=("FAIL  $name")
        failed=$((failed + 1))
    fi
}

build_and_test() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -G Ninja -DORLAVANE_BUILD_TESTS=ON -DORLAVANE_WERROR=ON "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs" &&
        ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

step "g++ Debug: all tests" build_and_test "$top/build/gcc-debug" \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
    -DORLAVANE_BUILD_FUZZER=ON -DORLAVANE_BUILD_BENCHMARKS=ON

step "clang++ Release: all tests" build_and_test "$top/build/clang-release" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DORLAVANE_BUILD_FUZZER=ON -DORLAVANE_BUILD_BENCHMARKS=ON

step "AddressSanitizer + UndefinedBehaviorSanitizer: converter tests" build_and_test "$top/build/sanitize" \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DORLAVANE_BUILD_APP=OFF -DORLAVANE_BUILD_FUZZER=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"

# The boxes keep their own books of pieces, positions and change ranges over Qt's document; a slip in
# them is often an out-of-bounds read that only a sanitizer sees. Only the window's test programs are
# built, so that the step stays a few minutes long.
window_tests_sanitized() {
    local dir=$top/build/sanitize-window
    local tests=(window_test error_report_test memo_test document_test plain_box_test scale_test
        accessible_test read_text_test boxes_in_window_test live_conversion_test pipe_reader_test)
    cmake -S "$top" -B "$dir" -G Ninja -DORLAVANE_BUILD_TESTS=ON -DORLAVANE_WERROR=ON \
        -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all" >/dev/null &&
        cmake --build "$dir" -j "$jobs" --target "${tests[@]}" &&
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tests[*]}"))\$"
}
step "AddressSanitizer + UndefinedBehaviorSanitizer: window, text box and scale tests" window_tests_sanitized

# The converter and orlavane-convert on arm64, i386 and s390x (big-endian) too: built with Debian's
# cross compilers, GoogleTest built from its sources for each, and run under qemu-user, which ctest
# runs the tests with and the tests start orlavane-convert with. The same tests and fuzz replays as
# the builds above; the window's tests are amd64's alone. The three run side by side, each into a
# log of its own, shown in turn when all are done.
cross_architectures() {
    local architectures=(aarch64 i686 s390x)
    local pids=() status=0 architecture i
    mkdir -p "$top/build"
    for architecture in "${architectures[@]}"; do
        build_and_test "$top/build/cross-$architecture" \
            "-DCMAKE_TOOLCHAIN_FILE=$top/cmake/toolchains/$architecture-linux-gnu.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAVANE_BUILD_APP=OFF -DORLAVANE_BUILD_FUZZER=ON \
            -DORLAVANE_GTEST_SOURCE_DIR=/usr/src/googletest >"$top/build/cross-$architecture.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!architectures[@]}"; do
        if wait "${pids[$i]}"; then
            echo "--- ${architectures[$i]}: passed"
        else
            echo "--- ${architectures[$i]}: FAILED"
            status=1
        fi
        cat "$top/build/cross-${architectures[$i]}.log"
    done
    return $status
}
step "arm64, i386 and s390x under qemu-user: converter and orlavane-convert tests" cross_architectures

step "Debian package: build, unpack, start the installed program" \
    bash "$top/scripts/check-package.sh" "$top/build/clang-release"

echo
echo "=== Summary"
printf '%s\n' "${results[@]}"
echo "steps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
