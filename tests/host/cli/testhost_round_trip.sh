#!/usr/bin/env bash
# The test host's own round trip, as the Windows run uses it: every registered part is created and
# run, and every example and README patch, written as a graph script by kwzgraphexport, runs in
# kwztesthost and writes its outputs or taps.
# testhost_round_trip.sh KWZGRAPHEXPORT KWZTESTHOST PLUGIN WORKDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
source "$root/scripts/patches.sh"
exporter=$(realpath "$1")
testhost=$(realpath "$2")
plugin=$(realpath "$3")
work=$4

collect_patches "$root" "$work/patches"
work=$(realpath "$work")
"$testhost" parts "$plugin" >"$work/parts.txt"
if grep -E 'failed|no plug-in interface|no editor interface' "$work/parts.txt" >&2; then
    echo "the parts above could not be created" >&2
    exit 1
fi
if [ "$("$testhost" parts "$plugin" | cut -f1,2)" != "$(cut -f1,2 "$work/parts.txt")" ]; then
    echo "two runs list different parts" >&2
    exit 1
fi

scripts=()
for p in "${patches[@]}"; do
    "$exporter" "$p" "${p%.json}.kwzg" --plugin "$plugin"
    scripts+=("$(realpath --relative-to="$work" "${p%.json}.kwzg")")
done
(cd "$work" && "$testhost" run "$plugin" out "${scripts[@]}")
for s in "${scripts[@]}"; do
    name=$(basename "$s" .kwzg)
    # A WAV file is more than its 44 header bytes; a tap record holds at least one value.
    if [ -z "$(find "$work/out/$name" \( -name '*.wav' -size +44c \) -o \( -name '*.taprec' -size +0c \))" ]; then
        echo "$name: no output with samples and no tapped value" >&2
        exit 1
    fi
done
echo "${#scripts[@]} graph scripts ran; $(grep -c . "$work/parts.txt") parts"
