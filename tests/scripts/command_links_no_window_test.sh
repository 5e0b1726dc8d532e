#!/usr/bin/env bash
# addribox-cards is made of the records, the files and the contacts code
# alone: none of the window's, the terminal's or the resident frame's code
# is linked into it.
#
#   command_links_no_window_test.sh ADDRIBOX_CARDS_BINARY
set -euo pipefail
binary=$1
symbols=$(nm -C --defined-only "$binary")
found=$(grep -E ' (DrawWindow|SaveScreen|EditField|BrowseNames|platform::TerminalConsole|platform::PtySession|ShowTableFullNotice)\(' <<<"$symbols" || true)
if [ -n "$found" ]; then
  echo "addribox-cards links window code:"
  echo "$found" | head -n 10
  exit 1
fi
# The check itself finds such code where it is: in the program.
program=$(dirname "$binary")/addribox
if [ -x "$program" ] && ! grep -qE ' DrawWindow\(' <<<"$(nm -C --defined-only "$program")"; then
  echo "the check finds no window code in addribox either: it checks nothing"
  exit 1
fi
echo "addribox-cards links no window code"
