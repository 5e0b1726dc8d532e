#!/usr/bin/env bash
# Prints the sanitizer reports that the processes of a test run left in DIR
# (their log_path) and fails when there is one. The commands a test starts
# in a pseudo-terminal or in tmux write their reports there and not on a
# screen that no one reads to the end.
#
#   scripts/sanitizer-reports.sh DIR
set -euo pipefail
reports=$1
shopt -s nullglob
found=()
for report in "$reports"/*; do
  # The tests send fatal signals on purpose (the terminal must come back);
  # the program's handler raises the signal again for the sanitizer's own
  # handler, which reports a SEGV at the raiser's pid (si_addr overlays
  # si_pid). A SEGV at the process's own pid is such a signal, no fault.
  header=$(grep -m 1 -E '^==[0-9]+==ERROR: ' "$report" || true)
  if [[ $header =~ ^==([0-9]+)==ERROR:\ (Address|Thread)Sanitizer:\ SEGV\ on\ unknown\ address\ 0x([0-9a-f]+) ]] &&
     ((16#${BASH_REMATCH[3]} == BASH_REMATCH[1])) &&
     [ "$(grep -c -E '^==[0-9]+==ERROR: ' "$report")" -eq 1 ]; then
    continue
  fi
  found+=("$report")
done
((${#found[@]})) || exit 0
for report in "${found[@]}"; do
  echo "== $report"
  cat "$report"
done
echo "${#found[@]} sanitizer report(s) in $reports" >&2
exit 1
