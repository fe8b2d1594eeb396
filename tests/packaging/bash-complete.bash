# Completes a command line the way an interactive bash with bash-completion does: the
# completion for qel is loaded on demand from where qel is installed.
# usage: bash bash-complete.bash 'qel show '
source /usr/share/bash-completion/bash_completion
line=$1
__load_completion qel || { echo "bash-completion found no completion for qel" >&2; exit 1; }
read -ra COMP_WORDS <<<"$line"
[[ $line == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
registered=$(complete -p qel)
fn=${registered#*-F }
fn=${fn%% *}
"$fn" qel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
