#!/usr/bin/env bash
# scripts/install-deps.sh run by a user who is not root and has no sudo: it
# names the missing packages and the command to run as root, and fails.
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
set +e
output=$(setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH="$stubs" bash "$stubs/install-deps.sh" 2>&1)
status=$?
set -e
echo "$output"
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
grep -q 'libvterm-dev' <<<"$output" || { echo "the missing packages are not named"; exit 1; }
grep -q 'apt-get install --no-install-recommends' <<<"$output" || { echo "no command to run"; exit 1; }
if grep -q 'command not found' <<<"$output"; then echo "a command was missing"; exit 1; fi
