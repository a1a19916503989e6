# bash completion for kerno-batch and kerno-farm                   -*- shell-script -*-
# Installed under each command's name, where bash-completion looks for it.

_kerno() {
    # Each option of the command, and what its value is: a file, a row limit, a number, a text,
    # or none. kerno-farm's WORKER:PATH arguments name files on other machines, which are not
    # completed here.
    local -A value
    case ${1##*/} in
        kerno-farm)
            value=(
                [--scheduler]=text
                [--report]=file
                [--chart]=file
                [--kerno-batch]=file
                [--timeout]=number
                [--keep]=file
                [--after]=file
                [--no-wait]=none
                [--rotated]=none
                [--quiet]=none
                [--tls-ca-file]=file
                [--tls-cert]=file
                [--tls-key]=file
            )
            ;;
        *)
            value=(
                [--log]=file
                [--rotated]=file
                [--tally]=file
                [--report]=file
                [--json]=file
                [--chart]=file
                [--save-tally]=file
                [--keep]=file
                [--after]=file
                [--no-wait]=none
                [--quiet]=none
                [--rotation-order]=file
                [--list-rotated]=file
            )
            ;;
    esac
    # The analysis, which both take alike.
    value+=(
        [--all]=none
        [--target]=text
        [--main-page]=none
        [--exclude]=text
        [--top]=rows
        [--catalogue]=none
        [--jobs]=number
        [--help]=none
        [--version]=none
    )
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local IFS=$'\n'

    case ${prev:+${value[$prev]-}} in
        file)
            # bash-completion's own file completion knows quoting and ~; plain bash has compgen.
            if declare -F _filedir >/dev/null; then
                _filedir
            else
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
            ;;
        rows)
            COMPREPLY=($(compgen -W $'10\n50\nall' -- "$cur"))
            return
            ;;
        text | number)
            return
            ;;
    esac
    COMPREPLY=($(compgen -W "${!value[*]}" -- "$cur"))
}

complete -F _kerno kerno-batch kerno-farm

# ex: filetype=sh
