#!/usr/bin/env bash
# brevander-mark end to end: on copies of the case trees, of a generated
# tree with repeated explanations across many files, and of the Python
# standard library of this machine, marking leaves `brevander check` with
# nothing to report, a second run changes nothing, --dry-run writes nothing
# and its diff gives the same bytes, and what must not be rewritten is not.
#   mark_test.sh MARK BREVANDER CASES_DIR [small]
# `small` (sanitizer builds) takes only the top folder of the library.
set -uo pipefail
mark=$(realpath "$1") brevander=$(realpath "$2") cases=$(realpath "$3") size=${4:-full}
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
# The places a run left, from its standard error.
left_places() { grep -v -e '^warning: ' -e '^  ' "$1" | grep -E ':[0-9]+: '; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Marks `dir` with `paths` (run inside it) and checks what the run must do:
# the check after it reports no finding, a second run is a no-op, and
# --dry-run on a fresh copy writes nothing while its diff, applied with
# patch -p1, gives the bytes of the real run.
mark_and_check() {
  local name=$1 dir=$2
  shift 2
  local dry=$work/dry-$name
  cp -a "$dir" "$dry"
  cp -a "$dir" "$work/orig-$name"
  (cd "$dry" && "$mark" --dry-run "$@" > "$work/$name.diff" 2> "$work/$name.dryerr")
  [[ $? -le 1 ]] || fail "$name: --dry-run failed: $(cat "$work/$name.dryerr")"
  diff -r --no-dereference "$dry" "$work/orig-$name" > /dev/null || fail "$name: --dry-run wrote"

  (cd "$dir" && "$mark" "$@" > "$work/$name.out" 2> "$work/$name.err")
  local rc=$?
  [[ $rc -le 1 ]] || fail "$name: mark exited $rc: $(cat "$work/$name.err")"
  [[ -s $work/$name.out ]] && fail "$name: mark wrote to stdout"
  # The summaries of the two runs agree but for the verb.
  # (Warnings name the copy they were made in.)
  cmp -s <(grep -v -e '^warning: ' -e '^  ' "$work/$name.dryerr" |
    sed 's/^Would add/Added/; s/^No marker would be added/No marker added/') \
    <(grep -v -e '^warning: ' -e '^  ' "$work/$name.err") || fail "$name: --dry-run and the run differ"

  (cd "$dry" && patch -s -p1 < "$work/$name.diff") || fail "$name: the diff does not apply"
  diff -r --no-dereference "$dry" "$dir" > /dev/null || fail "$name: the patched copy differs"

  (cd "$dir" && "$brevander" check "$@" > "$work/$name.check" 2> /dev/null)
  if ! left_places "$work/$name.err" > /dev/null; then
    head -1 "$work/$name.check" | grep -Eq '^(All checks passed!|No findings; )' ||
      fail "$name: findings left after marking: $(head -3 "$work/$name.check")"
  fi

  cp -a "$dir" "$work/again-$name"
  (cd "$dir" && "$mark" "$@" > /dev/null 2> "$work/$name.err2")
  grep -q '^Nothing to mark\.$\|^No marker added\.$' "$work/$name.err2" ||
    fail "$name: a second run marked: $(grep -v '^warning\|^  ' "$work/$name.err2")"
  diff -r --no-dereference "$dir" "$work/again-$name" > /dev/null || fail "$name: a second run wrote"
}

# A run that cannot start: usage errors, and the errors of the check, in
# brevander check's words; exit 2 and nothing written.
expect_error() {
  local want=$1
  shift
  local out rc
  out=$(cd "$work" && "$mark" "$@" 2>&1)
  rc=$?
  [[ $rc == 2 && $out == "$want" ]] || fail "brevander-mark $*: exit $rc, '$out', not '$want'"
}
usage_error() { expect_error "error: $1"$'\n\n'"Run \`brevander-mark --help\` for the full grammar." "${@:2}"; }
usage_error "brevander-mark needs a path"
usage_error "brevander-mark needs a path" --dry-run
usage_error "unknown option \`--bogus\`" --bogus .
usage_error "\`--dry-run\` was given more than once" --dry-run --dry-run .
usage_error "\`--version\` takes no other arguments; got \`.\`" --version .
expect_error "$(cd "$work" && "$brevander" check nowhere.py 2>&1)" nowhere.py
"$mark" --version | grep -q '^brevander-mark [0-9]' || fail "--version: $("$mark" --version)"
"$mark" --help | grep -q -- '--dry-run' || fail "--help does not name --dry-run"

# The case trees, each marked with the paths of its check command.
for case in "$cases"/*/; do
  [[ -d $case/tree && ! -e $case/setup ]] || continue
  [[ $(head -1 "$case/args") == check ]] || continue
  mapfile -t paths < <(tail -n +2 "$case/args" | grep -v -x -e '--format' -e json -e text)
  name=$(basename "$case")
  cp -a "$case/tree" "$work/$name"
  (cd "$work/$name" && "$brevander" check "${paths[@]}" > /dev/null 2>&1)
  [[ $? -le 1 ]] || continue  # a run that cannot start marks nothing either
  mark_and_check "$name" "$work/$name" "${paths[@]}"
done

# A generated tree: a licence header repeated in every file (one BVR003
# cluster over all of them), long comments and docstrings, CRLF and lone-CR
# files, a marker already in place, an indented docstring, and one file per
# kind that must be left alone.
gen=$work/gen
mkdir -p "$gen/pkg/sub"
licence="# Licensed to the project under the terms of the licence that ships with
# every copy of this source; redistribution and use in source and binary
# forms, with or without modification, are permitted under those terms."
# A comment of 160 words, all its own for each `word`.
long_comment_of() { echo "# $(printf "$1%d " $(seq 1 160))"; }
long_comment=$(long_comment_of word)
long_doc="$(printf 'term%d ' $(seq 1 210))"
for i in $(seq 1 40); do
  d=$gen/pkg
  ((i % 2)) && d=$gen/pkg/sub
  {
    echo "$licence"
    echo "import os"
    echo
    echo "$long_comment"
    echo "def f$i():"
    echo "    \"\"\"$long_doc\"\"\""
    echo "    return $i"
  } > "$d/m$i.py"
done
printf '%s\n' "$licence" "x = 1" "$long_comment" | sed 's/$/\r/' > "$gen/crlf.py"
printf '%s\n' "$licence" "x = 1" "$long_comment" | tr '\n' '\r' > "$gen/cr.py"
{
  echo "# !BVR002 kept for now"
  echo "$long_comment"
  echo "class C:"
  echo "    def m(self):  # the docstring follows"
  echo "        \"\"\"$long_doc\"\"\""
} > "$gen/existing.py"
printf '\xef\xbb\xbf"""%s"""\n' "$long_doc" > "$gen/bom.py"
chmod 0750 "$gen/pkg/m2.py"
mark_and_check gen "$gen" .
[[ $(stat -c %a "$gen/pkg/m2.py") == 750 ]] || fail "gen: the mode of a marked file changed"
grep -q '^# !BVR002,BVR001 kept for now$' "$gen/existing.py" ||
  fail "gen: the marker above was not extended"
grep -q '^        # !BVR002$' "$gen/existing.py" || fail "gen: the method's docstring was not marked"
[[ $(head -c 12 "$gen/bom.py") == $'\xef\xbb\xbf# !BVR002' ]] || fail "gen: the byte-order mark moved"
grep -q $'^# !BVR003\r$' "$gen/crlf.py" || fail "gen: the CRLF file got another line end"
[[ $(tr -cd '\n' < "$gen/cr.py" | wc -c) == 0 ]] || fail "gen: the lone-CR file got a line feed"
# Every copy of the licence but the first (in cr.py) is marked.
marked=0
for f in $(find "$gen" -name '*.py'); do [[ $(head -c 9 "$f") == '# !BVR003' ]] && marked=$((marked + 1)); done
[[ $marked == 41 ]] || fail "gen: $marked copies of the licence were marked, not 41"

# What must be left as it is: an unplaceable place, a read-only file, a
# file with another hard link; owner and mode of a marked file kept.
left=$work/left
mkdir -p "$left"
{
  echo "def f(): \\"
  echo "    \"\"\"$long_doc\"\"\""
} > "$left/continued.py"
long_comment_of ro > "$left/readonly.py"
chmod 0444 "$left/readonly.py"
long_comment_of hl > "$left/linked.py"
ln "$left/linked.py" "$work/other-link.py"
long_comment_of own > "$left/owned.py"
if [[ $(id -u) == 0 ]]; then chown 65534:65534 "$left/owned.py"; fi
cp -a "$left" "$work/left-before"
(cd "$left" && "$mark" . > /dev/null 2> "$work/left.err")
rc=$?
[[ $rc == 1 ]] || fail "left: exit $rc, not 1"
for f in continued readonly linked; do
  cmp -s "$left/$f.py" "$work/left-before/$f.py" || fail "left: $f.py was changed"
done
grep -q '^\./continued.py:2: the line above ends in a backslash continuation' "$work/left.err" ||
  fail "left: the unplaceable place is not listed"
grep -q '^\./linked.py:1: it has other hard links' "$work/left.err" || fail "left: linked.py is not listed"
grep -q '^\./readonly.py:1: it is read-only; not marked$' "$work/left.err" ||
  fail "left: readonly.py is not listed"
grep -q '^Added 1 marker to 1 file (BVR001: 1)\.$' "$work/left.err" || fail "left: $(head -1 "$work/left.err")"
[[ $(stat -c %u:%g:%a "$left/owned.py") == $(stat -c %u:%g:%a "$work/left-before/owned.py") ]] ||
  fail "left: the owner or mode of owned.py changed"

# The Python standard library of this machine.
stdlib=$(python3 -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])' 2> /dev/null)
if [[ -n $stdlib && -d $stdlib ]]; then
  # Its Python sources (and any ignore files) only, not the compiled caches.
  lib=$work/lib
  mkdir -p "$lib"
  depth=()
  [[ $size == small ]] && depth=(-maxdepth 1)
  (cd "$stdlib" && find . "${depth[@]}" \( -name '*.py' -o -name .gitignore -o -name .ignore \) -print0 |
    tar --null -T - -cf - | tar -xf - -C "$lib")
  (cd "$lib" && "$mark" . > /dev/null 2> "$work/lib.err")
  left_places "$work/lib.err" > /dev/null && fail "lib: places left: $(left_places "$work/lib.err" | head -3)"
  (cd "$lib" && "$brevander" check . > "$work/lib.check" 2> /dev/null)
  head -1 "$work/lib.check" | grep -Eq '^(All checks passed!|No findings; )' ||
    fail "lib: findings left after marking: $(head -3 "$work/lib.check")"
  # What the marked files mean is what they meant: the same syntax trees,
  # for a sample of them (parsing all takes Python over a minute).
  diff -rq "$lib" "$stdlib" | awk '/ differ$/ {print substr($2, length(lib) + 2)}' lib="$lib" \
    > "$work/lib.changed"
  [[ -s $work/lib.changed ]] || fail "lib: nothing was marked"
  python3 - "$lib" "$stdlib" "$work/lib.changed" << 'EOF' || fail "lib: a syntax tree changed"
import ast, sys, warnings
warnings.simplefilter("ignore")
marked, before, listed = sys.argv[1:]
files = open(listed).read().split()
sample = files[:: max(1, len(files) // 200)]
bad = [f for f in sample
       if ast.dump(ast.parse(open(f"{marked}/{f}", "rb").read()))
       != ast.dump(ast.parse(open(f"{before}/{f}", "rb").read()))]
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
EOF
else
  echo "no Python standard library found: its part is skipped" >&2
fi

[[ $failures == 0 ]] && echo "mark: all passed"
exit $((failures > 0))
