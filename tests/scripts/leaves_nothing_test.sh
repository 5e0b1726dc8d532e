#!/usr/bin/env bash
# The tests leave nothing behind them.
#
#   leaves_nothing_test.sh --before TAG   removes the private folders that
#       tests of the build tagged TAG left in the TMPDIR (or /tmp) before
#   leaves_nothing_test.sh --after TAG    fails when any is left (a test
#       program's main removes its own when it ends: tests/support/test_main.cpp)
#   leaves_nothing_test.sh --whole-run BUILD [CTEST ARGUMENTS...]
#       runs the ctest of BUILD with an empty TMPDIR and HOME of its own and
#       XDG_RUNTIME_DIR unset, and fails when anything is left in them or new
#       in the program's fallback runtime folder, /tmp/addribox-<uid>. As
#       root the run has a /tmp of its own (an empty one in a mount
#       namespace), so that other runs on the machine cannot be taken for
#       ours and anything left anywhere in /tmp is seen.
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
    run_ctest=(ctest --test-dir "$build" --output-on-failure "$@")
    status=0
    left=$(mktemp) || exit 1
    trap 'rm -f "$left"' EXIT
    if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
      # The listing leaves the namespace through descriptor 3.
      env -u XDG_RUNTIME_DIR unshare --mount --propagation private bash -c '
          mount -t tmpfs -o mode=1777 addribox-leaves-nothing /tmp || exit 1
          mkdir -m 700 /tmp/home
          TMPDIR=/tmp HOME=/tmp/home "$@"
          status=$?
          (cd /tmp && find . -mindepth 1 | sort | grep -vx "./home") >&3
          exit $status' - "${run_ctest[@]}" 3>"$left" || status=$?
    else
      # Some tests show their paths within one 80-column row: a short TMPDIR.
      temporary=$(mktemp -d /tmp/XXXXXX) && home=$(mktemp -d) || exit 1
      trap 'rm -f "$left"; chmod -R u+rwx "$temporary" "$home" 2>/dev/null
            rm -rf "$temporary" "$home"' EXIT
      chmod 1777 "$temporary"  # as /tmp: tests play other users in it
      runtime=/tmp/addribox-$(id -u)
      before=$(listing "$runtime")
      env -u XDG_RUNTIME_DIR TMPDIR="$temporary" HOME="$home" "${run_ctest[@]}" || status=$?
      for place in "$temporary" "$home"; do listing "$place" | sed "s|^\.|$place|"; done >"$left"
      comm -13 <(echo "$before") <(listing "$runtime") | sed "/^$/d; s|^\.|$runtime|" >>"$left"
    fi
    if [ -s "$left" ]; then
      echo "the tests left this behind:" >&2
      cat "$left" >&2
      status=1
    fi
    exit $status
    ;;
  *)
    echo "usage: $0 --before TAG | --after TAG | --whole-run BUILD [CTEST ARGUMENTS...]" >&2
    exit 2
    ;;
esac
