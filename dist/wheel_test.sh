#!/usr/bin/env bash
# Builds the pip wheel from a static binary and installs it as a user would:
# pip, offline, into a fresh virtual environment. brevander then runs from
# that environment's PATH, `pip show` and `python3 -m wheel unpack` see what
# a user would, and the wheel's RECORD matches its files.
#   wheel_test.sh SOURCE_DIR BINARY [MARK_BINARY [LSP_BINARY]]
# With MARK_BINARY and LSP_BINARY, the wheel carries brevander-mark and
# brevander-lsp too, and they must run from the environment's PATH.
# Runs without a network when it may make a network namespace; exits 77
# (skipped) when the binary is not static or a tool is missing.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
binary=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
mark= lsp=
[[ -n ${3-} ]] && mark=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
[[ -n ${4-} ]] && lsp=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
companions=($mark $lsp)

for program in "$binary" "${companions[@]}"; do
  if ldd "$program" >/dev/null 2>&1; then
    echo "skipped: $program is not a static binary" >&2
    exit 77
  fi
done
# A Python with venv, ensurepip and wheel: the one on PATH, or the system's.
python=
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import venv, ensurepip, wheel' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [[ -z $python ]]; then
  echo "skipped: no python3 with its venv, ensurepip and wheel modules" >&2
  exit 77
fi
if [[ -z ${BREVANDER_OFFLINE:-} ]] && unshare -n true 2>/dev/null; then
  BREVANDER_OFFLINE=1 exec unshare -n bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
mkdir -p "$HOME"

version=$("$binary" --version | cut -d' ' -f2)
# The self-installing pre-commit hook asks for the wheel of this version.
for line in "version = \"$version\"" "dependencies = [\"brevander==$version\"]"; do
  grep -qxF "$line" "$source_dir/pyproject.toml" ||
    fail "pyproject.toml lacks '$line': the pre-commit hook would install another version"
done
arch=$(uname -m)
wheel=$("$source_dir/scripts/wheel" "$binary" "$arch" "$work/wheels" "${companions[@]}")
[[ $(basename "$wheel") == "brevander-$version-py3-none-manylinux_2_17_$arch.manylinux2014_$arch.musllinux_1_1_$arch.whl" ]] ||
  fail "unexpected wheel name $(basename "$wheel")"
# The same inputs make the same wheel.
again=$("$source_dir/scripts/wheel" "$binary" "$arch" "$work/again" "${companions[@]}")
cmp -s "$wheel" "$again" || fail "two builds of the wheel differ"

# Every file is in RECORD with its hash and size, and nothing else is.
"$python" - "$wheel" <<'EOF' || fail "the wheel's RECORD does not match its files"
import base64, csv, hashlib, io, sys, zipfile
whl = zipfile.ZipFile(sys.argv[1])
names = set(whl.namelist())
record = next(n for n in names if n.endswith(".dist-info/RECORD"))
rows = list(csv.reader(io.StringIO(whl.read(record).decode())))
assert {r[0] for r in rows} == names, (sorted(names), rows)
for path, digest, size in rows:
    if path == record:
        assert digest == "" and size == ""
        continue
    data = whl.read(path)
    want = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    assert digest == want and int(size) == len(data), path
    # The program is executable once unpacked; nothing else is.
    mode = whl.getinfo(path).external_attr >> 16
    assert mode == (0o100755 if "/scripts/" in path else 0o100644), (path, oct(mode))
EOF

# Installed offline into a fresh environment.
"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --find-links "$work/wheels" brevander ||
  fail "pip could not install the wheel"
[[ $("$work/venv/bin/brevander" --version) == "brevander $version"* ]] ||
  fail "the installed brevander does not run"
show=$("$work/venv/bin/pip" show brevander)
for field in "Name: brevander" "Version: $version" "Summary: Word budget linter for Python comments and docstrings"; do
  grep -qxF "$field" <<< "$show" || fail "pip show lacks '$field':"$'\n'"$show"
done
if [[ -n $mark ]]; then
  [[ $("$work/venv/bin/brevander-mark" --version) == "brevander-mark $version"* ]] ||
    fail "the installed brevander-mark does not run"
fi
if [[ -n $lsp ]]; then
  [[ $("$work/venv/bin/brevander-lsp" --version) == "brevander-lsp $version"* ]] ||
    fail "the installed brevander-lsp does not run"
  PATH=$work/venv/bin:/usr/bin:/bin "$source_dir/tests/lsp_handshake.sh" brevander-lsp > /dev/null
fi
grep -q "^License-Expression: MIT$" "$work"/venv/lib/python3*/site-packages/brevander-"$version".dist-info/METADATA ||
  fail "the installed metadata does not give the licence"

# From the environment's PATH, as a user's shell or pre-commit finds it.
project=$work/project
mkdir -p "$project"
printf 'def f():\n    """One short line."""\n' > "$project/ok.py"
(cd "$project" && PATH=$work/venv/bin:/usr/bin:/bin brevander check .) > "$work/out" ||
  fail "a clean check failed: $(cat "$work/out")"
grep -qx "All checks passed!" "$work/out" || fail "unexpected output: $(cat "$work/out")"
words=$(printf 'word %.0s' $(seq 1 200))
printf '# %s\nx = 1\n' "$words" > "$project/long.py"
status=0
(cd "$project" && PATH=$work/venv/bin:/usr/bin:/bin brevander check .) > "$work/out" || status=$?
[[ $status == 1 ]] && grep -q "BVR001" "$work/out" || fail "an over-long comment was not reported ($status)"

# What `wheel unpack` shows: the binary and the licence.
"$python" -m wheel unpack --dest "$work/unpacked" "$wheel" >/dev/null
[[ -f "$work/unpacked/brevander-$version/brevander-$version.data/scripts/brevander" ]] ||
  fail "the unpacked wheel lacks the executable"
[[ -f "$work/unpacked/brevander-$version/brevander-$version.dist-info/licenses/LICENSE" ]] ||
  fail "the unpacked wheel lacks the licence"

"$work/venv/bin/pip" uninstall --quiet --yes brevander
[[ ! -e $work/venv/bin/brevander && ! -e $work/venv/bin/brevander-mark &&
   ! -e $work/venv/bin/brevander-lsp ]] ||
  fail "pip uninstall left a program behind"
echo "wheel: $(basename "$wheel") ($(stat -c %s "$wheel") bytes), installed offline with pip, ran, removed"
