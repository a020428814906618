#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

install_packages "${build_packages[@]}" "${display_packages[@]}" "${lv2_test_packages[@]}"

configure_release
cmake --build "$build_dir" -j "$jobs"

cd "$build_dir"
with_display ctest --output-on-failure -j "$jobs"
