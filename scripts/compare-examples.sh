#!/usr/bin/env bash
# Runs every example patch and every README patch with the kwzhost of two build trees and checks
# that every file they write is bit for bit the same: scripts/compare-examples.sh BEFORE AFTER
# [FILE...] (build folders; FILEs as for run-patches.sh). A WAV file's PEAK chunk holds the time
# it was written; only those four bytes may differ.
set -euo pipefail
here=$(dirname "$0")
source "$here/patches.sh"
if (($# < 2)); then
    echo "usage: $0 BEFORE_BUILD AFTER_BUILD [FILE...]" >&2
    exit 1
fi
before=$1
after=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/run-patches.sh" "$before/bin/kwzhost" "$work/before" "$@" >/dev/null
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
