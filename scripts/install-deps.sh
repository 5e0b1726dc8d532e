#!/usr/bin/env bash
# Installs what ADDRIBOX needs to build and test on Debian, when missing.
# With the argument "bench", also what the benchmarks compare with (tmux, screen).
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libvterm-dev libgtest-dev libgmock-dev
          libbenchmark-dev libcups2-dev cups-daemon cups-client clang libclang-rt-14-dev)
if [ "${1:-}" = bench ]; then
  packages+=(tmux screen)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
