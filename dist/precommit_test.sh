#!/usr/bin/env bash
# Commits to a throw-away git repository through pre-commit, with the
# brevander hook of this checkout: a clean commit passes, a commit that
# repeats the explanation of an unchanged file is refused, so is one that adds
# an over-long docstring, and the marker that silences it lets it pass.
# Everything is local (the hook repository is a directory), and the test runs
# without a network when it may make a network namespace.
#   precommit_test.sh SOURCE_DIR [BIN_DIR]
#   precommit_test.sh --wheel-of BINARY SOURCE_DIR
# The first form tests the brevander-system hook: BIN_DIR goes first on PATH
# (a build); without it the brevander on PATH (an installed package) is used.
# The second tests the brevander hook, which installs itself: pip, offline,
# finds the wheel made of the static BINARY (scripts/wheel) and the build
# tools in Debian's /usr/share/python-wheels, and no brevander is on PATH.
# Exits 77 (skipped) when a tool is missing or BINARY is not static.
set -euo pipefail
all_args=("$@")
wheel_of=
if [[ $1 == --wheel-of ]]; then
  wheel_of=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  shift 2
fi
source_dir=$(cd "$1" && pwd)
if [[ -n $wheel_of ]]; then
  if ldd "$wheel_of" >/dev/null 2>&1; then
    echo "skipped: $wheel_of is not a static binary" >&2
    exit 77
  fi
  export PATH=/usr/bin:/bin
  if command -v brevander >/dev/null; then
    echo "skipped: a brevander is installed at $(command -v brevander)" >&2
    exit 77
  fi
  hook=brevander
  tools=(pre-commit git)
else
  if [[ $# -ge 2 ]]; then
    export PATH=$(cd "$2" && pwd):$PATH
  fi
  hook=brevander-system
  tools=(pre-commit git brevander)
fi

for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
if [[ -z ${BREVANDER_OFFLINE:-} ]] && unshare -n true 2>/dev/null; then
  BREVANDER_OFFLINE=1 exec unshare -n bash "$0" "${all_args[@]}"
fi

fail() { echo "FAIL: $*" >&2; [[ -f ${out:-} ]] && cat "$out" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export PRE_COMMIT_HOME=$work/pre-commit GIT_CONFIG_NOSYSTEM=1
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
mkdir -p "$HOME"
out=$work/out
if [[ -n $wheel_of ]]; then
  "$source_dir/scripts/wheel" "$wheel_of" "$(uname -m)" "$work/wheels" >/dev/null
  export PIP_NO_INDEX=1 PIP_FIND_LINKS="$work/wheels /usr/share/python-wheels"
fi

# The hook repository: this checkout's hook definition, committed on its own,
# so that edits not yet committed are what is tested.
hooks=$work/hooks
mkdir "$hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$source_dir/pyproject.toml" "$hooks/"
git -C "$hooks" init -q
git -C "$hooks" add .pre-commit-hooks.yaml pyproject.toml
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
      - id: $hook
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
if [[ -n $wheel_of ]]; then
  from="the wheel, installed by pre-commit"
else
  from=$(command -v brevander)
fi
echo "pre-commit ($hook hook): clean and marked commits pass, a repeat and an over-long docstring" \
  "are refused (brevander from $from${BREVANDER_OFFLINE:+, without a network})"
