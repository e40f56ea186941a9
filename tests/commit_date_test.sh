#!/bin/sh
# The version date is the commit date of the project's own repository, and
# "unknown" for a tree that is not the top of a git repository of its own.
set -eu
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
date_of() { cmake -DSOURCE_DIR="$1" -DOUT="$tmp/out.h" -P "$script" && sed -n 's/.*DATE "\(.*\)"/\1/p' "$tmp/out.h"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$tmp/repo/copy"
git -C "$tmp/repo" init -q
git -C "$tmp/repo" -c user.name=t -c user.email=t@t commit -q --allow-empty -m one \
  --date=2021-03-04T05:06:07Z
GIT_COMMITTER_DATE=2021-03-04T12:00:00Z git -C "$tmp/repo" -c user.name=t -c user.email=t@t \
  commit -q --amend --allow-empty -m one
[ "$(date_of "$tmp/repo")" = 2021-03-04 ] || fail "own repository: $(date_of "$tmp/repo")"
# A copy unpacked inside another repository borrows nothing from it.
[ "$(date_of "$tmp/repo/copy")" = unknown ] || fail "nested copy"
mkdir "$tmp/plain"
[ "$(date_of "$tmp/plain")" = unknown ] || fail "no repository"
echo "commit date: 3 passed, 0 failed"
