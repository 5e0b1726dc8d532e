#!/usr/bin/env bash
# scripts/install-deps.sh run by a user who is not root and has no sudo: it
# names the missing packages and the command to run as root, and fails.
# For fuzzing it names the runtime of the clang that will be used.
set -euo pipefail
source_dir=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
chmod 755 "$stubs"
# Every package reads as missing; the tools the script needs and nothing else.
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
for tool in bash grep id; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
chmod 755 "$stubs/dpkg-query"
# A copy the other user can read wherever the tree is checked out.
install -m 755 "$source_dir/scripts/install-deps.sh" "$stubs/install-deps.sh"

# Runs the script as nobody with PATH=$1 and the other arguments; sets
# output and status.
run_as_nobody() {
  local path=$1
  shift
  set +e
  output=$(setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i PATH="$path" bash "$stubs/install-deps.sh" "$@" 2>&1)
  status=$?
  set -e
}

run_as_nobody "$stubs"
echo "$output"
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
grep -q 'libvterm-dev' <<<"$output" || { echo "the missing packages are not named"; exit 1; }
grep -q 'apt-get install --no-install-recommends' <<<"$output" || { echo "no command to run"; exit 1; }
if grep -q 'command not found' <<<"$output"; then echo "a command was missing"; exit 1; fi

# The fuzzing runtime follows clang's version: the installed clang's, else
# the one Debian's clang package depends on. Each case: what clang --version
# prints (none: no clang), what apt-cache depends clang prints, the package.
cases=(
  "Debian clang version 14.0.6|Depends: clang-14|libclang-rt-14-dev"
  "Debian clang version 16.0.6 (15~deb12u1)|Depends: clang-14|libclang-rt-16-dev"
  "Ubuntu clang version 19.1.1 (1ubuntu1)|none|libclang-rt-19-dev"
  "none|Depends: clang-22|libclang-rt-22-dev"
  "none|Depends: clang-13|libclang-common-13-dev"
  "Debian clang version 11.0.1-2|none|libclang-common-11-dev"
)
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r version depends expected <<<"$case"
  tools=$(mktemp -d -p "$stubs")
  chmod 755 "$tools"
  if [ "$version" != none ]; then
    printf '#!/bin/sh\necho "%s"\necho "Target: x86_64-pc-linux-gnu"\n' "$version" >"$tools/clang"
  fi
  if [ "$depends" != none ]; then
    printf '#!/bin/sh\n[ "$*" = "depends clang" ] || exit 100\necho clang\necho "  %s"\necho "  Breaks: <clang-3.2>"\n' \
      "$depends" >"$tools/apt-cache"
  fi
  chmod -R a+rx "$tools"
  run_as_nobody "$tools:$stubs" fuzz
  if [ "$status" -ne 1 ] || ! grep -q "missing: .*\bclang\b.* $expected\b" <<<"$output"; then
    echo "FAIL: clang '$version', apt-cache '$depends': expected $expected named; got ($status):"
    echo "$output"
    failures=$((failures + 1))
  fi
  if grep -q 'command not found' <<<"$output"; then echo "FAIL: a command was missing"; failures=$((failures + 1)); fi
done
# Neither clang nor apt-cache: it says so instead of naming a wrong runtime.
run_as_nobody "$stubs" fuzz
if [ "$status" -eq 0 ] || ! grep -q 'Cannot tell which clang' <<<"$output" || grep -q 'libclang-rt' <<<"$output"; then
  echo "FAIL: without clang and apt-cache: ($status) $output"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "the runtime follows clang's version in all ${#cases[@]} cases"
