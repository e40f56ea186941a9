#!/usr/bin/env bash
# Asks a shell what the brevander completion offers for a table of command
# lines, typed in a directory of Python files, other files and directories,
# and checks that every option of `brevander --help` is completed.
#   completions_test.sh bash|zsh|fish COMPLETIONS_DIR BREVANDER
# Exits 77 (skipped) when the shell is not installed.
set -euo pipefail
shell=$1
dir=$(cd "$2" && pwd)
brevander=$3

case $shell in
  bash) file=$dir/brevander.bash ;;
  zsh) file=$dir/_brevander ;;
  fish) file=$dir/brevander.fish ;;
  *) echo "unknown shell $shell" >&2; exit 2 ;;
esac

for option in $("$brevander" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  pattern=$option
  [[ $shell == fish ]] && pattern="-l ${option#--}\b"   # fish writes `-l help`
  if ! grep -q -- "$pattern" "$file"; then
    echo "FAIL: $file does not complete $option, which --help names" >&2
    exit 1
  fi
done

if ! command -v "$shell" >/dev/null; then
  echo "skipped: $shell is not installed" >&2
  exit 77
fi

# command line (typed, then tab) | what is offered, sorted, separated by commas
cases=(
  'brevander ch|check'
  'brevander -|--help,--rules,--version,-V,-h'
  'brevander --v|--version'
  'brevander --version |'
  'brevander check --f|--format'
  'brevander check --format |json,text'
  'brevander check --format j|json'
  'brevander check --format=|json,text'
  'brevander check . --format json --|'
  'brevander check . --format=json --|'
  'brevander check |setup.py,src,with space'
  'brevander check s|setup.py,src'
  'brevander check wi|with space'
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src 'with space'
touch setup.py readme.md src/a.py

offered_bash() {
  bash --norc --noprofile -c '
    source "$1"
    read -ra typed <<< "$2"
    [[ $2 == *" " ]] && typed+=("")
    COMP_WORDS=()
    for w in "${typed[@]}"; do   # bash splits words at "=" too
      if [[ $w == *=* ]]; then COMP_WORDS+=("${w%%=*}" = "${w#*=}"); else COMP_WORDS+=("$w"); fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brevander
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"' _ "$file" "$1"
}

offered_fish() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$file" "$1" | cut -f1
}

# Directories without their slash, zsh's quoting undone, fish's `--format=`
# prefix dropped, sorted.
normalise() {
  sed -e 's,/$,,' -e 's,\\,,g' -e 's,^--format=,,' | LC_ALL=C sort | paste -sd, -
}

expected= actual=
lines=()
for c in "${cases[@]}"; do
  lines+=("${c%%|*}")
  expected+="${c%%|*}|${c#*|}"$'\n'
done

if [[ $shell == zsh ]]; then
  out=$(zsh -f "$dir/zsh_complete.zsh" "$dir" "${lines[@]}")
  for line in "${lines[@]}"; do
    block=$(awk -v head="== $line" '$0 == head {on = 1; next} /^== / {on = 0} on' <<< "$out")
    actual+="$line|$(normalise <<< "$block")"$'\n'
  done
else
  for line in "${lines[@]}"; do
    actual+="$line|$("offered_$shell" "$line" | normalise)"$'\n'
  done
fi

if [[ $actual != "$expected" ]]; then
  echo "FAIL: $shell completions differ (line|offered):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$shell completions: ${#cases[@]} command lines as expected"
