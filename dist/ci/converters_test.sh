#!/usr/bin/env bash
# Checks the converters from brevander's JSON report to CI formats: on a
# fixed report against known answers (escaping, fingerprints), on the report
# of a real run over a generated tree (structure, counts, fingerprints that
# stay when lines move and differ between findings alike), and on a
# generated report of 8,000 findings (time).
#   converters_test.sh CI_DIR BREVANDER
# Exits 77 (skipped) when jq or python3 is not installed.
set -euo pipefail
ci=$(cd "$1" && pwd)
brevander=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
github=$ci/github-annotations.jq
gitlab=$ci/gitlab-codequality.jq
sarif=$ci/sarif.jq
junit=$ci/junit.jq

for tool in jq python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done

fail() { echo "FAIL: $*" >&2; exit 1; }
. "$ci/test_tree.sh"

# Known answers. The fingerprints are part of them: changing how they are
# made makes GitLab and GitHub see every finding of every project as new.
diff -u "$ci/testdata/github.txt" <(jq -r -f "$github" "$ci/testdata/report.json") ||
  fail "GitHub annotations of testdata/report.json differ"
diff -u "$ci/testdata/gitlab.json" <(jq -f "$gitlab" "$ci/testdata/report.json") ||
  fail "GitLab report of testdata/report.json differs"
diff -u "$ci/testdata/sarif.json" <(jq -f "$sarif" "$ci/testdata/report.json") ||
  fail "SARIF log of testdata/report.json differs"
diff -u "$ci/testdata/junit.xml" <(jq -r -f "$junit" "$ci/testdata/report.json") ||
  fail "JUnit report of testdata/report.json differs"

# A real run: all three rules, a file that does not parse, and names that
# need escaping.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_tree "$work/tree"
cd "$work/tree"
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
[[ $(jq '[.findings[] | .locations // [] | length] | max' "$report") -ge 3 ]] ||
  fail "the generated tree gives no repeated explanation of three places or more"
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
  and all(.[]; (.fingerprint | test("^[A-Za-z0-9+/]+=*$"))
               and (.severity | IN("minor", "major"))
               and (.location.path | startswith("./") | not))
' "$work/gitlab.json" >/dev/null || fail "GitLab report does not match the findings"$'\n'"$(cat "$work/gitlab.json")"

# SARIF: one result per finding at its place, the other places of a repeated
# explanation as related locations linked from the message, paths as URI
# references, and the unreadable file as a notification of a run that did
# not succeed.
jq -f "$sarif" "$report" > "$work/sarif.json"
jq -e --slurpfile r "$report" '
  ($r[0]) as $r
  | .version == "2.1.0" and (.runs | length) == 1
    and (.runs[0] as $run
    | ($run.tool.driver.rules | map(.id)) == ["BVR001", "BVR002", "BVR003"]
      and all($run.tool.driver.rules[]; .name and .shortDescription.text and .fullDescription.text and .help.text)
      and ($run.results | length) == ($r.findings | length)
      and ([$run.results[] | [.ruleId, $run.tool.driver.rules[.ruleIndex].id, .level]]
           == [$r.findings[] | [.code, .code, "warning"]])
      and ([$run.results[].locations[0].physicalLocation | [.artifactLocation.uri, .region.startLine, .region.endLine]]
           == [$r.findings[] | [(.path | ltrimstr("./") | @uri | gsub("%2F"; "/") | gsub("\\("; "%28") | gsub("\\)"; "%29")), .line, .end_line]])
      and ([$run.results[] | [.relatedLocations // [] | .[] | [.id, .physicalLocation.region.startLine]]]
           == [$r.findings[] | [.locations // [] | .[1:] | to_entries[] | [.key + 1, .value.line]]])
      and all($run.results[] | select(.relatedLocations); .message.text | test("\\]\\(1\\)"))
      and ([$run.results[].partialFingerprints["brevanderFinding/v1"]] | unique | length) == ($r.findings | length)
      and $run.invocations == [{executionSuccessful: false,
                                toolExecutionNotifications: [{descriptor: {id: "not-checked", index: 0}, level: "error",
                                  message: {text: "broken.py: \($r.skipped[0].reason)"},
                                  locations: [{physicalLocation: {artifactLocation: {uri: "broken.py"}}}]}]}])
' "$work/sarif.json" >/dev/null || fail "SARIF log does not match the findings"$'\n'"$(cat "$work/sarif.json")"
# The names that need it, escaped: a URI reference has no space, "%", "#",
# "?", brackets or raw non-ASCII, and a message escapes the brackets that
# would start a link.
jq -e '[.runs[0].results[] | .locations[0].physicalLocation.artifactLocation.uri] | unique
       == ["odd%25%2C%3Aname.py", "pkg/cache.py", "pkg/doc.py", "pkg/p1.py", "pkg/p2.py", "pkg/twice.py",
           "with%20space%20%5B1%5D%20%26%20%3C%C3%A9%3E.py"]' "$work/sarif.json" >/dev/null ||
  fail "SARIF URIs are not escaped as expected"$'\n'"$(cat "$work/sarif.json")"
jq -e '[.runs[0].results[].message.text | select(contains("with space"))] | length > 0
       and all(.[]; contains("with space \\[1\\] & <é>.py"))' "$work/sarif.json" >/dev/null ||
  fail "SARIF messages do not escape square brackets"$'\n'"$(cat "$work/sarif.json")"

# JUnit: a well-formed document with one test case per file that has
# findings or was skipped, a failure per finding and an error per skipped
# file, counted right, and every finding of a file in its standard output.
jq -r -f "$junit" "$report" > "$work/junit.xml"
python3 - "$work/junit.xml" "$report" <<'EOF' || fail "JUnit report does not match the findings"$'\n'"$(cat "$work/junit.xml")"
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
report = json.load(open(sys.argv[2]))
path = lambda p: p[2:] if p.startswith("./") else p
suites = root.findall("testsuite")
assert root.tag == "testsuites" and len(suites) == 1 and suites[0].get("name") == "brevander"
cases = suites[0].findall("testcase")
files = {path(f["path"]) for f in report["findings"]} | {path(s["path"]) for s in report["skipped"]}
assert [c.get("name") for c in cases] == sorted(files, key=lambda p: p.encode()), [c.get("name") for c in cases]
assert all(c.get("classname") == "brevander" for c in cases)
failures = [(c.get("name"), f.get("type"), f.get("message")) for c in cases for f in c.findall("failure")]
assert sorted(failures) == sorted((path(f["path"]), f["code"], f["message"]) for f in report["findings"]), failures
errors = [(c.get("name"), e.text) for c in cases for e in c.findall("error")]
assert errors == [(path(s["path"]), f"{path(s['path'])}: {s['reason']}") for s in report["skipped"]], errors
for c in cases:
    listed = [f.get("message") for f in c.findall("failure")] + [e.text for e in c.findall("error")]
    assert c.find("system-out").text == "\n".join(listed), (c.get("name"), c.find("system-out").text)
n_failed = sum(1 for c in cases if c.find("failure") is not None)
for element in (root, suites[0]):
    assert (element.get("tests"), element.get("failures"), element.get("errors")) == \
        (str(len(cases)), str(n_failed), str(len(report["skipped"]))), element.attrib
EOF

# Fingerprints name what a finding is about, not where: with two lines put
# above everything, every finding moves and every fingerprint stays.
move_down "$work/tree"
"$brevander" check --format json . > "$work/moved.json" 2> "$work/stderr" || true
jq -e --slurpfile a "$report" '[.findings[] | [.code, .path, .line - 2, .end_line - 2]]
                               == [$a[0].findings[] | [.code, .path, .line, .end_line]]' "$work/moved.json" >/dev/null ||
  fail "the findings did not all move down by two lines"
fingerprints() {
  jq -r '.[].fingerprint' "$1" | LC_ALL=C sort
  jq -r '.runs[0].results[].partialFingerprints["brevanderFinding/v1"]' "$2" | LC_ALL=C sort
}
jq -f "$gitlab" "$work/moved.json" > "$work/gitlab-moved.json"
jq -f "$sarif" "$work/moved.json" > "$work/sarif-moved.json"
diff -u <(fingerprints "$work/gitlab.json" "$work/sarif.json") \
        <(fingerprints "$work/gitlab-moved.json" "$work/sarif-moved.json") ||
  fail "fingerprints changed when the findings moved"

# Findings alike (two long comments of one file; two repeated explanations
# with the same places) and findings repeated outright still get fingerprints
# of their own.
jq -e '[.findings[] | [.code, .path, (.locations // [] | map(.path))]] | length > (unique | length)' "$report" >/dev/null ||
  fail "the generated tree has no findings alike"
repeated=$(jq '.findings += .findings + .findings | .skipped += .skipped' "$report")
jq -e 'length == (unique | length)' <(jq -f "$gitlab" <<< "$repeated" | jq '[.[].fingerprint]') >/dev/null ||
  fail "the GitLab converter gives two findings one fingerprint"
jq -e 'length == (unique | length)' \
  <(jq -f "$sarif" <<< "$repeated" | jq '[.runs[0].results[].partialFingerprints[]]') >/dev/null ||
  fail "the SARIF converter gives two results one fingerprint"

# A finding that did not change keeps its fingerprint when others appear.
printf 'def g():\n    """%s"""\n' "$(printf 'other%d ' $(seq 1 20))" > pkg/more.py
"$brevander" check --format json . > "$work/report2.json" 2> "$work/stderr" || true
jq -f "$gitlab" "$work/report2.json" > "$work/gitlab2.json"
[[ $(jq 'length' "$work/gitlab2.json") -gt $(jq 'length' "$work/gitlab-moved.json") ]] ||
  fail "the second run should have one finding more"
missing=$(jq -n --slurpfile a "$work/gitlab-moved.json" --slurpfile b "$work/gitlab2.json" \
  '[$a[0][].fingerprint] - [$b[0][].fingerprint] | length')
[[ $missing == 0 ]] || fail "$missing fingerprints changed between runs"

# Time: 8,000 findings over 200 files, a third of them repeated
# explanations of three places, convert in well under a second each. What
# is checked is jq's processor time, below 2 s; on a machine so busy that
# even that is not met, below 8 times what jq takes to read and write the
# same report unchanged (a hash computed in jq over every character of
# every message takes some 30 times that).
jq -n '
  def place($p; $l; $k): {path: $p, line: $l, end_line: ($l + 3), prose_kind: $k};
  {schema_version: "2", complete: false, excluded: [],
   skipped: [{path: "./broken.py", reason: "could not parse Python source: invalid syntax at byte range 4..5"}],
   findings: [range(8000) as $i
     | "./pkg\($i / 40 | floor)/module \($i % 7).py" as $p | ($i * 5 + 1) as $l
     | if $i % 3 == 2 then
         [place($p; $l; "comment"), place("./other/\($i % 11).py"; 7; "docstring"), place("./third.py"; $i; "comment")] as $places
         | {code: "BVR003", path: $p, line: $l, end_line: ($l + 3), prose_kind: "comment",
            message: "\($p):\($l)-\($l + 3): BVR003 same explanation in 3 places: ./other/\($i % 11).py:7-10, ./third.py:\($i)-\($i + 3) (weakest \($p):\($l)-\($l + 3) ~ ./third.py:\($i)-\($i + 3), similarity 0.812)",
            locations: $places, weakest: {first: $places[0], second: $places[2], similarity: 0.8125}}
       else
         (if $i % 3 == 0 then ["BVR001", "comment", 150] else ["BVR002", "docstring", 200] end) as [$c, $k, $max]
         | {code: $c, path: $p, line: $l, end_line: ($l + 3), prose_kind: $k,
            message: "\($p):\($l)-\($l + 3): \($c) \($k) is \($max + 7) words long, over the \($max)-word limit — shorten it, or mark it with `# !\($c)` on the line above it",
            words: ($max + 7), max_volume: $max}
       end]}' > "$work/large.json"
cpu_time() { # COMMAND...: its processor time in ms, its elapsed time in s
  local real user system
  { TIMEFORMAT='%3R %3U %3S'; time "$@" > "$work/large.out"; } 2> "$work/time"
  read -r real user system < "$work/time"
  echo "$(( 10#${user/./} + 10#${system/./} )) $real"
}
read -r copy_ms _ < <(cpu_time jq . "$work/large.json")
times=()
for converter in "$github -r" "$gitlab" "$sarif" "$junit -r"; do
  read -r program option <<< "$converter"
  name=$(basename "$program" .jq)
  read -r ms real < <(cpu_time jq ${option:+"$option"} -f "$program" "$work/large.json")
  times+=("$name ${ms} ms of processor time (${real} s elapsed)")
  ((ms < 2000 || ms < 8 * copy_ms)) ||
    fail "$name took $ms ms of processor time for 8,000 findings (jq . took $copy_ms ms)"
done
jq -e 'length == 8001 and ([.[].fingerprint] | unique | length) == 8001' \
  <(jq -f "$gitlab" "$work/large.json") >/dev/null || fail "GitLab fingerprints of the large report are not unique"

echo "converters: known answers, a real report of $n_findings findings, moved lines as expected"
printf '8,000 findings: %s\n' "${times[@]}" "jq . ${copy_ms} ms of processor time"
