#!/usr/bin/env bash
# Runs patches with the command-line host in a scratch folder, so what they write stays out of the
# tree: scripts/run-patches.sh KWZHOST WORKDIR [FILE...]. A FILE (relative to the source tree) is a
# patch, or a Markdown file whose ```json blocks are patches; by default every example and the
# README. Fails when a patch does not parse or run, or a Markdown file shows no patch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kwzhost=$(realpath "$1")
work=$2
shift 2
files=("$@")
if ((${#files[@]} == 0)); then
    files=(README.md)
    for f in "$root"/examples/*.json; do files+=("examples/$(basename "$f")"); done
fi

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
patches=()
for f in "${files[@]}"; do
    case "$f" in
    *.md)
        # Each fenced json block becomes its own patch, numbered in the order shown.
        prefix="$work/$(basename "$f" .md)"
        count=$(awk -v prefix="$prefix" '
            /^```json[[:space:]]*$/ { n++; out = prefix "-" n ".json"; inside = 1; next }
            /^```/ && inside { inside = 0; close(out); next }
            inside { print > out }
            END { print n + 0 }' "$root/$f")
        if ((count == 0)); then
            echo "$f shows no patch (no \`\`\`json block)" >&2
            exit 1
        fi
        for ((i = 1; i <= count; i++)); do patches+=("$prefix-$i.json"); done
        ;;
    *)
        # The patch's folder comes along for the files it names.
        mkdir -p "$work/$(dirname "$f")"
        cp -rn "$root/$(dirname "$f")/." "$work/$(dirname "$f")/"
        patches+=("$work/$f")
        ;;
    esac
done

failed=0
for p in "${patches[@]}"; do
    if (cd "$work" && "$kwzhost" run "$p" -q); then
        echo "ran ${p#"$work"/}"
    else
        echo "FAILED ${p#"$work"/}" >&2
        failed=1
    fi
done
exit $failed
