#!/usr/bin/env bash
# Runs every command of the README's "Recipes" section (its ```sh blocks) in a scratch folder that
# holds a copy of the examples and build/bin/kwzhost pointing at KWZHOST:
# scripts/run-recipes.sh KWZHOST WORKDIR. Fails when a command fails or prints a warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kwzhost=$(realpath "$1")
work=$2

rm -rf "$work"
mkdir -p "$work/build/bin"
work=$(realpath "$work")
cp -r "$root/examples" "$work/examples"
ln -s "$kwzhost" "$work/build/bin/kwzhost"

# The command lines of the ```sh blocks between "## Recipes" and the next heading.
mapfile -t commands < <(awk '
    /^## / { recipes = ($0 == "## Recipes") }
    recipes && /^```sh[[:space:]]*$/ { inside = 1; next }
    inside && /^```/ { inside = 0; next }
    inside && !/^[[:space:]]*(#|$)/ { print }' "$root/README.md")
if ((${#commands[@]} == 0)); then
    echo "README.md shows no recipe (no \`\`\`sh block under ## Recipes)" >&2
    exit 1
fi

failed=0
for c in "${commands[@]}"; do
    if ! (cd "$work" && bash -c "set -o pipefail; $c" 2>"$work/stderr.txt" >"$work/stdout.txt"); then
        echo "FAILED: $c" >&2
        sed 's/^/  /' "$work/stderr.txt" >&2
        failed=1
    elif grep -q "warning:" "$work/stderr.txt"; then
        echo "WARNED: $c" >&2
        sed 's/^/  /' "$work/stderr.txt" >&2
        failed=1
    else
        echo "ran: $c"
    fi
done
exit $failed
