#!/usr/bin/env bash
# The tests leave nothing behind them.
#
#   leaves_nothing_test.sh --before TAG   removes the private folders that
#       tests of the build tagged TAG left in the TMPDIR (or /tmp) before
#   leaves_nothing_test.sh --after TAG    fails when any is left (a test
#       program's main removes its own when it ends: tests/support/test_main.cpp)
#   leaves_nothing_test.sh --whole-run BUILD [CTEST ARGUMENTS...]
#       runs the whole ctest of BUILD with an empty TMPDIR and HOME of its
#       own and XDG_RUNTIME_DIR unset, and fails when anything is left in
#       them or new in the program's fallback runtime folder,
#       /tmp/addribox-<uid>. As root that folder is a private one for the
#       run (a mount namespace of its own), so that other runs on the same
#       machine cannot be taken for ours.
set -u

# The folder's contents, a path a line, or "" when it is empty or missing.
listing() { [ -d "$1" ] && (cd "$1" && find . -mindepth 1 | sort); }

case "${1:-}" in
  --before | --after)
    [ $# -eq 2 ] && [[ $2 =~ ^[0-9a-f]+$ ]] || exit 2
    shopt -s nullglob
    left=("${TMPDIR:-/tmp}"/addribox-"$2"-*)
    if [ "$1" = --before ]; then
      [ ${#left[@]} -eq 0 ] || chmod -R u+rwx "${left[@]}" 2>/dev/null
      rm -rf "${left[@]}"
    elif [ ${#left[@]} -gt 0 ]; then
      echo "the tests left these private folders:" >&2
      for folder in "${left[@]}"; do echo "$folder:"; listing "$folder"; done >&2
      exit 1
    fi
    ;;
  --whole-run)
    [ $# -ge 2 ] || exit 2
    build=$2
    shift 2
    work=$(mktemp -d) || exit 1
    trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
    # The TMPDIR open to all as /tmp is: tests play other users in it.
    chmod 755 "$work" && mkdir -m 1777 "$work/tmp" && mkdir -m 700 "$work/home" || exit 1
    chmod 1777 "$work/tmp"
    runtime=/tmp/addribox-$(id -u)
    run_ctest=(ctest --test-dir "$build" --output-on-failure "$@")
    status=0
    if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
      mkdir -p -m 700 "$runtime"
      # The listing is taken inside the namespace, where the private folder is.
      env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" HOME="$work/home" \
        unshare --mount --propagation private bash -c '
          mount -t tmpfs -o mode=700 addribox-runtime "$0" || exit 1
          shift
          "$@"
          status=$?
          (cd "$0" && find . -mindepth 1 | sort) >"$HOME/../runtime-after"
          exit $status' "$runtime" - "${run_ctest[@]}" || status=$?
      before=""
      after=$(cat "$work/runtime-after" 2>/dev/null)
      rm -f "$work/runtime-after"
    else
      before=$(listing "$runtime")
      env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" HOME="$work/home" "${run_ctest[@]}" || status=$?
      after=$(listing "$runtime")
    fi
    new=$(comm -13 <(echo "$before") <(echo "$after") | sed '/^$/d')
    for place in tmp home; do
      left=$(listing "$work/$place")
      if [ -n "$left" ]; then
        echo "the tests left this in their $place folder:" >&2
        echo "$left" >&2
        status=1
      fi
    done
    if [ -n "$new" ]; then
      echo "the tests left this in $runtime:" >&2
      echo "$new" >&2
      status=1
    fi
    exit $status
    ;;
  *)
    echo "usage: $0 --before FOLDER | --after FOLDER | --whole-run BUILD [CTEST ARGUMENTS...]" >&2
    exit 2
    ;;
esac
