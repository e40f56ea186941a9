# Turns brevander's JSON report into GitHub Actions workflow commands: one
# error annotation per finding, at its lines, titled with its rule code, and
# one per file that could not be read.
#
#   brevander check --format json . > report.json
#   jq -r -f github-annotations.jq report.json
#
# Run brevander from the repository root, so that paths are relative to it.

# Other control characters than tab, CR and LF are shown as \xNN, as brevander
# shows them on a terminal, so that a file name cannot send the log viewer
# an escape sequence.
def show_controls:
  if test("[\\x{0}-\\x{8}\\x{b}\\x{c}\\x{e}-\\x{1f}\\x{7f}-\\x{9f}]") | not then .
  else explode
    | map(if (. < 32 and . != 9 and . != 10 and . != 13) or (. >= 127 and . < 160)
          then "\\x" + "0123456789abcdef"[(. / 16 | floor):(. / 16 | floor) + 1]
                       + "0123456789abcdef"[(. % 16):(. % 16) + 1]
          else [.] | implode end)
    | join("")
  end;

# GitHub's escaping: in a message `%`, CR and LF; in a property also `:` and `,`.
def escape_data:
  show_controls | split("%") | join("%25") | split("\r") | join("%0D") | split("\n") | join("%0A");
def escape_property: escape_data | split(":") | join("%3A") | split(",") | join("%2C");
def repo_path: if startswith("./") then .[2:] | repo_path else . end;

(.findings[]
 | "::error file=\(.path | repo_path | escape_property),line=\(.line),endLine=\(.end_line),title=\(.code)::\(.message | escape_data)"),
(.skipped[]
 | "::error file=\(.path | repo_path | escape_property),title=not checked::\("\(.path): \(.reason)" | escape_data)")
