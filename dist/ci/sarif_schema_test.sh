#!/usr/bin/env bash
# Checks the SARIF converter's output against the JSON schema of SARIF
# 2.1.0: on the report of a real run that gives all three rules, a repeated
# explanation of more than two places and a file that does not parse, on a
# clean report, and on testdata/report.json; and checks that the schema
# check itself turns down a log that breaks it.
#   sarif_schema_test.sh CI_DIR BREVANDER
# The schema is brought by scripts/sarif-schema (once, then cached). Exits
# 77 (skipped) when jq, npm (for a first download of the schema) or
# Python's jsonschema (Debian's python3-jsonschema) is missing.
set -euo pipefail
ci=$(cd "$1" && pwd)
brevander=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
sarif=$ci/sarif.jq
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v jq >/dev/null; then
  echo "skipped: jq is not installed" >&2
  exit 77
fi
# Debian's module is for Debian's Python, which need not be the first
# python3 on the PATH.
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import jsonschema' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [[ -z $python ]]; then
  echo "skipped: Python's jsonschema is not installed (python3-jsonschema)" >&2
  exit 77
fi
status=0
schema=$("$ci/../../scripts/sarif-schema") || status=$?
[[ $status == 0 ]] || exit "$status"

. "$ci/test_tree.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_tree "$work/tree"
(cd "$work/tree" && "$brevander" check --format json . > "$work/report.json" 2> /dev/null) || true
jq -e '([.findings[].code] | unique) == ["BVR001", "BVR002", "BVR003"]
       and ([.findings[] | .locations // [] | length] | max) >= 3 and (.skipped | length) == 1' \
  "$work/report.json" > /dev/null || fail "the generated tree does not give what this test needs"
mkdir "$work/clean"
printf 'def f():\n    """Short."""\n' > "$work/clean/ok.py"
(cd "$work/clean" && "$brevander" check --format json . > "$work/clean.json") ||
  fail "the clean tree is not clean"

logs=()
for report in "$work/report.json" "$work/clean.json" "$ci/testdata/report.json"; do
  log=$work/$(basename "$report" .json).sarif
  jq -f "$sarif" "$report" > "$log"
  logs+=("$log")
done
# A log that breaks the schema twice: a level it does not know, and a run
# without its tool's name.
jq '.runs[0].results[0].level = "fatal" | del(.runs[0].tool.driver.name)' "${logs[0]}" > "$work/broken.sarif"

"$python" - "$schema" "$work/broken.sarif" "${logs[@]}" <<'EOF' || fail "the SARIF logs do not all follow the schema"
import json, sys
import jsonschema
schema = json.load(open(sys.argv[1]))
validator_class = jsonschema.validators.validator_for(schema)
validator_class.check_schema(schema)
validator = validator_class(schema)
bad = 0
for path in sys.argv[3:]:
    for error in validator.iter_errors(json.load(open(path))):
        print(f"{path}: {'/'.join(map(str, error.absolute_path))}: {error.message}", file=sys.stderr)
        bad += 1
if bad:
    sys.exit(1)
broken = list(validator.iter_errors(json.load(open(sys.argv[2]))))
assert len(broken) == 2, f"the broken log gives {len(broken)} errors, not 2: {[e.message for e in broken]}"
EOF
echo "sarif schema: ${#logs[@]} logs follow $(basename "$schema")"
