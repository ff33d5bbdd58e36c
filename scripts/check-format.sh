#!/usr/bin/env bash
# Checks that every tracked C++ source is formatted as .clang-format says; lists the files that
# are not and exits non-zero. Fix them with clang-format -i.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' '*.hpp' '*.cc')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"
