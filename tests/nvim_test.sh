#!/usr/bin/env bash
# brevander-lsp in a real editor: headless Neovim, no configuration and no
# plugins, runs nvim_test.lua with its built-in client against the server on
# a small workspace made here. The script opens a file, waits for the
# diagnostics, edits the buffer and sees them follow, asks for hover and
# code actions, applies a quick fix, saves a lower limit in pyproject.toml
# and stops the server.
#   nvim_test.sh BREVANDER_LSP
# Exits 77 (skipped) when nvim is not installed (scripts/install-deps --test
# installs it).
set -euo pipefail
server=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim > /dev/null; then
  echo "skipped: nvim is not installed" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/project
mkdir -p "$folder"
cat > "$folder/pyproject.toml" << 'EOF'
[tool.brevander]
comment-max-volume = 12
docstring-max-volume = 20
EOF
cat > "$folder/long.py" << 'EOF'
import os


def settle(batch):
    """Settle every entry of the batch against the ledger, in the order the
    entries arrived, and return the balance that remains once the last one is in."""
    return batch


# The cache keeps one entry per key and drops the oldest entry first
# when it is full, so a lookup never blocks on a slow backend at all.
CACHE = {}
EOF
same='# Retries wait twice as long\n# after each failed request here.\n'
printf "${same}A = 1\n" > "$folder/first.py"
printf "B = 2\n\n${same}C = 3\n" > "$folder/second.py"

# Neovim's own files (the client's log among them) stay in the scratch
# directory; the log is shown when the test fails.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export XDG_CACHE_HOME=$work/cache
# Python's filetype plugin asks whether Neovim has Python 3, which starts
# the Python provider: seconds, and nothing the test needs.
status=0
BREVANDER_LSP=$server WORKSPACE=$folder timeout 120 \
  nvim --headless --clean --noplugin -n --cmd 'let g:loaded_python3_provider = 0' \
  -c "luafile $here/nvim_test.lua" < /dev/null || status=$?
if [[ $status != 0 ]]; then
  [[ $status == 124 ]] && echo "FAIL: nvim did not finish in 120 s" >&2
  log=$(find "$work" -name lsp.log | head -n 1)
  [[ -n $log ]] && { echo "--- Neovim's LSP log:" >&2; tail -n 40 "$log" >&2; }
  exit 1
fi
