# Turns brevander's JSON report into a GitLab Code Quality report: a JSON
# array with one entry per finding, at its lines, and one per file that
# could not be read.
#
#   brevander check --format json . > report.json
#   jq -f gitlab-codequality.jq report.json > gl-code-quality-report.json
#
# Run brevander from the repository root, so that paths are relative to it.
# The fingerprint of an entry is a hash of its rule, path and message, so the
# same finding keeps its fingerprint from one pipeline to the next.

def repo_path: if startswith("./") then .[2:] | repo_path else . end;

# `. mod p` for whole numbers below 2^53 and p below 2^32, in doubles, as
# every version of jq computes them (`%` cuts its operands to C integers,
# 32 bits wide in old versions). The floor of the rounded quotient is the true
# one: the quotient is below 2^21, where half a unit in the last place is
# below 2^-33, and it is at least 1/p > 2^-32 away from the next integer.
def mod($p): . - ((. / $p) | floor) * $p;

# Eight lower-case hex digits of a whole number below 2^32.
def hex8:
  [foreach range(8) as $i (.; . / 16 | floor; .)] as $quotients
  | [., $quotients[0:7][]] | map(mod(16)) | reverse
  | map("0123456789abcdef"[.:. + 1]) | add;

# 128 bits in 32 hex digits: four polynomial hashes of the text's code points,
# each modulo a prime below 2^32 with a base below 2^20, so that no step
# leaves the exact range. jq has no digest function of its own.
def fingerprint:
  explode as $codes
  | [[1048573, 4294967291], [1048571, 4294967279], [1048559, 4294967231], [1048549, 4294967197]]
  | map(.[0] as $base | .[1] as $prime
        | reduce $codes[] as $c (0; (. * $base + $c) | mod($prime)) | hex8)
  | add;

def entry($check; $description; $severity; $path; $first; $last):
  {description: $description,
   check_name: $check,
   fingerprint: ([$check, $path, $description] | join("\u0000") | fingerprint),
   severity: $severity,
   location: {path: ($path | repo_path), lines: {begin: $first, end: $last}}};

[(.findings[] | entry(.code; .message; "minor"; .path; .line; .end_line)),
 (.skipped[] | entry("not-checked"; "\(.path): \(.reason)"; "major"; .path; 1; 1))]
