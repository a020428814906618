#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test: the
# Release build with all tests, then the tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer (WAVECASK_SANITIZERS=0 skips those).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_packages "${build_packages[@]}" "${display_packages[@]}" "${lv2_test_packages[@]}" "${sanitizer_packages[@]}"

configure_release
cmake --build "$build_dir" -j "$jobs"
(cd "$build_dir" && with_display ctest --output-on-failure -j "$jobs")

if [ "${WAVECASK_SANITIZERS:-1}" = "0" ]; then
    exit 0
fi

# Sanitizer builds: clang, optimised but with frame pointers, the tests only.
sanitizer_build() {
    local dir="$1" sanitizers="$2"
    CC=clang CXX=clang++ cmake -S "$project_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DWAVECASK_SANITIZE="$sanitizers" -DWAVECASK_BUILD_BENCHMARKS=OFF
    cmake --build "$dir" -j "$jobs"
}

# The minutes-long noise runs of the DSP tests add nothing under a sanitizer that the soak
# does not cover, at many times the cost.
long_runs="MinutesOfNoise|ForMinutes|OnMinutes"
# ThreadSanitizer looks for races: the long single-threaded renders through the bundle
# (every program, every engine at its extremes) tell it nothing new.
long_renders="EveryProgramIsAsLoudAsItsDryInput|EveryEngineAtDefaultsAndExtremes|ProcessesAtEveryRateAndBlockSize"

sanitizer_build "$project_root/build-asan" "address,undefined"
(cd "$project_root/build-asan" &&
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    LSAN_OPTIONS="suppressions=$project_root/tests/sanitizers/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    with_display ctest --output-on-failure -j "$jobs" -E "$long_runs")

sanitizer_build "$project_root/build-tsan" "thread"
(cd "$project_root/build-tsan" &&
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$project_root/tests/sanitizers/tsan.supp" \
    with_display ctest --output-on-failure -j "$jobs" -L "plugin|host|soak|lv2|standalone" -E "$long_runs|$long_renders")

# A short run of each fuzz target on its seed corpus (scripts/fuzz.sh 3600 for an hour).
"$project_root/scripts/fuzz.sh" 30
