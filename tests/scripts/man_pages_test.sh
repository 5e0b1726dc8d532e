#!/usr/bin/env bash
# The manual pages: mandoc finds no fault in them (not even a warning), each
# has the sections a reader looks for, and every environment variable the
# program's code reads is named in a page's ENVIRONMENT section.
#
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
status=0
fail() { echo "FAIL: $*"; status=1; }

pages=("$source_dir"/man/*.1)
((${#pages[@]} >= 2)) || fail "no manual pages in man/"
for page in "${pages[@]}"; do
  mandoc -T lint -W warning "$page" || fail "mandoc finds fault with $page"
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$page has no $section section"
  done
done

# The ENVIRONMENT sections of all pages, as text.
environment=$(for page in "${pages[@]}"; do
  mandoc -T utf8 "$page" | col -b | sed -n '/^ENVIRONMENT/,/^[A-Z]/p'
done)
# Every name read through getenv or an environment reader in src/.
variables=$(grep -rhoE '(getenv|EnvironmentValue|environment)\("[A-Z_][A-Z0-9_]*"\)' "$source_dir/src" |
  sed -E 's/.*\("([A-Z0-9_]+)"\)/\1/' | sort -u)
[ -n "$variables" ] || fail "found no environment variable read in src/"
for variable in $variables; do
  grep -qw -- "$variable" <<<"$environment" || fail "the environment variable $variable is read but not in a manual page"
done
[ "$status" -eq 0 ] && echo "the manual pages are clean and name every variable read: $(echo $variables)"
exit "$status"
