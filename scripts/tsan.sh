#!/usr/bin/env bash
# The resident program's threads under the thread sanitizer: the tests of
# the resident code (the shadow's parsing thread) and the end-to-end tests,
# whose addribox runs the busy-answers thread, built into build-tsan/ and
# run with ctest. Any race report fails: its test, or for a command a test
# started, this script at the end (the reports are in
# build-tsan/sanitizer-reports/). libvterm is not instrumented: what it does
# inside a call is not seen, the calls themselves are. Arguments go to
# ctest; CTEST_PARALLEL_LEVEL sets how many tests run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build-tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADDRIBOX_TSAN=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$(nproc)" --target unit_resident_tests e2e_tests
reports=$PWD/$build/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:log_path=$reports/tsan}"
status=0
# Only those programs are built; the others' tests stand as *_NOT_BUILT.
ctest --test-dir "$build" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600 \
      -E '_NOT_BUILT$' -LE package "$@" || status=$?
scripts/sanitizer-reports.sh "$reports" || status=1
exit "$status"
