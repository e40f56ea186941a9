# Prints what zsh's completion system offers for each command line given,
# with the completion function found in DIR:
#   zsh -f zsh_complete.zsh DIR LINE...
# Each line is typed into an interactive zsh on a pseudo-terminal, followed
# by a tab; every match handed to compadd is printed under "== LINE".
zmodload zsh/zpty || exit 2
setopt extendedglob
dir=$1
shift

zpty z zsh -f -i
zpty -w z "PS1=; RPS1=; unset zle_bracketed_paste; bindkey -e"
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# The markers are split in what is typed, so that the echo of the typing
# never holds them.
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; local h
  for h in $hits; do print -r -- "<""match>$h<""/match>"; done
  builtin compadd "$@"; }'
zpty -w z '_bv_done() { print -r -- "<""done>"; }'
zpty -w z '_bv_tab() { comppostfuncs=(_bv_done); zle complete-word; }; zle -N _bv_tab; bindkey "^I" _bv_tab'

local input line deadline
for input in "$@"; do
  print -r -- "== $input"
  zpty -w -n z "$input"$'\t'
  deadline=$(( SECONDS + 60 ))
  while true; do
    if zpty -r -t z line; then
      [[ $line == *"<done>"* ]] && break
      [[ $line == (#b)*"<match>"(*)"</match>"* ]] && print -r -- "$match[1]"
    elif (( SECONDS > deadline )); then
      print -r -- "timed out"
      break
    else
      sleep 0.05
    fi
  done
  zpty -w -n z $'\C-u'
done
zpty -d z
