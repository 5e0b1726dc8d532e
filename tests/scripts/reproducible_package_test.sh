#!/usr/bin/env bash
# The Debian package is reproducible: scripts/package.sh run twice on one
# source tree, in two build folders of different names, gives the same
# bytes. On a difference it shows where: both contents listings and the
# first differing bytes.
#
#   reproducible_package_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

packages=()
for folder in first-build the-second-build-folder; do
  "$source_dir/scripts/package.sh" "$work/$folder" >"$work/$folder.log" 2>&1 ||
    { cat "$work/$folder.log"; fail "scripts/package.sh $work/$folder failed"; }
  package=$(tail -n 1 "$work/$folder.log")
  [ -f "$package" ] || { cat "$work/$folder.log"; fail "the last line is no package: $package"; }
  packages+=("$package")
done

if ! cmp "${packages[0]}" "${packages[1]}"; then
  for package in "${packages[@]}"; do
    echo "== $package"
    ar tv "$package"
    dpkg-deb --contents "$package"
  done
  diff <(dpkg-deb --contents "${packages[0]}") <(dpkg-deb --contents "${packages[1]}") || true
  echo "first differing bytes (offset, octal values):"
  cmp -l "${packages[0]}" "${packages[1]}" | head -n 20 || true
  for package in "${packages[@]}"; do
    mkdir -p "$work/unpacked/${package//\//_}"
    dpkg-deb --raw-extract "$package" "$work/unpacked/${package//\//_}"
  done
  echo "differing files once unpacked:"
  diff -rq "$work/unpacked/${packages[0]//\//_}" "$work/unpacked/${packages[1]//\//_}" || true
  fail "two builds of one tree give different packages"
fi
echo "two builds in two folders give the same package: $(sha256sum <"${packages[0]}")"
