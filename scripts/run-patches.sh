#!/usr/bin/env bash
# Runs patches with the command-line host in a scratch folder, so what they write stays out of the
# tree: scripts/run-patches.sh KWZHOST WORKDIR [FILE...]. A FILE (relative to the source tree) is a
# patch, or a Markdown file whose ```json blocks are patches; by default every example and the
# README. Fails when a patch does not parse or run, or a Markdown file shows no patch. The
# environment may name another source tree to take the patches from (KWZ_PATCH_TREE) and options
# for every run (KWZ_RUN_OPTIONS, split at spaces).
set -euo pipefail
source "$(dirname "$0")/patches.sh"
root=$(cd "${KWZ_PATCH_TREE:-$(dirname "$0")/..}" && pwd)
read -r -a options <<<"${KWZ_RUN_OPTIONS:-}"
kwzhost=$(realpath "$1")
work=$2
shift 2
collect_patches "$root" "$work" "$@"
work=$(realpath "$work")

failed=0
for p in "${patches[@]}"; do
    if (cd "$work" && "$kwzhost" run "$p" -q "${options[@]}"); then
        echo "ran ${p#"$work"/}"
    else
        echo "FAILED ${p#"$work"/}" >&2
        failed=1
    fi
done
exit $failed
