#!/usr/bin/env bash
# Runs every example patch and every README patch with the kwzhost of two build trees and checks
# that every file they write is bit for bit the same: scripts/compare-examples.sh [--tree DIR]
# [--after-options "OPTIONS"] BEFORE AFTER [FILE...] (build folders; FILEs as for
# run-patches.sh). --tree takes the patches from another source tree (the one BEFORE was built
# from, say); --after-options are given to every run of AFTER's kwzhost, to hold what a newer host
# does differently (--pre-roll 0 runs no silence before the inputs, as hosts before it did). WAV
# files whose headers differ (the float WAV header changed; an older build's PEAK chunk holds the
# time it was written) count as the same when their sample format, channels, rate and data chunk
# are: they are counted apart.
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

# wav_audio FILE: the sample format, channels, rate and a digest of the data chunk of a WAV file.
wav_audio() {
    python3 - "$1" <<'PY'
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
at, fmt, audio = 12, None, None
while at + 8 <= len(data):
    chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if chunk == b"fmt ":
        tag, channels, rate = struct.unpack("<HHI", body[:8])
        bits = struct.unpack("<H", body[14:16])[0]
        if tag == 0xFFFE:  # extensible: the format is the sub-format's first two bytes
            tag = struct.unpack("<H", body[24:26])[0]
        fmt = (tag, channels, rate, bits)
    elif chunk == b"data":
        audio = hashlib.sha256(body).hexdigest()
    at += 8 + size + (size & 1)
print(fmt, audio)
PY
}

headers_differ=0
same_file() {
    local a=$1 b=$2
    cmp -s "$a" "$b" && return 0
    [[ "$a" == *.wav ]] || return 1
    [ "$(wav_audio "$a")" = "$(wav_audio "$b")" ] || return 1
    headers_differ=$((headers_differ + 1))
}

compare_folders "$work/before" "$work/after" same_file || exit 1
echo "all $(wc -l <<<"$compared_files") files identical" \
    "($(grep -c '\.wav$\|\.jsonl$' <<<"$compared_files") outputs and taps;" \
    "$headers_differ WAV files identical in their samples, their headers differing)"
