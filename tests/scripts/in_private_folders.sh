#!/usr/bin/env bash
# Runs a script check with a fresh TMPDIR of its own, its run/ and home/ as
# XDG_RUNTIME_DIR and HOME, made under the TMPDIR it was given (or /tmp) and
# removed when it ends, as the test programs' main (tests/support/test_main.cpp)
# does for them; the check's exit status kept.
#   in_private_folders.sh SCRIPT [ARGUMENTS...]
set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/addribox-${ADDRIBOX_TEST_RUN:-test}-XXXXXX") || exit 1
chmod 1777 "$folder"  # as /tmp: a check may run something as another user
mkdir -m 700 "$folder/run" "$folder/home"
trap 'chmod -R u+rwx "$folder" 2>/dev/null; rm -rf "$folder"' EXIT
TMPDIR=$folder XDG_RUNTIME_DIR=$folder/run HOME=$folder/home bash "$@"
