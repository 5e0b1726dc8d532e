#!/usr/bin/env bash
# Installs what ADDRIBOX needs on Debian, when missing.
#
#   scripts/install-deps.sh          what building and testing need (tmux is the
#                                    terminal some end-to-end tests read the program through)
#   scripts/install-deps.sh fuzz     also clang and libFuzzer (scripts/fuzz.sh)
#   scripts/install-deps.sh bench    also Google Benchmark (scripts/bench.sh)
#
# As root it runs apt-get itself, otherwise through sudo; without either it
# names the packages and the command to run as root.
set -euo pipefail
# tmux: the end-to-end tests use it as the user's terminal too. abook and
# python3-vobject read and write the cards the companion command exchanges;
# radicale, vdirsyncer and khard are the server, the sync and the address
# book its vdir sync is tested with. mandoc checks and renders the manual
# pages; dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) and file are what cpack
# needs to make the Debian package, lintian checks it, and fakeroot installs
# it into a private root when the tests do not run as root. bash-completion
# is what loads the completion scripts in most users' shells: they are
# tested with it and without it. screen is a user's terminal that holds a
# lone Esc back while mouse reporting is on: the end-to-end tests check
# that the window's Esc still closes it there and never reaches the shell.
packages=(build-essential cmake ninja-build pkg-config libvterm-dev libgtest-dev libgmock-dev
          libcups2-dev cups-daemon cups-client tmux screen abook python3-vobject
          radicale vdirsyncer khard
          mandoc dpkg-dev file lintian fakeroot bash-completion)
# The major version of the clang that fuzzing will use: the installed one,
# or the one Debian's clang package would install.
clang_major() {
  local line
  if command -v clang >/dev/null 2>&1; then
    while read -r line; do
      [[ $line =~ clang\ version\ ([0-9]+) ]] && { echo "${BASH_REMATCH[1]}"; return; }
    done < <(clang --version 2>/dev/null)
  fi
  if command -v apt-cache >/dev/null 2>&1; then
    while read -r line; do
      [[ $line =~ ^Depends:\ clang-([0-9]+)$ ]] && { echo "${BASH_REMATCH[1]}"; return; }
    done < <(apt-cache depends clang 2>/dev/null)
  fi
  return 0
}
# libFuzzer and the sanitizers' runtimes come with clang's own version: in
# libclang-rt-N-dev from clang 14 on, in libclang-common-N-dev before it.
clang_runtime_package() {
  if (($1 >= 14)); then echo "libclang-rt-$1-dev"; else echo "libclang-common-$1-dev"; fi
}
for extra in "$@"; do
  case "$extra" in
    fuzz)
      packages+=(clang)
      major=$(clang_major)
      if [ -z "$major" ]; then
        echo "Cannot tell which clang Debian installs (no clang, no apt-cache depends clang)" >&2
        exit 1
      fi
      packages+=("$(clang_runtime_package "$major")") ;;
    bench) packages+=(libbenchmark-dev) ;;
    *) echo "usage: $0 [fuzz] [bench]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
