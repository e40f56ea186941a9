# bash completion for brevander: the subcommand, the flags, the values of
# --format and, after `check`, directories and Python files.
# Needs nothing from the bash-completion package, which loads it on demand.

_brevander() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local IFS=$'\n' i checking= format_given=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      check) ((i == 1)) && checking=1 ;;
      --format | --format=*) format_given=1 ;;
    esac
  done

  if [[ -z $checking ]]; then
    if ((COMP_CWORD == 1)); then
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--help\n-h\n--version\n-V\n--rules' -- "$cur"))
      else
        COMPREPLY=($(compgen -W check -- "$cur"))
      fi
    fi
    return 0
  fi

  # `--format json`, and `--format=json`, which bash splits at the `=`.
  if [[ $prev == --format ]] ||
     [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --format ]]; then
    COMPREPLY=($(compgen -W $'text\njson' -- "$cur"))
    return 0
  fi
  if [[ $cur == --format=* ]]; then   # where COMP_WORDBREAKS lacks "="
    COMPREPLY=($(compgen -P --format= -W $'text\njson' -- "${cur#--format=}"))
    return 0
  fi
  if [[ $cur == -* ]]; then
    [[ -z $format_given ]] && COMPREPLY=($(compgen -W '--format' -- "$cur"))
    return 0
  fi
  compopt -o filenames 2>/dev/null
  COMPREPLY=($(compgen -d -- "$cur"; compgen -f -X '!*.py' -- "$cur"))
  return 0
}
complete -F _brevander brevander
