# Sourced by the scripts that run patches: collect_patches ROOT WORKDIR [FILE...] copies patches
# into WORKDIR (emptied first) and lists their paths there in the array "patches". A FILE
# (relative to the source tree ROOT) is a patch, or a Markdown file whose ```json blocks are
# patches; by default every example and the README. Fails when a Markdown file shows no patch.
collect_patches() {
    local root=$1 work=$2
    shift 2
    local files=("$@")
    if ((${#files[@]} == 0)); then
        files=(README.md)
        for f in "$root"/examples/*.json; do files+=("examples/$(basename "$f")"); done
    fi
    rm -rf "$work"
    mkdir -p "$work"
    work=$(realpath "$work")
    patches=()
    local f prefix count i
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
                return 1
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
}

# compare_folders A B SAME: the two folders must hold the same files, each pair the same by the
# command SAME (given both paths). Names what differs and returns 1; the files compared are left
# in "compared_files", one a line.
compare_folders() {
    local a=$1 b=$2 same=$3 listed f differ=0
    compared_files=$(cd "$a" && find . -type f | sort)
    listed=$(cd "$b" && find . -type f | sort)
    if [ "$compared_files" != "$listed" ]; then
        echo "the two runs wrote different files:" >&2
        diff <(echo "$compared_files") <(echo "$listed") >&2 || true
        return 1
    fi
    while read -r f; do
        if ! "$same" "$a/$f" "$b/$f"; then
            echo "differs: ${f#./}" >&2
            differ=$((differ + 1))
        fi
    done <<<"$compared_files"
    if ((differ > 0)); then
        echo "$differ of $(wc -l <<<"$compared_files") files differ" >&2
        return 1
    fi
}
