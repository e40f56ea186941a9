# Turns brevander's JSON report into a GitLab Code Quality report: a JSON
# array with one entry per finding, at its lines, and one per file that
# could not be read.
#
#   brevander check --format json . > report.json
#   jq -f gitlab-codequality.jq report.json > gl-code-quality-report.json
#
# Run brevander from the repository root, so that paths are relative to it.
#
# GitLab tells a finding that stays from a new one by its fingerprint, so the
# fingerprint names what the finding is about and never where it stands: the
# rule, the path and the prose kind, and for a repeated explanation the paths
# and kinds of all its places, with no line number; then the finding's rank
# among the findings of the report with that same key, which tells apart two
# long comments of one file. Lines inserted above a finding leave its
# fingerprint as it was. The key is written as JSON and encoded in base64: as
# unique as the key, printable ASCII whatever bytes a file name holds, and
# made by jq itself in no time (jq has no digest function; sarif.jq gives
# the same key as its partialFingerprints).

def repo_path: if startswith("./") then ltrimstr("./") | repo_path else . end;

# What a finding is about, without its lines.
def finding_key:
  if .code == "BVR003" then [.code, [.locations[] | [(.path | repo_path), .prose_kind]]]
  else [.code, (.path | repo_path), .prose_kind] end;

# Each key with its rank among the equal keys before it (0 for the first),
# as the fingerprint: the key's JSON with the rank added as its last item,
# in base64. Sorting the keys with their positions puts equal keys side by
# side in report order; jq's sort runs in C, which is far faster than
# counting keys in a jq object.
def fingerprints:
  . as $keys
  | [range(length) as $i | [$keys[$i], $i]] | sort
  | [foreach .[] as [$key, $i] ([null, -1]; [$key, if .[0] == $key then .[1] + 1 else 0 end];
                                  [$i, ($key + [.[1]] | tojson | @base64)])]
  | sort | map(.[1]);

def entry($check; $description; $severity; $path; $first; $last; $fingerprint):
  {description: $description,
   check_name: $check,
   fingerprint: $fingerprint,
   severity: $severity,
   location: {path: ($path | repo_path), lines: {begin: $first, end: $last}}};

. as $report
| ([$report.findings[] | finding_key] + [$report.skipped[] | ["not-checked", (.path | repo_path)]]
   | fingerprints) as $fingerprints
| ($report.findings | length) as $n
| [range($n) as $i | $report.findings[$i]
   | entry(.code; .message; "minor"; .path; .line; .end_line; $fingerprints[$i])]
  + [range($report.skipped | length) as $i | $report.skipped[$i]
     | entry("not-checked"; "\(.path): \(.reason)"; "major"; .path; 1; 1; $fingerprints[$n + $i])]
