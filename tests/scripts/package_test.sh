#!/usr/bin/env bash
# The Debian package, end to end: scripts/package.sh builds it, lintian finds
# no error in it, dpkg installs it into a private root whose package
# database holds this machine's own copies of the packages it depends on,
# the installed commands run and their manual pages render, and a purge
# leaves nothing of it behind.
#
#   package_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }

# dpkg installs as root; fakeroot stands in for it otherwise.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)

"$source_dir/scripts/package.sh" "$work/build" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; fail "scripts/package.sh failed"; }
package=$(tail -n 1 "$work/package.log")
[ -f "$package" ] || { cat "$work/package.log"; fail "the last line is no package: $package"; }
case $(basename "$package") in addribox_*.deb) ;; *) fail "not addribox_*.deb: $package" ;; esac
echo "package: $package"

# What is in it: the commands, their pages, what a user reads; nothing else.
dpkg-deb --contents "$package" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/contents"
sort >"$work/expected" <<'EOF'
./usr/bin/addribox
./usr/bin/addribox-cards
./usr/share/bash-completion/completions/addribox
./usr/share/bash-completion/completions/addribox-cards
./usr/share/doc/addribox/README.md
./usr/share/doc/addribox/OUTPUT_SEQUENCES.md
./usr/share/doc/addribox/RELIABILITY.md
./usr/share/doc/addribox/changelog.gz
./usr/share/doc/addribox/copyright
./usr/share/man/man1/addribox-cards.1.gz
./usr/share/man/man1/addribox.1.gz
EOF
diff -u "$work/expected" "$work/contents" || fail "the package holds other files than these"

version=$(dpkg-deb --field "$package" Version)
depends=$(dpkg-deb --field "$package" Depends)
recommends=$(dpkg-deb --field "$package" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
grep -q 'libvterm0' <<<"$depends" || fail "Depends does not name libvterm"
grep -q 'libcups' <<<"$depends" && fail "libcups is opened at the first print, not a dependency"
grep -q 'libcups2' <<<"$recommends" || fail "libcups2 is not recommended"

# lintian: no error (it exits non-zero on one); warnings are shown.
lintian --fail-on error "$package" 2>&1 | tee "$work/lintian.log" || fail "lintian failed"
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"

# A private root. Its database knows the packages named in Depends as this
# machine has them installed (no files listed), so dpkg checks the
# dependencies against real versions instead of being told to ignore them.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available" "$admin/status"
for dependency in $(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/[[:space:]]//g'); do
  dpkg-query --status "$dependency" >>"$admin/status" || fail "$dependency is not installed here"
  echo >>"$admin/status"
  touch "$admin/info/$(dpkg-query --show --showformat='${binary:Package}' "$dependency").list"
done
# dpkg looks for ldconfig and start-stop-daemon, which a user's PATH may lack.
dpkg_in_root=("${as_root[@]}" env PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
              dpkg --root="$root" --log=/dev/null)
"${dpkg_in_root[@]}" --install "$package" || fail "dpkg could not install the package"
[ "$(dpkg-query --root="$root" --show --showformat='${Status}' addribox)" = "install ok installed" ] ||
  fail "the package is not installed"

# The installed commands, with this machine's libraries.
set +e
syntax=$("$root/usr/bin/addribox" '/?' 2>&1)
status=$?
set -e
[ "$status" -eq 0 ] || fail "addribox /? ended with $status: $syntax"
grep -q 'Syntax:  ADDRIBOX \[parameters\]' <<<"$syntax" || fail "no syntax screen: $syntax"
grep -q '/USERID=' <<<"$syntax" || fail "the syntax screen names no options: $syntax"
usage=$("$root/usr/bin/addribox-cards" --help) || fail "addribox-cards --help failed"
grep -q '^Usage: addribox-cards export' <<<"$usage" || fail "no usage: $usage"

# The installed manual pages, compressed, render and are clean.
for page in addribox addribox-cards; do
  file=$root/usr/share/man/man1/$page.1.gz
  gzip -t "$file" || fail "$file is not gzip"
  mandoc -T lint -W warning "$file" || fail "mandoc finds fault with $file"
  rendered=$(MANWIDTH=80 mandoc -T utf8 "$file" | col -b)
  grep -q "^NAME" <<<"$rendered" || fail "$file renders without NAME"
  grep -qE "^ *$page +- " <<<"$rendered" || fail "$file does not name $page"
  grep -qE "^ADDRIBOX $version[[:space:]]" <<<"$rendered" || fail "$file is not of version $version"
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)
    grep -qE "^ *$page +- " <<<"$rendered" || fail "man -l does not render $file"
  fi
done
rendered=$(mandoc -T utf8 "$root/usr/share/man/man1/addribox.1.gz" | col -b)
grep -q 'ADDRIBOX_PRINTER' <<<"$rendered" || fail "the installed addribox(1) has no environment"

# The installed completions register their functions, and are files a user
# reads, as Debian keeps them: 0644, root's.
for command in addribox addribox-cards; do
  file=$root/usr/share/bash-completion/completions/$command
  registered=$(bash --norc --noprofile -c 'source "$1" && complete -p "$2"' bash "$file" "$command") ||
    fail "the installed completion of $command registers nothing"
  [[ $registered == *" $command" ]] || fail "the installed completion of $command: $registered"
done
dpkg-deb --contents "$package" | grep -E 'bash-completion/completions/addribox(-cards)?$' |
  awk '$1 != "-rw-r--r--" || $2 != "root/root" {bad = 1; print} END {exit bad}' ||
  fail "the completion files are not 0644 and root's"

# Removed, nothing of it is left: no file, no folder, no database entry.
"${dpkg_in_root[@]}" --purge addribox || fail "dpkg could not purge the package"
left=$(find "$root" -mindepth 1 -path "$root/var" -prune -o -print)
[ -z "$left" ] || fail "left behind after the purge: $left"
left=$(find "$admin/info" -name 'addribox.*')
[ -z "$left" ] || fail "left in the package database: $left"
dpkg-query --root="$root" --show addribox >/dev/null 2>&1 && fail "the package is still known"
echo "the package builds, installs, runs and goes again cleanly"
