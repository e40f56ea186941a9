# shellcheck shell=bash disable=SC2059
# Sourced by the converter tests: make_tree DIR writes into DIR a small
# project that gives all three rules, a repeated explanation in five places,
# two repeated explanations with the same places, two long comments alike in
# one file, a file that does not parse, and names that need escaping (in a
# workflow command, a URI, XML and a SARIF message).

make_tree() {
  local dir=$1
  mkdir -p "$dir/pkg"
  printf '[tool.brevander]\ncomment-max-volume = 12\ndocstring-max-volume = 15\n' > "$dir/pyproject.toml"
  local same='# The cache keeps one entry per key and drops the oldest entry first\n# when it is full, so a lookup never blocks on a slow backend.\n'
  local other='# Retries wait twice as long after every failure and give up after\n# five attempts, so a dead server costs at most one minute.\n'
  local third='# Names are folded to lower case before the lookup, because the\n# remote registry treats them without regard to their case.\n'
  local fourth='# Every request carries a deadline of its own; a caller that needs\n# more time asks for it explicitly rather than waiting forever.\n'
  printf "$same"'CACHE = {}\n\n'"$other"'RETRY = 5\n' > "$dir/pkg/cache.py"
  printf "x = 1\n\n$same"'y = 2\n\n'"$other"'z = 3\n' > "$dir/odd%,:name.py"
  printf "$same"'w = 4\n' > "$dir/with space [1] & <é>.py"
  printf 'def f():\n    """%s"""\n' "$(printf 'word%d ' $(seq 1 20))" > "$dir/pkg/doc.py"
  printf "$same"'a = 1\n\n'"$same"'b = 2\n' > "$dir/pkg/twice.py"
  printf "$third"'c = 1\n\n'"$fourth"'d = 2\n' > "$dir/pkg/p1.py"
  printf "$third"'e = 1\n\n'"$fourth"'f = 2\n' > "$dir/pkg/p2.py"
  printf 'def (:\n' > "$dir/broken.py"
}

# Puts two lines of code above everything in each Python file of DIR, so
# that every finding moves down by two lines and nothing else changes.
move_down() {
  local file
  while IFS= read -r -d '' file; do
    { printf 'import os\n\n'; cat "$file"; } > "$file.moved"
    mv "$file.moved" "$file"
  done < <(find "$1" -name '*.py' -print0)
}
