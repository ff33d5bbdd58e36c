#!/usr/bin/env bash
# Running every example from the source tree leaves the tree as git has it: what the examples
# write is ignored, and no file they write is tracked. The tracked examples are copied into a
# scratch repository (WORKDIR/repo) with their ignore rules and run there:
# tests/host/cli/examples_clean.sh SOURCE_DIR KWZHOST WORKDIR.
set -uo pipefail
source=$(realpath "$1")
kwzhost=$(realpath "$2")
work=$3
# Exit 77 is CTest's skip (SKIP_RETURN_CODE where the test is registered).
if ! checkout=$(git -C "$source" rev-parse --is-inside-work-tree 2>&1); then
    echo "not a git checkout, nothing to check: $checkout"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work/repo"
cd "$work/repo" || exit 1
git init -q .
git -C "$source" ls-files -z examples | while IFS= read -r -d '' f; do
    mkdir -p "$(dirname "$f")"
    cp "$source/$f" "$f"
done
git add -A
# Neither the user's hooks nor signing take part: the commit is the scratch repository's own.
git -c core.hooksPath= -c commit.gpgsign=false -c user.name=examples \
    -c user.email=examples@localhost commit -qm examples
# What the runs print is kept beside the repository, where it cannot show as a change.
printed=$work/stderr.txt
failed=0
for patch in examples/*.json; do
    if ! (cd examples && "$kwzhost" run "$(basename "$patch")" -q 2>"$printed"); then
        echo "FAIL: $patch did not run" >&2
        sed 's/^/  stderr: /' "$printed" >&2
        failed=1
    fi
done
changed=$(git status --porcelain --untracked-files=all)
if [ -n "$changed" ]; then
    echo "FAIL: running the examples changed the tree:" >&2
    echo "$changed" >&2
    failed=1
fi
((failed == 0)) && echo "the examples leave the tree clean"
exit $failed
