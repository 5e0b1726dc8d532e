#!/usr/bin/env bash
# The whole test suite built with the address and undefined-behaviour
# sanitizers into build-asan/ (at -O1, as the sanitizers advise), then run
# with ctest. Any sanitizer report fails: its test, or for a command a test
# started, this script at the end (the reports are in
# build-asan/sanitizer-reports/). The package tests are left out: they build
# a package of their own, without sanitizers. Arguments go to ctest (e.g.
# -R RandomKeys); CTEST_PARALLEL_LEVEL sets how many tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADDRIBOX_SANITIZE=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$(nproc)"
reports=$PWD/$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:log_path=$reports/asan}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan}"
status=0
ctest --test-dir "$build" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600 \
      -LE package "$@" || status=$?
scripts/sanitizer-reports.sh "$reports" || status=1
exit "$status"
