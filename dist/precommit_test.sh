#!/usr/bin/env bash
# Commits to a throw-away git repository through pre-commit, with the
# brevander hook of this checkout: a clean commit passes, a commit that
# repeats the explanation of an unchanged file is refused, so is one that adds
# an over-long docstring, and the marker that silences it lets it pass.
# Everything is local (the hook repository is a directory), and the test runs
# without a network when it may make a network namespace.
#   precommit_test.sh SOURCE_DIR [BIN_DIR]
# BIN_DIR goes first on PATH (a build); without it the brevander on PATH (an
# installed package) is used. Exits 77 (skipped) when a tool is missing.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
if [[ $# -ge 2 ]]; then
  export PATH=$(cd "$2" && pwd):$PATH
fi

for tool in pre-commit git brevander; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
if [[ -z ${BREVANDER_OFFLINE:-} ]] && unshare -n true 2>/dev/null; then
  BREVANDER_OFFLINE=1 exec unshare -n bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; [[ -f ${out:-} ]] && cat "$out" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export PRE_COMMIT_HOME=$work/pre-commit GIT_CONFIG_NOSYSTEM=1
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
mkdir -p "$HOME"
out=$work/out

# The hook repository: this checkout's hook definition, committed on its own,
# so that edits not yet committed are what is tested.
hooks=$work/hooks
mkdir "$hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" init -q
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" -c user.name=hooks -c user.email=hooks@example.org commit -q -m hooks
rev=$(git -C "$hooks" rev-parse HEAD)

project=$work/project
mkdir "$project"
cd "$project"
git init -q
git config user.name "brevander test"
git config user.email test@example.org
git config commit.gpgsign false
cat > .pre-commit-config.yaml <<YAML
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: brevander
YAML
pre-commit install > "$out" 2>&1 || fail "pre-commit install failed"

commits() { git rev-list --count HEAD 2>/dev/null || echo 0; }
# commit MESSAGE EXPECTED(pass|refuse) WORDS...: commits what is staged and
# checks the outcome and that the hook's output holds every WORD.
commit() {
  local message=$1 expected=$2 before status=0
  shift 2
  before=$(commits)
  git commit -q -m "$message" > "$out" 2>&1 || status=$?
  if [[ $expected == pass ]]; then
    [[ $status == 0 && $(commits) == $((before + 1)) ]] || fail "commit '$message' was refused"
  else
    [[ $status != 0 && $(commits) == "$before" ]] || fail "commit '$message' went through"
  fi
  for word in "$@"; do
    grep -qF -- "$word" "$out" || fail "the output of commit '$message' lacks '$word'"
  done
}

mkdir pkg
cat > pkg/cache.py <<'PY'
"""A small cache."""

# The cache keeps one entry per key and drops the oldest entry first
# when it is full, so a lookup never blocks on a slow backend.
ENTRIES = {}
PY
git add .pre-commit-config.yaml pkg/cache.py
commit "a clean module" pass "brevander" "Passed"

cat > pkg/store.py <<'PY'
# The cache keeps one entry per key and drops the oldest entry first
# when it is full, so a lookup never blocks on a slow backend.
STORE = []
PY
git add pkg/store.py
commit "a repeated explanation" refuse "Failed" "BVR003" "./pkg/cache.py:3-4" "./pkg/store.py:1-2"
git rm -q --cached pkg/store.py
rm pkg/store.py

words=$(printf 'word%d ' $(seq 1 210))
printf 'def settle(batch):\n    """%s"""\n' "$words" > pkg/settle.py
git add pkg/settle.py
commit "an over-long docstring" refuse "Failed" "BVR002" "./pkg/settle.py:2"

printf 'def settle(batch):\n    # !BVR002\n    """%s"""\n' "$words" > pkg/settle.py
git add pkg/settle.py
commit "the docstring, marked" pass "Passed"

[[ $(commits) == 2 ]] || fail "expected two commits, found $(commits)"
echo "pre-commit: clean and marked commits pass, a repeat and an over-long docstring are refused" \
  "(brevander from $(command -v brevander)${BREVANDER_OFFLINE:+, without a network})"
