#!/usr/bin/env bash
# The smallest session with the language server, over pipes: `initialize`,
# `shutdown`, `exit`. The server must answer both requests, name itself, and
# exit with code 0. For the places the program is tried where no editor is
# (a Debian root, an emulator, the installed package).
#   lsp_handshake.sh COMMAND...   (the server's command line, e.g. a chroot
#                                  or qemu command before the program)
set -euo pipefail
export LC_ALL=C
fail() { echo "FAIL: $*" >&2; exit 1; }

frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
input=$(frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}'
        frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
        frame '{"jsonrpc":"2.0","method":"exit"}')
status=0
output=$("$@" <<< "$input" 2>&1) || status=$?
[[ $status == 0 ]] || fail "$* exited with $status after shutdown and exit:"$'\n'"$output"
grep -qF '"serverInfo":{"name":"brevander-lsp"' <<< "$output" ||
  fail "$* did not answer initialize:"$'\n'"$output"
grep -qF '{"id":2,"jsonrpc":"2.0","result":null}' <<< "$output" ||
  fail "$* did not answer shutdown:"$'\n'"$output"
echo "brevander-lsp: initialize, shutdown and exit answered, exit code 0"
