# Turns brevander's JSON report into a JUnit XML test report, as GitLab
# (artifacts:reports:junit), Jenkins (junit) and Azure Pipelines
# (PublishTestResults) read it: one test suite "brevander" with one test case
# per file that has findings or could not be read, named by the file's path;
# a <failure> per finding, typed by its rule code, and an <error> for a file
# that could not be read; the case's <system-out> lists them all again. A
# clean report gives one passing test case, "all files", since some readers
# take a report without tests for a broken one.
#
#   brevander check --format json . > report.json
#   jq -r -f junit.jq report.json > brevander-junit.xml
#
# Run brevander from the repository root, so that paths are relative to it.

def repo_path: if startswith("./") then ltrimstr("./") | repo_path else . end;

# Characters XML 1.0 does not allow (controls other than tab, LF and CR;
# U+FFFE and U+FFFF) are shown as \xNN, as brevander shows controls on a
# terminal, or as U+FFFD. jq writes every control below U+0020 but tab, LF
# and CR in JSON as \b, \f or \u00NN, which finds them without a regular
# expression (jq 1.6 compiles one for every call).
def printable:
  if (tojson | contains("\\u00") or contains("\\b") or contains("\\f"))
     or contains("\ufffe") or contains("\uffff") then
    explode
    | map(if . < 32 and . != 9 and . != 10 and . != 13
          then "\\x" + "0123456789abcdef"[(. / 16 | floor):(. / 16 | floor) + 1]
                       + "0123456789abcdef"[(. % 16):(. % 16) + 1]
          elif . == 65534 or . == 65535 then "\ufffd"
          else [.] | implode end)
    | join("")
  else . end;

def replace($from; $to): if contains($from) then split($from) | join($to) else . end;

# Text content: the five markup characters as entities (@html; one jq
# spells the apostrophe &#39;, another &apos;, and so every jq writes
# &apos; here), and CR as a character reference, which a reader would
# otherwise turn into LF.
def xml_text: printable | @html | replace("&#39;"; "&apos;") | replace("\r"; "&#13;");
# An attribute value also keeps tab and LF only as character references;
# attr turns text escaped for content into that.
def attr: replace("\t"; "&#9;") | replace("\n"; "&#10;");
def xml_attr: xml_text | attr;

def place: "\(.path | repo_path):\(.line)\(if .end_line > .line then "-\(.end_line)" else "" end)";

# $text: the message, escaped as text.
def failure($text):
  "    <failure type=\"\(.code)\" message=\"\($text | attr)\">"
  + (if .code == "BVR003" then [.locations[] | place] | join("\n") else place end | xml_text)
  + "</failure>";

def error($text):
  "    <error type=\"not-checked\" message=\"\(.reason | xml_attr)\">" + $text + "</error>";

# One case per file: its findings and skipped entries, in path order. Some
# readers (Jenkins, Azure) show only the first failure of a case, so its
# standard output lists every finding of the file as well.
([.findings[] | (.message | xml_text) as $text
  | {path: (.path | repo_path), xml: failure($text), out: $text, failure: true}]
 + [.skipped[] | ("\(.path | repo_path): \(.reason)" | xml_text) as $text
    | {path: (.path | repo_path), xml: error($text), out: $text, failure: false}]
 | group_by(.path)) as $files
| ($files | map(select(any(.[]; .failure))) | length) as $failures
| ($files | length) as $cases
| "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
  "<testsuites name=\"brevander\" tests=\"\([$cases, 1] | max)\" failures=\"\($failures)\" errors=\"\($cases - $failures)\">",
  "  <testsuite name=\"brevander\" tests=\"\([$cases, 1] | max)\" failures=\"\($failures)\" errors=\"\($cases - $failures)\" skipped=\"0\">",
  (if $cases == 0 then "    <testcase name=\"all files\" classname=\"brevander\"/>"
   else $files[]
     | "    <testcase name=\"\(.[0].path | xml_attr)\" classname=\"brevander\" file=\"\(.[0].path | xml_attr)\">",
       (.[] | "  " + .xml),
       "      <system-out>\([.[].out] | join("\n"))</system-out>",
       "    </testcase>"
   end),
  "  </testsuite>",
  "</testsuites>"
