#!/usr/bin/env bash
# Builds the Debian package of ADDRIBOX (cpack's DEB generator) from a clean
# build folder of its own, Release, with Debian's hardening flags, and
# prints the package's path as its last line.
#
#   scripts/package.sh              builds in build-package/
#   scripts/package.sh DIR          builds in DIR (made anew each time)
#
# Then: apt install ./addribox_*.deb (as root), or look at it with
# lintian, dpkg-deb --info and dpkg-deb --contents.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${1:-build-package}
# Only a build folder is made anew: a folder that holds anything else stays.
if [ -e "$build_dir" ]; then
  if [ ! -f "$build_dir/CMakeCache.txt" ] && [ -n "$(ls -A "$build_dir")" ]; then
    echo "$build_dir is not empty and is no build folder; not removing it" >&2
    exit 2
  fi
  rm -rf "$build_dir"
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# One commit gives the same package bytes in any folder at any time: cpack
# and dpkg take the member times from SOURCE_DATE_EPOCH, the commit's time.
# Outside a git checkout (a source tarball) it is the time of the
# changelog's entry, as Debian's own tools take it; a time given stays.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ ! -e .git ] || ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || [ -z "$SOURCE_DATE_EPOCH" ]; then
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' packaging/debian/changelog.in | head -n 1)" +%s)
  fi
fi
export SOURCE_DATE_EPOCH
# CMake reads CXXFLAGS and LDFLAGS but not CPPFLAGS (which holds _FORTIFY_SOURCE).
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DADDRIBOX_DEBIAN_PACKAGE=ON >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && cpack -G DEB)
package=$(find "$build_dir" -maxdepth 1 -name 'addribox_*.deb' -print -quit)
[ -n "$package" ] || { echo "cpack made no package in $build_dir" >&2; exit 1; }
realpath "$package"
