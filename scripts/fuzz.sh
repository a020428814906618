#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan over the whole build, JUCE
# included) in build-fuzz and runs each on its seed corpus, then prints how many inputs
# each one ran.
#   scripts/fuzz.sh               60 s per target
#   scripts/fuzz.sh 3600          an hour per target
#   scripts/fuzz.sh runs=200000   a fixed number of inputs per target
# New inputs go to build-fuzz/corpus-<target> (the seeds in fuzz/corpus stay as they are);
# a crashing input is saved as build-fuzz/artifacts/<target>-crash-*.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

limit="${1:-60}"
case "$limit" in
    runs=[0-9]*) budget=(-runs="${limit#runs=}") ;;
    [0-9]*) budget=(-max_total_time="$limit") ;;
    *) echo "usage: $0 [seconds | runs=N]" >&2; exit 2 ;;
esac

install_packages "${build_packages[@]}" "${fuzz_packages[@]}"

fuzz_dir="${WAVECASK_FUZZ_BUILD_DIR:-$project_root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$project_root" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWAVECASK_BUILD_FUZZERS=ON -DWAVECASK_BUILD_TESTS=OFF -DWAVECASK_BUILD_BENCHMARKS=OFF
cmake --build "$fuzz_dir" -j "$jobs" --target wavecask-fuzz-state wavecask-fuzz-versions

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

status=0
summary=()
for target in state versions; do
    # A state blob holds every parameter (about 6 KB); a versions document is small, and
    # the target itself repeats an input to build huge or deeply nested bodies.
    case "$target" in
        state) max_len=16384 ;;
        versions) max_len=8192 ;;
    esac
    work="$fuzz_dir/corpus-$target"
    log="$fuzz_dir/fuzz-$target.log"
    mkdir -p "$work" "$fuzz_dir/artifacts"
    echo "== fuzzing $target (${limit})"
    set +e
    "$fuzz_dir/fuzz/wavecask-fuzz-$target" "${budget[@]}" -timeout=10 -rss_limit_mb=4096 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$fuzz_dir/artifacts/$target-" "$work" "$project_root/fuzz/corpus/$target" >"$log" 2>&1
    result=$?
    set -e
    grep -E "^(#[0-9]+ +(INITED|DONE|pulse)|Done [0-9]+ runs|stat::number_of_executed_units)" "$log" | tail -n 4 || true
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    if [ "$result" -ne 0 ]; then
        status=1
        grep -E "ERROR|SUMMARY|fuzzer:|artifact|Test unit written" "$log" | head -n 20 || true
        summary+=("$target: FAILED after ${runs:-?} runs (log: $log)")
    else
        summary+=("$target: ${runs:-?} runs, no failure")
    fi
done

echo
printf '%s\n' "${summary[@]}"
exit "$status"
