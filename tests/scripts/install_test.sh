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
./share/bash-completion/completions/addribox
./share/bash-completion/completions/addribox-cards
./share/doc/addribox/LICENSE
./share/doc/addribox/OUTPUT_SEQUENCES.md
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
# Installed, the commands keep their files in HOME, never in their own
# folder; without HOME they say so and make nothing.
home=$work/home
mkdir -p "$home"
card=$'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\nEND:VCARD\r\n'
(cd "$work" && HOME=$home "$prefix/bin/addribox-cards" import - <<<"$card" 2>/dev/null) ||
  fail "the installed addribox-cards import failed"
output=$(cd "$work" && HOME=$home "$prefix/bin/addribox-cards" export 2>/dev/null) ||
  fail "the installed addribox-cards export failed"
grep -q 'FN:Ada Lovelace' <<<"$output" || fail "the installed export does not find the import"
[[ -e $home/ADDRIBOX.DAT ]] || fail "the installed addribox-cards made no files in HOME"
status=0
output=$(cd "$work" && env -u HOME "$prefix/bin/addribox-cards" export 2>&1) || status=$?
[[ $status == 2 ]] || fail "the installed addribox-cards without HOME ended with $status"
grep -q 'HOME is not set' <<<"$output" || fail "the installed addribox-cards without HOME: $output"
[[ $(ls -A "$prefix/bin" | tr '\n' ' ') == "addribox addribox-cards " ]] ||
  fail "files were made beside the installed commands: $(ls -A "$prefix/bin")"
[[ -z $(find "$work" -maxdepth 1 -name 'ADDR*') ]] || fail "files were made in the working folder"

# bash-completion's loader finds a command's completion by its name under
# the prefix's share/bash-completion/completions.
for command in addribox addribox-cards; do
  registered=$(bash --norc --noprofile -c 'source "$1" && complete -p "$2"' bash \
    "$prefix/share/bash-completion/completions/$command" "$command") ||
    fail "the installed completion of $command registers nothing"
  [[ $registered == *" $command" ]] || fail "the installed completion of $command: $registered"
done

# man finds the page by its name under the prefix.
if command -v man >/dev/null; then
  output=$(MANPATH=$prefix/share/man MANWIDTH=80 man addribox 2>/dev/null | col -b)
  grep -qE '^ *addribox +- ' <<<"$output" || fail "man addribox does not find the installed page"
fi
echo "cmake --install gives the commands, their pages and the documents, nothing else"
