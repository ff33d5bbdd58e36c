#!/usr/bin/env bash
# Fails when a test's name or listed parameter holds an object's raw bytes ("8-byte object <...>"),
# which change from build to build: give the parameter type a PrintTo or the suite a name
# generator. scripts/check-test-names.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
found=$(ctest --test-dir "$dir" -N | grep -E '[0-9]+-byte object <' || true)
if [ -n "$found" ]; then
    echo "test names that print an object's bytes:" >&2
    echo "$found" >&2
    exit 1
fi
echo "test names: none prints an object's bytes ($(ctest --test-dir "$dir" -N | grep -c 'Test *#') tests)"
