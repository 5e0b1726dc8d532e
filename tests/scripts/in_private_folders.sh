#!/usr/bin/env bash
# Runs a script check with a fresh private TMPDIR, XDG_RUNTIME_DIR and HOME,
# made under the TMPDIR it was given (or /tmp) and removed when it ends, as
# the test programs' own main does for them; the check's exit status kept.
#   in_private_folders.sh SCRIPT [ARGUMENTS...]
set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/addribox-test-XXXXXX") || exit 1
mkdir -m 700 "$folder/tmp" "$folder/run" "$folder/home"
trap 'chmod -R u+rwx "$folder" 2>/dev/null; rm -rf "$folder"' EXIT
TMPDIR=$folder/tmp XDG_RUNTIME_DIR=$folder/run HOME=$folder/home bash "$@"
