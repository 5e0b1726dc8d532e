#!/usr/bin/env bash
# The layers look only down: no file under src/ includes a header of a
# folder above its own. Each folder has a rank, bottom to top; a file may
# include headers of its own folder and of folders of a lower rank. The
# host folders share a rank and do not include each other, except that the
# resident frame draws through the terminal and the printer file is opened
# by the same safe rules as the data files. The card and CSV formats stand
# on base alone, beside the host folders; fitting contacts into records
# stands on the records, beside the reports; the vdir sync on both, beside
# the browser, which needs none of it; the addribox-cards command on the
# sync. src/main.cpp is above all.
#
#   include_layers_test.sh SOURCE_DIR      checks SOURCE_DIR/src
#   include_layers_test.sh --self-test     a made-up tree with one climbing
#                                          include must be refused
set -euo pipefail

declare -A rank=(
  [base]=0
  [terminal]=1 [files]=1 [printers]=1 [resident]=1 [formats]=1
  [toolkit]=2
  [records]=3
  [printing]=4 [contacts]=4
  [browser]=5 [sync]=5
  [cards]=6
  [shell]=7
)
# Includes across folders of one rank that are allowed: "from>to".
allowed_across=" resident>terminal printers>files "

check_tree() {
  local src=$1/src status=0 file relative folder line text included
  while IFS= read -r file; do
    relative=${file#"$src/"}
    [[ $relative == */* ]] || continue  # main.cpp
    folder=${relative%%/*}
    if [[ -z ${rank[$folder]+set} ]]; then
      echo "src/$relative: the folder $folder has no rank here"
      status=1
      continue
    fi
    while IFS=: read -r line text; do
      if [[ ! $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"/]+)/ ]]; then
        echo "src/$relative:$line: an include without its folder: $text"
        status=1
        continue
      fi
      included=${BASH_REMATCH[1]}
      [[ $included == "$folder" ]] && continue
      if [[ -z ${rank[$included]+set} ]]; then
        echo "src/$relative:$line: includes the unknown folder $included"
        status=1
      elif ((rank[$included] < rank[$folder])); then
        continue
      elif ((rank[$included] == rank[$folder])) && [[ $allowed_across == *" $folder>$included "* ]]; then
        continue
      else
        echo "src/$relative:$line: $folder (rank ${rank[$folder]}) includes $included (rank ${rank[$included]}): $text"
        status=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
  return "$status"
}

if [[ ${1:-} == --self-test ]]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/src/toolkit" "$tree/src/shell" "$tree/src/resident" "$tree/src/terminal"
  printf '#include "terminal/console.h"\n' >"$tree/src/resident/frame.cpp"
  printf '#include "base/errors.h"\n#include "toolkit/ui.h"\n' >"$tree/src/shell/startup.cpp"
  check_tree "$tree" || { echo "a tree that keeps the layers was refused"; exit 1; }
  printf '#include "shell/program_context.h"\n' >"$tree/src/toolkit/screen.cpp"
  if check_tree "$tree"; then echo "an include that climbs was not refused"; exit 1; fi
  printf '#include "terminal/console.h"\n' >"$tree/src/toolkit/screen.cpp"
  printf '#include "resident/frame.h"\n' >"$tree/src/terminal/console.cpp"
  if check_tree "$tree"; then echo "an include across host folders was not refused"; exit 1; fi
  echo "the check refuses what it should"
  exit 0
fi

check_tree "${1:?usage: $0 SOURCE_DIR | --self-test}" && echo "every include looks down"
