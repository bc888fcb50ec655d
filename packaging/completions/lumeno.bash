# bash completion for lumeno
_lumeno()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="text html render transform clipboard daemon restore paste shortcut doctor settings --help --version"
    local keys="shortcut shortcutMode replaceEmDash excludedApplications showNotifications clipboardSizeLimit hasCompletedOnboarding shortcutKeyCode shortcutModifiers"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
    settings)
        case $COMP_CWORD in
        2) COMPREPLY=($(compgen -W "list get set delete" -- "$cur")) ;;
        3) [ "$prev" != list ] && COMPREPLY=($(compgen -W "$keys" -- "$cur")) ;;
        4)
            case $prev in
            shortcutMode) COMPREPLY=($(compgen -W "specialHotKey overridePasteCommand" -- "$cur")) ;;
            replaceEmDash | showNotifications | hasCompletedOnboarding) COMPREPLY=($(compgen -W "true false" -- "$cur")) ;;
            esac
            ;;
        esac
        ;;
    shortcut)
        [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "install" -- "$cur"))
        ;;
    transform)
        case $prev in
        --text | --html) COMPREPLY=($(compgen -f -- "$cur")) ;;
        --output) COMPREPLY=($(compgen -W "markdown html json" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "--text --html --replace-em-dash --output" -- "$cur")) ;;
        esac
        ;;
    esac
}
complete -F _lumeno lumeno
