# bash completion for qel. The candidates come from qel itself (`qel __complete`), so they
# follow the installed program's commands and flags; values from the service come back within
# about two seconds, or not at all.

_qel() {
    local cur words cword
    if declare -F _init_completion >/dev/null; then
        # = and : stay inside words: --status=open, category paths.
        _init_completion -n =: || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
    fi

    local line value
    COMPREPLY=()
    while IFS= read -r line; do
        value=${line%%$'\t'*}
        [[ -n $value ]] || continue
        # Names come from the service: any character the shell would act on (expansion,
        # history, globbing, word splitting) is quoted, so the line runs what it shows.
        [[ $cur == [\"\']* ]] || printf -v value '%q' "$value"
        COMPREPLY+=("$value")
    done < <("${words[0]}" __complete "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
}

complete -F _qel qel
