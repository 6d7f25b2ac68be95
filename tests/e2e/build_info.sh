#!/usr/bin/env bash
# The commit --version names, as cmake/build_info.cmake captures it: the checkout's short hash,
# "-dirty" after it for uncommitted changes, "unknown" outside a checkout of its own; and the
# generated file is left alone when nothing changed, so an unchanged build recompiles nothing.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/cmake/build_info.cmake"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# commit_of DIR: the COMMIT the script writes for sources in DIR.
commit_of() {
  cmake -DSOURCE_DIR="$1" -DOUTPUT="$work/out.cpp" -DVERSION=1.2.3 -P "$script"
  grep -q 'VERSION = "1.2.3"' "$work/out.cpp" || fail "no version in $(cat "$work/out.cpp")"
  sed -n 's/.*COMMIT = "\(.*\)";/\1/p' "$work/out.cpp"
}

mkdir "$work/plain"
[[ $(commit_of "$work/plain") == unknown ]] || fail "outside git: $(commit_of "$work/plain")"

command -v git >/dev/null || { echo "build_info e2e: git is not installed; checkouts not checked"; exit 0; }
repo="$work/repo"
mkdir -p "$repo/unpacked"
git -C "$repo" init -q
echo one >"$repo/file"
git -C "$repo" add file
git -C "$repo" -c user.name=t -c user.email=t@t commit -qm one
head=$(git -C "$repo" rev-parse --short=12 HEAD)
[[ $(commit_of "$repo") == "$head" ]] || fail "clean checkout: $(commit_of "$repo"), not $head"
[[ $(commit_of "$repo/unpacked") == unknown ]] || fail "sources inside another repository: $(commit_of "$repo/unpacked")"

commit_of "$repo" >/dev/null
before=$(stat -c %Y.%y "$work/out.cpp")
sleep 1.1
commit_of "$repo" >/dev/null
[[ $(stat -c %Y.%y "$work/out.cpp") == "$before" ]] || fail "unchanged build information was rewritten"

echo two >"$repo/file"
[[ $(commit_of "$repo") == "$head-dirty" ]] || fail "changed checkout: $(commit_of "$repo")"
echo "build_info e2e: ok"
