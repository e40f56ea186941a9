#!/usr/bin/env bash
# Installs a build into scratch directories, as a user would with
# `cmake --install` (under DESTDIR, with the configured prefix and with
# --prefix), and checks that exactly the programs, their manual pages, the
# shell completions and the CI converters land in the usual places, and that
# the installed programs run.
#   install_test.sh BUILD_DIR CONFIGURED_PREFIX
set -euo pipefail
build=$1
prefix=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

expected='bin/brevander
bin/brevander-lsp
bin/brevander-mark
share/bash-completion/completions/brevander
share/brevander/github-annotations.jq
share/brevander/gitlab-codequality.jq
share/brevander/junit.jq
share/brevander/sarif.jq
share/fish/vendor_completions.d/brevander.fish
share/man/man1/brevander-lsp.1
share/man/man1/brevander-mark.1
share/man/man1/brevander.1
share/zsh/site-functions/_brevander'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/configured cmake --install "$build" > /dev/null
DESTDIR=$work/opt cmake --install "$build" --prefix /opt/brevander > /dev/null

for root in "$work/configured$prefix" "$work/opt/opt/brevander"; do
  [[ -d $root ]] || fail "nothing was installed under $root"
  actual=$(cd "$root" && find . ! -type d | sed 's,^\./,,' | LC_ALL=C sort)
  [[ $actual == "$expected" ]] ||
    fail "installed under $root:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
  [[ -x $root/bin/brevander ]] || fail "$root/bin/brevander is not executable"
  for program in brevander-mark brevander-lsp; do
    [[ -x $root/bin/$program ]] || fail "$root/bin/$program is not executable"
  done
done
other=$(cd "$work" && find . ! -type d | grep -v -e "^\./configured$prefix/" -e '^\./opt/opt/brevander/' || true)
[[ -z $other ]] || fail "installed outside the prefix:"$'\n'"$other"

installed=$("$work/opt/opt/brevander/bin/brevander" --version)
built=$("$build/src/cli/brevander" --version)
[[ $installed == "$built" ]] || fail "the installed program says '$installed', the built one '$built'"
installed=$("$work/opt/opt/brevander/bin/brevander-lsp" --version)
built=$("$build/src/lsp_server/brevander-lsp" --version)
[[ $installed == "$built" ]] || fail "the installed server says '$installed', the built one '$built'"
echo "install: $(wc -l <<< "$expected") files under the configured prefix and under --prefix"
