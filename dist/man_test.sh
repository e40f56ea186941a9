#!/usr/bin/env bash
# Checks the manual page against the program it documents: man renders it
# without a warning, and it names every option, format, configuration key
# and rule code of `brevander --help` and `--rules`, every key of a real JSON
# report, the default word limits the program applies, and its version.
#   man_test.sh MAN_PAGE BREVANDER   (or brevander-mark's or brevander-lsp's
#                                     page and program)
# Exits 77 (skipped) when man is not installed.
set -euo pipefail
page=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
brevander=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

if ! command -v man >/dev/null; then
  echo "skipped: man is not installed" >&2
  exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C.UTF-8

warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man could not render $page"
[[ -z $warnings ]] || fail "man warns about $page:"$'\n'"$warnings"

# The page as a reader sees it, one paragraph to a line.
text=$(MANWIDTH=1000 man -l "$page" 2>/dev/null | col -b)
documents() { grep -qF -- "$1" <<< "$text"; }

# The names each page must mention. brevander-mark's: every option of its
# --help, the rule codes it writes and the summary line it prints;
# brevander-lsp's: every option of its --help, the rule codes of its
# diagnostics, the titles of its quick fixes and the files that make it
# check again; brevander's: options, subcommands, formats, keys, rules and
# report keys.
program=$(basename "$brevander")
help=$("$brevander" --help)
if [[ $program == brevander-mark ]]; then
  names=($(grep -o -- '--[a-z][a-z-]*' <<< "$help" | sort -u) -h -V BVR001 BVR002 BVR003
         "Nothing to mark." "patch -p1" "git apply")
  [[ ${#names[@]} -ge 9 ]] || fail "found only ${#names[@]} names in --help: ${names[*]}"
elif [[ $program == brevander-lsp ]]; then
  names=($(grep -o -- '--[a-z][a-z-]*' <<< "$help" | sort -u) -h BVR001 BVR002 BVR003
         "Silence CODE for this block" "Silence BVR003 at every place" pyproject.toml
         .gitignore textDocument/publishDiagnostics positionEncoding)
  [[ ${#names[@]} -ge 12 ]] || fail "found only ${#names[@]} names in --help: ${names[*]}"
else
  names=()
  names+=($(grep -o -- '--[a-z][a-z-]*' <<< "$help" | sort -u))                  # options
  names+=($(sed -n 's/^  brevander \([a-z][a-z]*\) .*/\1/p' <<< "$help"))          # subcommands
  names+=($(sed -n 's/.*--format \([a-z|]*\)\].*/\1/p' <<< "$help" | tr '|' ' '))  # formats
  names+=($(sed -n 's/^  \([a-z][a-z-]*\) = .*/\1/p' <<< "$help"))                # configuration keys
  names+=($("$brevander" --rules | cut -d' ' -f1))                                 # rule codes
  names+=(-h -V NO_COLOR)
  [[ ${#names[@]} -ge 14 ]] || fail "found only ${#names[@]} names in --help: ${names[*]}"

  # The keys of a real report, and the limits the program applies by default.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  words=$(printf 'word%d ' $(seq 1 400))
  same='# The cache keeps one entry per key and drops the oldest entry first\n# when it is full, so a lookup never blocks on a slow backend.\n'
  printf "# %s\n$same" "$words" > a.py
  printf "$same"'x = 1\ndef f():\n    """%s"""\n' "$words" > b.py
  printf 'def (:\n' > broken.py
  "$brevander" check --format json . > report.json 2>/dev/null && fail "expected findings"
  names+=($(grep -o '"[a-z_]*":' report.json | tr -d '":' | sort -u))
  comment_limit=$(grep -o 'comment is [0-9]* words long, over the [0-9]*-word limit' report.json |
    sed 's/.*over the \([0-9]*\)-word.*/\1/' | head -1)
  docstring_limit=$(grep -o 'docstring is [0-9]* words long, over the [0-9]*-word limit' report.json |
    sed 's/.*over the \([0-9]*\)-word.*/\1/' | head -1)
  names+=("comment-max-volume = $comment_limit" "docstring-max-volume = $docstring_limit")
fi

missing=()
for name in "${names[@]}"; do
  documents "$name" || missing+=("$name")
done
[[ ${#missing[@]} -eq 0 ]] || fail "$page does not mention: ${missing[*]}"

version=$("$brevander" --version | cut -d' ' -f2)
grep -q "^\.TH ${program^^} 1 .* \"$program $version\"" "$page" ||
  fail "$page does not carry version $version in its .TH line"
echo "man page: ${#names[@]} names documented, no warnings"
