# Turns brevander's JSON report into a SARIF 2.1.0 log, as GitHub code
# scanning and other SARIF readers take it: one run of brevander with its
# three rules, and one result per finding at its lines; a repeated
# explanation names its other places as related locations.
#
#   brevander check --format json . > report.json
#   jq -f sarif.jq report.json > brevander.sarif
#
# Run brevander from the repository root, so that paths are relative to it.
#
# Results are warnings: a prose budget is a matter of upkeep, not a defect,
# and GitHub's default check of pull requests fails on errors only; the job
# fails on brevander's own exit code all the same. A file that could not be
# read is not a result (there is nothing at its lines to fix, and it has no
# rule): the run's invocation says executionSuccessful false and carries one
# error notification per such file.
#
# partialFingerprints holds the key that gitlab-codequality.jq uses as its
# fingerprint (what the finding is about, never its lines, with its rank
# among equal keys), so a finding keeps its identity when lines move, for
# any SARIF reader. GitHub itself matches results by primaryLocationLineHash,
# a hash of the text of the lines that its upload-sarif action adds, so that
# key is left to the action.

def repo_path: if startswith("./") then ltrimstr("./") | repo_path else . end;

# What a finding is about, without its lines (as in gitlab-codequality.jq).
def finding_key:
  if .code == "BVR003" then [.code, [.locations[] | [(.path | repo_path), .prose_kind]]]
  else [.code, (.path | repo_path), .prose_kind] end;

# Each key with its rank among the equal keys before it, in base64 (as in
# gitlab-codequality.jq).
def fingerprints:
  . as $keys
  | [range(length) as $i | [$keys[$i], $i]] | sort
  | [foreach .[] as [$key, $i] ([null, -1]; [$key, if .[0] == $key then .[1] + 1 else 0 end];
                                  [$i, ($key + [.[1]] | tojson | @base64)])]
  | sort | map(.[1]);

def replace($from; $to): if contains($from) then split($from) | join($to) else . end;

# A path as a URI reference: relative to the repository root without "./",
# every byte but the unreserved characters and "/" percent-encoded (jq's
# @uri leaves !*'() alone in some versions; they are encoded too, so that
# every jq writes the same URI). An absolute path becomes a file: URI.
def uri:
  repo_path
  | (@uri | replace("%2F"; "/") | replace("!"; "%21") | replace("*"; "%2A") | replace("'"; "%27")
     | replace("("; "%28") | replace(")"; "%29")) as $encoded
  | if startswith("/") then "file://" + $encoded else $encoded end;

# Message text: square brackets would start an embedded link, so they and
# the backslash that escapes them are escaped.
def text:
  if contains("[") or contains("]") then replace("\\"; "\\\\") | replace("["; "\\[") | replace("]"; "\\]")
  else . end;

def place: "\(.path | repo_path):\(.line)\(if .end_line > .line then "-\(.end_line)" else "" end)";

# $artifacts: the artifactLocation of every path of the report, made once
# per file.
def physical($artifacts):
  {artifactLocation: $artifacts[.path], region: {startLine: .line, endLine: .end_line}};

def rules: [
  {id: "BVR001",
   name: "CommentOverWordLimit",
   shortDescription: {text: "A comment run longer than its word limit"},
   fullDescription: {text: "A comment block, a run of comment lines read as one text, holds more words than the comment limit allows (comment-max-volume, 150 by default). Words are counted after normalisation, so re-wrapping the prose changes nothing."},
   help: {text: "Shorten the comment: say what the code cannot, once. The limit is comment-max-volume in the [tool.brevander] table of pyproject.toml. To keep one block as it is, put the marker comment `# !BVR001` on the line directly above it."},
   defaultConfiguration: {level: "warning"}},
  {id: "BVR002",
   name: "DocstringOverWordLimit",
   shortDescription: {text: "A docstring longer than its word limit"},
   fullDescription: {text: "A docstring holds more words than the docstring limit allows (docstring-max-volume, 200 by default). Words are counted after normalisation, so re-wrapping the prose changes nothing."},
   help: {text: "Shorten the docstring, or move the long explanation into documentation of its own. The limit is docstring-max-volume in the [tool.brevander] table of pyproject.toml. To keep one docstring as it is, put the marker comment `# !BVR002` on the line directly above it."},
   defaultConfiguration: {level: "warning"}},
  {id: "BVR003",
   name: "RepeatedExplanation",
   shortDescription: {text: "One explanation repeated across comments and docstrings, reported once with every place it appears"},
   fullDescription: {text: "The same explanation is written out in several comments or docstrings, in one file or across files: their words overlap so much that they say the same thing. It is reported once, at its first place, with every other place as a related location."},
   help: {text: "Keep the explanation in one place and let the others refer to it, or say at each place only what is particular to it. To leave one block out of the comparison, put the marker comment `# !BVR003` on the line directly above it."},
   defaultConfiguration: {level: "warning"}}
];

def rule_index: if . == "BVR001" then 0 elif . == "BVR002" then 1 else 2 end;

. as $report
| ([$report.findings[] | finding_key] | fingerprints) as $fingerprints
| ([$report.findings[] | .path, (.locations // [] | .[].path)] | unique
   | map({key: ., value: {uri: uri}}) | from_entries) as $artifacts
| {"$schema": "https://json.schemastore.org/sarif-2.1.0.json",
   version: "2.1.0",
   runs: [{
     tool: {driver: {
       name: "brevander",
       rules: rules,
       notifications: [{id: "not-checked",
                        shortDescription: {text: "A file that could not be read or parsed, and so was not checked"}}]}},
     invocations: [{
       executionSuccessful: ($report.skipped | length == 0),
       toolExecutionNotifications: [$report.skipped[]
         | {descriptor: {id: "not-checked", index: 0},
            level: "error",
            message: {text: ("\(.path | repo_path): \(.reason)" | text)},
            locations: [{physicalLocation: {artifactLocation: {uri: (.path | uri)}}}]}]}],
     results: [range($report.findings | length) as $i | $report.findings[$i]
       | (if .code == "BVR003" then
            [.locations[1:] | to_entries[] | (.value | place | text) as $place
             | {id: (.key + 1), physicalLocation: (.value | physical($artifacts)), message: {text: $place}}]
          else [] end) as $related
       | {ruleId: .code,
          ruleIndex: (.code | rule_index),
          level: "warning",
          message: {text: (.message | text)},
          locations: [{physicalLocation: physical($artifacts)}],
          partialFingerprints: {"brevanderFinding/v1": $fingerprints[$i]}}
         + if $related == [] then {}
           else {message: {text: ((.message | text) + " Other places: "
                                  + ([$related[] | "[\(.message.text)](\(.id))"] | join(", ")) + ".")},
                 relatedLocations: $related}
           end]
   }]}
