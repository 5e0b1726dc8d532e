#!/usr/bin/env bash
# Installs what is missing, then configures and builds the two commands,
# addribox and addribox-cards, into build/. With --tests it builds
# everything: the tests too, for ctest. ADDRIBOX_CMAKE_OPTIONS holds more
# options for cmake (CI gives -DADDRIBOX_WERROR=ON).
#
#   scripts/build.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(--target addribox addribox-cards)
case "${1-}" in
  "") ;;
  --tests) targets=() ;;
  *) echo "usage: scripts/build.sh [--tests]" >&2; exit 2 ;;
esac
read -r -a options <<<"${ADDRIBOX_CMAKE_OPTIONS-}"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
