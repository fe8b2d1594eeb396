# Completes a command line in an interactive zsh with compinit, as a TAB would, and prints
# the candidates one per line: the inner shell's compadd is wrapped to print what it adds.
# usage: zsh -f zsh-complete.zsh FPATH_DIR 'qel show '
zmodload zsh/zpty || exit 1
dir=$1
line=$2

zpty z zsh -f -i
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "null-line () { echo -E - \$'\0' }; compprefuncs=( null-line ); comppostfuncs=( null-line exit )"
zpty -w z "zstyle ':completion:*' list-grouped false; zstyle ':completion:*' insert-tab false"
zpty -w z 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return $?; fi
  typeset -a __hits
  builtin compadd -A __hits "$@"
  (( $#__hits )) || return 1
  print -rl -- "${__hits[@]}"
}'
# Last: after this no line is run, and the TAB completes instead of inserting a tab.
zpty -w z "bindkey '^I' complete-word; bindkey '^M' undefined; bindkey '^J' undefined"
zpty -w -n z "$line"$'\t'

# Everything between the two NUL lines is what the completion printed.
integer seen=0
out=()
while zpty -r z chunk; do
  chunk=${chunk%$'\r'}
  chunk=${chunk%$'\n'}
  chunk=${chunk%$'\r'}
  if [[ $chunk == *$'\0'* ]]; then
    (( ++seen == 2 )) && break
    continue
  fi
  (( seen == 1 )) && out+=("$chunk")
done
zpty -d z
print -rl -- "${out[@]}"
