#!/usr/bin/env bash
# Makes the Debian package from a release build and checks it with lintian;
# then, as root, installs it with apt-get, runs the installed program over a
# small tree and the language server through a handshake, reads the manual
# pages with man, asks bash, zsh and fish for its
# completions, converts a report with the installed jq programs, commits
# through the pre-commit hook with it, and removes it again.
#   dist/debian/package_test.sh BUILD_DIR
# Not a ctest test: it installs into the machine, so only ./test runs it.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
export LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
installed=
cleanup() {
  if [[ -n $installed ]]; then
    apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 brevander > /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package.
cpack --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1 ||
  fail "cpack failed:"$'\n'"$(cat "$work/cpack.log")"
debs=("$work"/*.deb)
[[ ${#debs[@]} == 1 ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
version=$("$build/src/cli/brevander" --version | cut -d' ' -f2)
[[ $(basename "$deb") == "brevander_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "unexpected package name $(basename "$deb")"
# The program is linked static: the package depends on nothing, and so
# installs on any Debian release of its architecture.
depends=$(dpkg-deb -f "$deb" Depends)
[[ -z $depends ]] || fail "the package depends on something: $depends"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/brevander ./usr/share/man/man1/brevander.1.gz \
    ./usr/bin/brevander-mark ./usr/share/man/man1/brevander-mark.1.gz \
    ./usr/bin/brevander-lsp ./usr/share/man/man1/brevander-lsp.1.gz \
    ./usr/share/bash-completion/completions/brevander ./usr/share/zsh/vendor-completions/_brevander \
    ./usr/share/fish/vendor_completions.d/brevander.fish ./usr/share/brevander/github-annotations.jq \
    ./usr/share/brevander/gitlab-codequality.jq ./usr/share/brevander/sarif.jq \
    ./usr/share/brevander/junit.jq ./usr/share/doc/brevander/copyright \
    ./usr/share/lintian/overrides/brevander \
    ./usr/share/doc/brevander/changelog.gz; do
  grep -qxF "$file" <<< "$contents" || fail "the package lacks $file"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/brevander/copyright |
  grep -qx 'License: Expat' || fail "the copyright file does not give the MIT (Expat) licence"
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/brevander/changelog.gz |
  gzip -dc | sed -n '1s/^brevander (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's latest entry is $changelog_version, the program $version"

# Lintian: no error and no warning. Its informational tags are printed.
status=0
lintian --fail-on error,warning --display-info "$deb" > "$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[[ $status == 0 ]] || fail "lintian reports errors or warnings"

# The manual pages as packaged render without a warning.
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
for page in brevander brevander-mark brevander-lsp; do
  warnings=$(man --warnings=w -l "$work/unpacked/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man warns about the packaged page of $page:"$'\n'"$warnings"
done
echo "package: $(basename "$deb"), no Depends; lintian clean"

if [[ $(id -u) != 0 ]]; then
  echo "skipped: installing the package needs root (apt-get install); it was built and checked only"
  exit 0
fi
if dpkg-query -W -f='${Status}' brevander 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: a brevander package is installed on this machine already; it is left alone"
  exit 0
fi

# In the Debian 11 and 13 roots that tests/chroot/run makes (when they are
# there): dpkg installs the package, which depends on nothing, and the
# program and its manual page work; then it is removed again.
roots=${BREVANDER_ROOTS:-${XDG_CACHE_HOME:-$HOME/.cache}/brevander/roots}
for suite in bullseye trixie; do
  root=$roots/$suite
  [[ -f $root/etc/debian_version ]] || { echo "skipped: no $suite root in $roots"; continue; }
  in_root=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8)
  cp "$deb" "$root/tmp/brevander.deb"
  "${in_root[@]}" dpkg -i /tmp/brevander.deb > "$work/dpkg-$suite.log" 2>&1 ||
    fail "dpkg -i in the $suite root:"$'\n'"$(cat "$work/dpkg-$suite.log")"
  rm -f "$root/tmp/brevander.deb"
  [[ $("${in_root[@]}" brevander --version) == "$("$build/src/cli/brevander" --version)" ]] ||
    fail "the package's brevander does not run in the $suite root"
  "$source_dir/tests/lsp_handshake.sh" "${in_root[@]}" brevander-lsp > /dev/null
  manual="man brevander: no man in the root"
  if "${in_root[@]}" sh -c 'command -v man' > /dev/null; then
    "${in_root[@]}" man brevander 2>/dev/null | grep -q 'comment-max-volume' ||
      fail "man brevander in the $suite root"
    manual="man brevander shown"
  fi
  "${in_root[@]}" dpkg -r brevander > /dev/null 2>&1 || fail "dpkg -r in the $suite root"
  echo "package: installed with dpkg in Debian $(cat "$root/etc/debian_version") ($suite), ran; $manual; removed"
done

installed=1
apt-get install -y -qq -o DPkg::Lock::Timeout=600 "$deb" > "$work/apt.log" 2>&1 ||
  fail "apt-get install failed:"$'\n'"$(cat "$work/apt.log")"
[[ -z $(dpkg --verify brevander) ]] || fail "dpkg --verify: $(dpkg --verify brevander)"
[[ $(command -v brevander) == /usr/bin/brevander ]] || fail "brevander is not /usr/bin/brevander"
[[ $(brevander --version) == "$("$build/src/cli/brevander" --version)" ]] ||
  fail "the installed program says $(brevander --version)"
for program in brevander-mark brevander-lsp; do
  [[ $(command -v $program) == /usr/bin/$program ]] || fail "$program is not /usr/bin/$program"
done
"$source_dir/tests/lsp_handshake.sh" brevander-lsp

# A small tree: a clean run, then one finding.
mkdir -p "$work/tree/pkg"
cd "$work/tree"
printf '[tool.brevander]\ndocstring-max-volume = 5\n' > pyproject.toml
printf 'def f():\n    """Short."""\n' > pkg/a.py
[[ $(brevander check .) == "All checks passed!" ]] || fail "the clean tree does not pass"
printf 'def g():\n    """One two three four five six."""\n' > pkg/b.py
status=0
brevander check . > "$work/check.txt" || status=$?
[[ $status == 1 ]] || fail "brevander exited $status on a finding"
grep -q '^\./pkg/b\.py:2: BVR002 docstring is 6 words long, over the 5-word limit' "$work/check.txt" ||
  fail "unexpected report:"$'\n'"$(cat "$work/check.txt")"
brevander check --format json . > "$work/report.json" || true
[[ $(jq -r -f /usr/share/brevander/github-annotations.jq "$work/report.json") == \
   "::error file=pkg/b.py,line=2,endLine=2,title=BVR002::"* ]] || fail "the installed GitHub converter"
[[ $(jq -r -f /usr/share/brevander/gitlab-codequality.jq "$work/report.json" | jq -r '.[0].check_name') == BVR002 ]] ||
  fail "the installed GitLab converter"
[[ $(jq -f /usr/share/brevander/sarif.jq "$work/report.json" | jq -r '.runs[0].results[0].ruleId') == BVR002 ]] ||
  fail "the installed SARIF converter"
jq -r -f /usr/share/brevander/junit.jq "$work/report.json" |
  grep -q '<failure type="BVR002" message="\./pkg/b\.py:2: BVR002 ' || fail "the installed JUnit converter"

# The manual page, found by name, unless dpkg is told to leave manual pages
# out (as in slim container images).
if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "skipped: man brevander, dpkg leaves manual pages out on this machine"
else
  [[ $(man -w brevander) == /usr/share/man/man1/brevander.1.gz ]] || fail "man does not find brevander(1)"
  warnings=$(man --warnings=w brevander 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man brevander warns:"$'\n'"$warnings"
  man brevander 2>/dev/null | grep -q 'comment-max-volume' || fail "man brevander shows no configuration"
  [[ $(man -w brevander-lsp) == /usr/share/man/man1/brevander-lsp.1.gz ]] ||
    fail "man does not find brevander-lsp(1)"
fi

# Each shell finds the installed completion where its distribution looks.
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  [[ $(bash --norc -c 'source /usr/share/bash-completion/bash_completion
        _completion_loader brevander; complete -p brevander') == "complete -F _brevander brevander" ]] ||
    fail "bash-completion does not load the brevander completion"
fi
if command -v zsh > /dev/null; then
  [[ $(cd "$work" && HOME=$work zsh -fc 'autoload -Uz compinit; compinit -u -D; print -r -- $_comps[brevander]') == _brevander ]] ||
    fail "zsh does not find _brevander"
fi
if command -v fish > /dev/null; then
  [[ $(HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
        fish -c 'complete -C"brevander check --format j"' | cut -f1) == json ]] ||
    fail "fish does not find the brevander completion"
fi

# The pre-commit hook with the installed program.
bash "$source_dir/dist/precommit_test.sh" "$source_dir"

apt-get remove --purge -y -qq -o DPkg::Lock::Timeout=600 brevander > "$work/apt.log" 2>&1 ||
  fail "apt-get remove failed:"$'\n'"$(cat "$work/apt.log")"
installed=
[[ ! -e /usr/bin/brevander && ! -e /usr/bin/brevander-lsp && ! -e /usr/share/man/man1/brevander.1.gz ]] ||
  fail "files left after removal"
echo "package: installed with apt-get, run, read with man, completed, used by pre-commit, removed"
