#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and the address and
# undefined-behaviour sanitizers into build-fuzz/, makes their seed corpus,
# and runs them.
#
#   scripts/fuzz.sh            every target for 600 seconds, all at once
#   scripts/fuzz.sh 60         every target for 60 seconds
#   scripts/fuzz.sh --seeds    every target once over its seeds and the
#                              saved regressions (what CI runs)
#
# A target that reads text of a format has a dictionary of the format's
# words in fuzz/dictionaries/<target>.dict (libFuzzer's format), passed to
# it in both modes: a malformed one stops the target before it runs.
#
# A finding (crash, sanitizer report, hang, unexpected exception) is saved
# as build-fuzz/findings/<target>/crash-*; the script then exits non-zero.
# Logs are in build-fuzz/logs/, the growing corpus in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=fuzz
seconds=600
case "${1:-}" in
  --seeds) mode=seeds ;;
  "") ;;
  *[!0-9]*) echo "usage: $0 [SECONDS | --seeds]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

scripts/install-deps.sh fuzz
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DADDRIBOX_SANITIZE=ON -DADDRIBOX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build "$build" -j"$(nproc)" --target make_fuzz_seeds "${targets[@]}"

rm -rf "$build/seeds"
"$build/fuzz/make_fuzz_seeds" "$build/seeds"
mkdir -p "$build/logs" "$build/corpus"

# The longest input worth trying, per target: a key file is 26,441 bytes.
max_len() {
  case "$1" in
    key_file_fuzz) echo 26500 ;;
    config_file_fuzz) echo 256 ;;
    records_fuzz) echo 4096 ;;
    vcard_reader_fuzz) echo 4096 ;;
    csv_reader_fuzz) echo 4096 ;;  # a few contacts of a wide export
    sync_status_fuzz) echo 4096 ;;  # a few contacts, 700 bytes each
    *) echo 1024 ;;
  esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local target=$1
  local findings="$build/findings/$target"
  local inputs=("$build/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  local dictionary=()
  [ -f "fuzz/dictionaries/$target.dict" ] && dictionary=(-dict="fuzz/dictionaries/$target.dict")
  mkdir -p "$findings"
  if [ "$mode" = seeds ]; then
    "$build/fuzz/$target" -runs=0 -timeout=10 -max_len="$(max_len "$target")" \
      "${dictionary[@]}" -artifact_prefix="$findings/" "${inputs[@]}"
  else
    mkdir -p "$build/corpus/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" -print_final_stats=1 "${dictionary[@]}" \
      -artifact_prefix="$findings/" "$build/corpus/$target" "${inputs[@]}"
  fi
}

declare -A pids
for target in "${targets[@]}"; do
  run_target "$target" >"$build/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=0
passed=0
printf '%-18s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for target in "${targets[@]}"; do
  result=clean
  if wait "${pids[$target]}"; then
    passed=$((passed + 1))
  else
    result="FINDING (see $build/logs/$target.log)"
    failed=$((failed + 1))
  fi
  log="$build/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ -z "$runs" ]; then
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
  fi
  last=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+).*/\1/p' <<<"$last")
  printf '%-18s %12s %8s %8s %8s  %s\n' "$target" "${runs:--}" "${cov:--}" "${ft:--}" "${corp:--}" "$result"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
