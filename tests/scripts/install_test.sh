#!/usr/bin/env bash
# cmake --install of a build folder into a prefix gives the two commands,
# their manual pages and what a user reads, and nothing that the tests, the
# fuzzers or the benchmarks build; the installed commands run.
#
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
mkdir -p "$prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
(cd "$prefix" && find . -mindepth 1 -not -type d | sort) >"$work/installed"
sort >"$work/expected" <<'EOF'
./bin/addribox
./bin/addribox-cards
./share/doc/addribox/LICENSE
./share/doc/addribox/README.md
./share/doc/addribox/RELIABILITY.md
./share/man/man1/addribox-cards.1
./share/man/man1/addribox.1
EOF
diff -u "$work/expected" "$work/installed" || fail "other files were installed than these"

# Captured first: grep -q ends early, and the pipe's writer must not fail.
output=$("$prefix/bin/addribox" '/?') || fail "the installed addribox /? failed"
grep -q 'Syntax:  ADDRIBOX' <<<"$output" || fail "the installed addribox shows no syntax: $output"
output=$("$prefix/bin/addribox-cards" --help) || fail "the installed addribox-cards --help failed"
grep -q '^Usage: addribox-cards' <<<"$output" || fail "the installed addribox-cards shows no usage"
# man finds the page by its name under the prefix.
if command -v man >/dev/null; then
  output=$(MANPATH=$prefix/share/man MANWIDTH=80 man addribox 2>/dev/null | col -b)
  grep -qE '^ *addribox +- ' <<<"$output" || fail "man addribox does not find the installed page"
fi
echo "cmake --install gives the commands, their pages and the documents, nothing else"
