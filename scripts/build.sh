#!/usr/bin/env bash
# Installs what is missing, then configures and builds the two commands,
# addribox and addribox-cards, into build/. With --tests it builds
# everything: the tests too, for ctest. Options after it go to cmake
# (CI gives -DADDRIBOX_WERROR=ON).
#
#   scripts/build.sh [--tests] [-DOPTION=VALUE...]
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(--target addribox addribox-cards)
case "${1-}" in
  --tests) targets=(); shift ;;
  "" | -D*) ;;
  *) echo "usage: scripts/build.sh [--tests] [-DOPTION=VALUE...]" >&2; exit 2 ;;
esac
for option in "$@"; do
  case "$option" in
    -D*) ;;
    *) echo "usage: scripts/build.sh [--tests] [-DOPTION=VALUE...]" >&2; exit 2 ;;
  esac
done
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
