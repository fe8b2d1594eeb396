#!/usr/bin/env bash
# The installed completions in real shells: bash with bash-completion, zsh's completion system
# and fish find them where they were installed and offer commands, flags, fixed values and,
# from the stand-in service, live values; with the service gone, nothing, quickly.
# usage: completion_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

root=$scratch/root
install_into "$root" /usr
export PATH=$root/usr/bin:$PATH
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME"
unset QEL_URL QEL_TOKEN

# Each prints the candidates for a command line (the text up to the cursor), one per line.
in_bash() {
  XDG_DATA_DIRS=$root/usr/share timeout 30 bash --norc --noprofile "$here/bash-complete.bash" "$1" 2>&1
}
in_zsh() {
  timeout 30 zsh -f "$here/zsh-complete.zsh" "$root/usr/share/zsh/site-functions" "$1" 2>&1
}
in_fish() {
  XDG_DATA_DIRS=$root/usr/share timeout 30 fish -c "complete -C '$1'" 2>&1 | cut -f1
}

sorted() { printf '%s\n' "$@" | sort; }

# check SHELL LINE EXPECTED...: the candidates, in any order, are exactly these.
check() {
  local shell=$1 line=$2
  shift 2
  local want got
  want=$(sorted "$@")
  got=$("in_$shell" "$line" | sed '/^$/d' | sort)
  expect_eq "$shell: $line" "$want" "$got"
}

for sh in bash zsh fish; do
  check $sh "qel re" reopen restore
  check $sh "qel ls --sta" --status
  check $sh "qel ls --status " open in_progress waiting done cancelled
  check $sh "qel ls --status=w" --status=waiting
  check $sh "qel edit 3 --priority " 0 1 2 3 none
  check $sh "qel tag " ls add rename rm merge
  check $sh "qel tag add x --col" --color
  check $sh "qel ls -w " # not logged in: nothing
done

# fish shows what each candidate is, from the summaries and usage texts.
got=$(XDG_DATA_DIRS=$root/usr/share fish -c "complete -C 'qel reo'")
expect_eq "fish: a description" "reopen	move tasks back to open" "$got"

start_service
for sh in bash zsh fish; do
  check $sh "qel ls -w " inbox team
  check $sh "qel ls --tag ur" urgent
  check $sh "qel edit 1 --category Projects/W" Projects/Website Projects/Website/Launch
  check $sh "qel reopen " 3
  check $sh "qel restore 1" 10
done

# Names a member of a shared workspace chose, typed as a user would (the start, TAB, Enter):
# the line shows them quoted, and the shell passes them to qel as they are, running no command
# they hold and pasting in no earlier line. qel finds the tag, so it succeeds. (In zsh a
# candidate with a description, +tag here, is added another way than one without.)
qel tag add 'zz$(touch PWNED)' -w team >/dev/null
qel tag add 'hh!!' -w team >/dev/null
typed=$scratch/typed
mkdir -p "$typed"
# typed_as LINE...: what type-line.zsh prints when each line after TAB is LINE and ran as it
# is, with success.
typed_as() {
  local l
  for l; do printf 'LINE<%s>\nRAN<%s>\nSTATUS<0>\n' "$l" "$l"; done
}
want=$(typed_as 'qel ls -w team --tag zz\$\(touch\ PWNED\)' 'qel ls -w team --tag hh\!\!' \
  'qel edit 2 --tag +zz\$\(touch\ PWNED\)')
for sh in bash zsh; do
  got=$(cd "$typed" && XDG_DATA_DIRS=$root/usr/share \
    QEL_ZSH_FPATH=$root/usr/share/zsh/site-functions timeout 90 zsh -f "$here/type-line.zsh" \
    $sh 'qel ls -w team --tag zz' 'qel ls -w team --tag hh' 'qel edit 2 --tag +zz' \
    </dev/null 2>&1) || true
  expect_eq "$sh: a tag's start, TAB, Enter" "$want" "$got"
  [ ! -e "$typed/PWNED" ] || fail "$sh: TAB and Enter ran a command a tag's name holds"
  rm -f "$typed/PWNED"
done

# The service gone: no candidates and nothing on the terminal. qel itself is back within the
# time-out; the shells get a looser bound, as they start slowly on a busy machine (the e2e
# tests hold qel to the time-out against a service that does not answer).
export QEL_URL=http://127.0.0.1:9
start=$(now_ms)
out=$(qel __complete show '' 2>&1)
took=$(($(now_ms) - start))
expect_eq "qel with the service gone: output" "" "$out"
[ "$took" -lt 2500 ] || fail "qel with the service gone took $took ms"
for sh in bash zsh fish; do
  start=$(now_ms)
  out=$("in_$sh" "qel show ")
  took=$(($(now_ms) - start))
  expect_eq "$sh with the service gone: output" "" "$out"
  [ "$took" -lt 8000 ] || fail "$sh with the service gone took $took ms"
done
finish
