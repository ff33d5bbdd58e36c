#!/usr/bin/env bash
# Builds and runs every test: scripts/test.sh [BUILD_DIR [cmake options...]]. Warnings are errors
# here, as in CI.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
bash scripts/build.sh "$dir" -DKWZ_WERROR=ON "$@"
bash scripts/check-test-names.sh "$dir"
# Only sanitizer builds read this: library caches that live until exit are not leaks of ours.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
