#!/usr/bin/env bash
# Checks the converters from brevander's JSON report to CI formats: on a
# fixed report against known answers (escaping, fingerprints that must never
# change), and on the report of a real run over a generated tree.
#   converters_test.sh CI_DIR BREVANDER
# Exits 77 (skipped) when jq is not installed.
set -euo pipefail
ci=$(cd "$1" && pwd)
brevander=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
github=$ci/github-annotations.jq
gitlab=$ci/gitlab-codequality.jq

if ! command -v jq >/dev/null; then
  echo "skipped: jq is not installed" >&2
  exit 77
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

# Known answers. The fingerprints were checked against an independent
# implementation of the hash; changing them would make GitLab see every
# finding of every project as new.
diff -u "$ci/testdata/github.txt" <(jq -r -f "$github" "$ci/testdata/report.json") ||
  fail "GitHub annotations of testdata/report.json differ"
diff -u "$ci/testdata/gitlab.json" <(jq -f "$gitlab" "$ci/testdata/report.json") ||
  fail "GitLab report of testdata/report.json differs"

# A real run: all three rules, a file that does not parse, and a name that
# needs escaping in a workflow command.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/pkg"
cd "$work/tree"
printf '[tool.brevander]\ncomment-max-volume = 12\ndocstring-max-volume = 15\n' > pyproject.toml
same='# The cache keeps one entry per key and drops the oldest entry first\n# when it is full, so a lookup never blocks on a slow backend.\n'
printf "$same"'CACHE = {}\n' > pkg/cache.py
printf "x = 1\n\n$same"'y = 2\n' > 'odd%,:name.py'
printf 'def f():\n    """%s"""\n' "$(printf 'word%d ' $(seq 1 20))" > pkg/doc.py
printf 'def (:\n' > broken.py
set +e
"$brevander" check --format json . > "$work/report.json" 2> "$work/stderr"
code=$?
set -e
[[ $code == 1 ]] || fail "brevander exited $code, expected 1"
report=$work/report.json

jq -r -f "$github" "$report" > "$work/github.txt"
n_findings=$(jq '.findings | length' "$report")
n_skipped=$(jq '.skipped | length' "$report")
[[ $(jq -r '[.findings[].code] | unique | join(",")' "$report") == BVR001,BVR002,BVR003 ]] ||
  fail "the generated tree does not give all three rules"
[[ $n_skipped == 1 ]] || fail "expected one skipped file, got $n_skipped"
[[ $(wc -l < "$work/github.txt") == $((n_findings + n_skipped)) ]] ||
  fail "expected one annotation per finding and skipped file"$'\n'"$(cat "$work/github.txt")"
grep -Ev '^::error file=[^,:]+,(line=[0-9]+,endLine=[0-9]+,title=BVR00[123]|title=not checked)::' \
  "$work/github.txt" && fail "malformed annotations above"
grep -q '^::error file=odd%25%2C%3Aname.py,line=3,endLine=4,title=BVR001::' "$work/github.txt" ||
  fail "no escaped annotation for odd%,:name.py"$'\n'"$(cat "$work/github.txt")"
grep -q '^::error file=broken.py,title=not checked::' "$work/github.txt" ||
  fail "no annotation for the file that does not parse"

jq -f "$gitlab" "$report" > "$work/gitlab.json"
jq -e --slurpfile r "$report" '
  ($r[0]) as $r
  | length == ($r.findings | length) + ($r.skipped | length)
  and ([.[].check_name] == [$r.findings[].code] + ["not-checked"])
  and ([.[:($r.findings | length)][] | [.location.path, .location.lines.begin, .location.lines.end]]
       == [$r.findings[] | [(.path | ltrimstr("./")), .line, .end_line]])
  and ([.[:($r.findings | length)][].description] == [$r.findings[].message])
  and all(.[]; (.fingerprint | test("^[0-9a-f]{32}$"))
               and (.severity | IN("minor", "major"))
               and (.location.path | startswith("./") | not))
  and ([.[].fingerprint] | unique | length) == length
' "$work/gitlab.json" >/dev/null || fail "GitLab report does not match the findings"$'\n'"$(cat "$work/gitlab.json")"

# A finding that did not change keeps its fingerprint when others appear.
printf 'def g():\n    """%s"""\n' "$(printf 'other%d ' $(seq 1 20))" > pkg/more.py
"$brevander" check --format json . > "$work/report2.json" 2> "$work/stderr" || true
jq -f "$gitlab" "$work/report2.json" > "$work/gitlab2.json"
[[ $(jq 'length' "$work/gitlab2.json") -gt $(jq 'length' "$work/gitlab.json") ]] ||
  fail "the second run should have one finding more"
missing=$(jq -n --slurpfile a "$work/gitlab.json" --slurpfile b "$work/gitlab2.json" \
  '[$a[0][].fingerprint] - [$b[0][].fingerprint] | length')
[[ $missing == 0 ]] || fail "$missing fingerprints changed between runs"
echo "converters: known answers and a real report of $n_findings findings as expected"
