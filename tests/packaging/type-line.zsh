# Types command lines into one interactive shell on a pseudo-terminal as a user would: each
# start, TAB, then Enter. Before Enter a key prints the line being edited; after it the
# shell's history shows the line it ran and the command's exit status. Prints for each
#   LINE<the line after TAB>
#   RAN<the line the shell ran>
#   STATUS<its exit status>
# usage: zsh -f type-line.zsh bash|zsh START...
# bash reads its completions from XDG_DATA_DIRS; zsh from the folder in QEL_ZSH_FPATH.
zmodload zsh/zpty || exit 1
setopt extended_glob
shell=$1
shift

case $shell in
  bash)
    zpty sh bash --norc --noprofile -i
    zpty -w sh 'unset HISTFILE; source /usr/share/bash-completion/bash_completion'
    zpty -w sh "PS1='ready\\044 '"
    zpty -w sh 'bind -x '\''"\C-x\C-l": printf "\nLI%sNE<%s>\n" "" "$READLINE_LINE"'\'
    ;;
  zsh)
    zpty sh zsh -f -i
    zpty -w sh "fpath=(${(q)QEL_ZSH_FPATH} \$fpath); autoload -Uz compinit; compinit -u -D"
    zpty -w sh 'show-line() { printf "\nLI%sNE<%s>\n" "" "$BUFFER" }; zle -N show-line'
    zpty -w sh "bindkey '^X^L' show-line"
    zpty -w sh "PS1='ready%% '"
    ;;
  *)
    print -u2 "no such shell: $shell"
    exit 2
    ;;
esac
# A line in the history that history expansion would paste in; then the words are typed at
# the prompt (its text is not the same as the echo of the line that set it).
zpty -w sh 'echo earlier-$((6 * 7))'
zpty -r sh out '*earlier-42*ready[$%] ' || exit 1

for words in "$@"; do
  zpty -w -n sh "$words"$'\t'
  # The key after TAB is read once the completion is done. (The marker is printed in two
  # pieces so that the shell's echo of the definition above does not hold it.)
  zpty -w -n sh $'\C-x\C-l'
  zpty -r sh out $'*LINE<*>\r*' || exit 1
  line=${${out##*LINE<}%%>$'\r'*}
  zpty -w -n sh $'\r'
  zpty -w sh 'st=$?; printf "RAN<%s>\nSTATUS<%s>\n" "$(fc -ln -1)" "$st"; echo END-$((6 * 7))'
  zpty -r sh out '*END-42*ready[$%] ' || exit 1

  ran=${${out##*RAN<}%%>*}
  # Without the blank the shells add after a completed word, or drop from the history.
  line=${line%%[[:space:]]#}
  ran=${${ran##[[:space:]]#}%%[[:space:]]#}
  code=${${out##*STATUS<}%%>*}
  print -r -- "LINE<$line>"
  print -r -- "RAN<$ran>"
  print -r -- "STATUS<$code>"
done
zpty -d sh
