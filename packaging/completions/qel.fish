# fish completion for qel. The candidates come from qel itself (`qel __complete`), so they
# follow the installed program's commands and flags; values from the service come back within
# about two seconds, or not at all.

function __qel_complete
    set -l words (commandline -opc)
    set -l cur (commandline -ct)
    command $words[1] __complete $words[2..-1] $cur 2>/dev/null
end

complete -c qel -f -a '(__qel_complete)'
