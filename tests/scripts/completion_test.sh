#!/usr/bin/env bash
# The bash completion of addribox and addribox-cards: each script, sourced
# in a plain bash (bash --norc) and again after bash-completion where it is
# installed, registers its function, and the function gives the commands,
# options, values, files and directories a table of command lines expects,
# with COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set as bash sets them.
# Then a real interactive bash in tmux completes a few lines with Tab, which
# shows that bash splits the words (at '=') as the table takes it to.
#
#   completion_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
completions=$source_dir/completions
bash_completion=/usr/share/bash-completion/bash_completion

# One run of the table: bash --norc --noprofile completion_test.sh --cases
# SOURCE_DIR FIXTURE [BASH_COMPLETION]
if [[ $source_dir == --cases ]]; then
  completions=$2/completions
  fixture=$3
  [[ -n ${4-} ]] && source "$4"
  source "$completions/addribox"
  source "$completions/addribox-cards"
  cd "$fixture"
  status=0
  label=${4:+ (with bash-completion)}
  fail() { echo "FAIL$label: $*"; status=1; }

  for command in addribox addribox-cards; do
    function=_${command//-/_}
    registered=$(complete -p "$command" 2>&1) || true
    [[ $registered == *"-F $function $command" ]] || fail "complete -p $command: $registered"
  done

  # The words of LINE, typed up to the cursor at its end, as bash splits
  # them: at blanks, and '=' (of COMP_WORDBREAKS) a word of its own.
  split_like_bash() {
    local line=$1 word="" at char
    COMP_WORDS=()
    for ((at = 0; at < ${#line}; at++)); do
      char=${line:at:1}
      if [[ $char == ' ' || $char == = ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        [[ $char == = ]] && COMP_WORDS+=("=")
        word=""
      else
        word+=$char
      fi
    done
    [[ -n $word || $line == *' ' ]] && COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_TYPE=9 COMP_KEY=9
  }
  offered() {
    local line=$1 function
    split_like_bash "$line"
    function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+) .*/\1/')
    COMPREPLY=()
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
    return 0
  }

  # The fixture holds the directories sub/ and subway/ and the files
  # subfile, card.vcf and notes.txt. Expected: what is offered, sorted.
  root_directories=$(compgen -d -- / | sort | paste -sd ' ' -)
  cases=(
    "--help export find help import sync|addribox-cards "
    "sync|addribox-cards s"
    "-- --format --help --home --output --user|addribox-cards export --"
    "-- --dry-run --format --help --home --user|addribox-cards import --"
    "-- --help --home --prefer --user|addribox-cards sync --"
    "-- --format --help --home --user|addribox-cards find --"
    "--dry-run|addribox-cards import --d"
    # The values of --format and --prefer, as a word of their own and after '='.
    "csv vcard vcard3|addribox-cards export --format "
    "csv vcard vcard3|addribox-cards export --format="
    "vcard vcard3|addribox-cards export --output x --format=vc"
    "auto csv vcard|addribox-cards import --format "
    "csv|addribox-cards import --format=c"
    "json mutt text tsv|addribox-cards find --format "
    "text tsv|addribox-cards find --format=t"
    "addribox vdir|addribox-cards sync --prefer "
    "vdir|addribox-cards sync --home sub --prefer=v"
    # --home and the vdir are directories; --output and import's inputs files.
    "sub subway|addribox-cards export --home "
    "sub subway|addribox-cards find --home=su"
    "sub subway|addribox-cards sync "
    "sub subway|addribox-cards sync --prefer vdir --home sub "
    "|addribox-cards sync sub "
    "card.vcf notes.txt sub subfile subway|addribox-cards export --output "
    "notes.txt|addribox-cards export --output=no"
    "card.vcf notes.txt sub subfile subway|addribox-cards import "
    "card.vcf|addribox-cards import --dry-run --format vcard c"
    "card.vcf|addribox-cards import -- c"
    # No operand for export; find takes words, not files; no user ids.
    "|addribox-cards export "
    "|addribox-cards find "
    "|addribox-cards find su"
    "|addribox-cards find --format json Ada "
    "|addribox-cards find --user "
    "|addribox-cards --help "
    # addribox: the option words in the manual's case, whatever case is typed;
    # the '/' of a word is no path (/h is not /home).
    "/? /HOME= /MONO /NOSORT /NOTSR /USERID=|addribox "
    "/HOME=|addribox /HO"
    "/HOME=|addribox /h"
    "/NOSORT /NOTSR|addribox /no"
    "/USERID=|addribox /MONO /u"
    "/?|addribox /?"
    # Directories after /HOME=, nothing after /USERID=.
    "sub subway|addribox /HOME="
    "sub subway|addribox /home=su"
    "$fixture/subway|addribox /MONO /HOME=$fixture/subw"
    "$root_directories|addribox /HOME=/"
    "|addribox /USERID="
  )
  for case in "${cases[@]}"; do
    expected=${case%%|*}
    line=${case#*|}
    got=$(offered "$line")
    [[ $got == "$expected" ]] || fail "'$line': offered '$got', not '$expected'"
  done
  exit "$status"
fi

fixture=$(mktemp -d "${TMPDIR:-/tmp}/completion-XXXXXX")
socket=$fixture/tmux.socket
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$fixture"
}
trap cleanup EXIT
mkdir "$fixture/sub" "$fixture/subway"
touch "$fixture/subfile" "$fixture/card.vcf" "$fixture/notes.txt"
status=0

# The table in a plain bash, then with bash-completion's helpers.
modes=("")
if [[ -f $bash_completion ]]; then
  modes+=("$bash_completion")
else
  echo "bash-completion is not installed: only the plain bash is tried"
fi
for mode in "${modes[@]}"; do
  bash --norc --noprofile "${BASH_SOURCE[0]}" --cases "$source_dir" "$fixture" ${mode:+"$mode"} || status=1
done

# A real readline: the line typed, Tab, then the completed line is printed
# into a file (its words between '|') and tmux is told it is there.
for mode in "${modes[@]}"; do
  words=$fixture/words
  : >"$words"
  cat >"$fixture/bashrc" <<EOF
PS1='\$ '
unset HISTFILE
${mode:+source $mode}
source $completions/addribox
source $completions/addribox-cards
cd $fixture
tmux -S $socket wait-for -S ready
EOF
  tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 20 \
    env TERM=xterm bash --noprofile --rcfile "$fixture/bashrc" -i
  timeout 20 tmux -S "$socket" wait-for ready || { echo "FAIL: the interactive bash did not start"; exit 1; }
  lines=(
    "addribox-cards export --format=c|addribox-cards|export|--format=csv|"
    "addribox-cards sync --prefer=v|addribox-cards|sync|--prefer=vdir|"
    "addribox-cards sync subw|addribox-cards|sync|subway/|"
    "addribox /ho|addribox|/HOME=|"
    "addribox /HOME=$fixture/subw|addribox|/HOME=$fixture/subway/|"
  )
  for line in "${lines[@]}"; do
    typed=${line%%|*}
    tmux -S "$socket" send-keys -l "$typed"
    tmux -S "$socket" send-keys Tab C-a
    tmux -S "$socket" send-keys -l "printf '%s|' "
    tmux -S "$socket" send-keys C-e
    tmux -S "$socket" send-keys -l " >>$words; echo >>$words; tmux -S $socket wait-for -S typed"
    tmux -S "$socket" send-keys Enter
    timeout 20 tmux -S "$socket" wait-for typed || { echo "FAIL: '$typed' was not run"; exit 1; }
  done
  tmux -S "$socket" kill-server
  expected=$(for line in "${lines[@]}"; do echo "${line#*|}"; done)
  [[ $(cat "$words") == "$expected" ]] ||
    { echo "FAIL${mode:+ (with bash-completion)}: bash completed with Tab:"; diff <(echo "$expected") "$words" || true; status=1; }
done

[[ $status == 0 ]] && echo "the completion scripts offer what each word takes, with and without bash-completion"
exit "$status"
