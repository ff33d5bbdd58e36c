#!/usr/bin/env bash
# Runs every example patch and every README patch with the kwzhost of two build trees and checks
# that every file they write is bit for bit the same: scripts/compare-examples.sh [--tree DIR]
# [--after-options "OPTIONS"] BEFORE AFTER [FILE...] (build folders; FILEs as for
# run-patches.sh). --tree takes the patches from another source tree (the one BEFORE was built
# from, say); --after-options are given to every run of AFTER's kwzhost, to hold what a newer host
# does differently (--pre-roll 0 runs no silence before the inputs, as hosts before it did). A WAV
# file's PEAK chunk holds the time it was written; only those four bytes may differ.
set -euo pipefail
here=$(dirname "$0")
source "$here/patches.sh"
tree=""
after_options=""
while (($# > 0)); do
    case "$1" in
    --tree) tree=$2; shift 2 ;;
    --after-options) after_options=$2; shift 2 ;;
    *) break ;;
    esac
done
if (($# < 2)); then
    echo "usage: $0 [--tree DIR] [--after-options OPTIONS] BEFORE_BUILD AFTER_BUILD [FILE...]" >&2
    exit 1
fi
before=$1
after=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

KWZ_PATCH_TREE=$tree bash "$here/run-patches.sh" "$before/bin/kwzhost" "$work/before" "$@" >/dev/null
KWZ_PATCH_TREE=$tree KWZ_RUN_OPTIONS=$after_options \
    bash "$here/run-patches.sh" "$after/bin/kwzhost" "$work/after" "$@" >/dev/null

same_file() {
    local a=$1 b=$2
    [ "$(stat -c %s "$a")" = "$(stat -c %s "$b")" ] || return 1
    cmp -s "$a" "$b" && return 0
    [[ "$a" == *.wav ]] || return 1
    local peak
    peak=$(grep -obUaF PEAK "$a" | head -n 1 | cut -d: -f1)
    [ -n "$peak" ] || return 1
    # cmp -l counts from 1; the timestamp follows the chunk id, size and version.
    { cmp -l "$a" "$b" || true; } |
        awk -v lo=$((peak + 13)) -v hi=$((peak + 16)) '$1 < lo || $1 > hi { bad = 1 } END { exit bad }'
}

compare_folders "$work/before" "$work/after" same_file || exit 1
echo "all $(wc -l <<<"$compared_files") files identical" \
    "($(grep -c '\.wav$\|\.jsonl$' <<<"$compared_files") outputs and taps)"
