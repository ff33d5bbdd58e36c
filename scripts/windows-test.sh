#!/usr/bin/env bash
# Runs the Windows DLL under Wine and checks that it produces, bit for bit, what the Linux build
# produces: scripts/windows-test.sh [LINUX_BUILD [WINDOWS_BUILD]] (build folders, by default build
# and build-windows; KWZ_JOBS sets the parallel build jobs). Cross-builds kwzpack.dll with the
# test host kwztesthost.exe (mingw-w64; the host links the host engine alone: no libsndfile, no
# JSON), builds the Linux plug-in, test host and graph exporter, and then with both builds
#  - creates and runs every registered part of both kinds and compares what each produced;
#  - runs every example patch and every README patch, each written by the Linux host core as a
#    graph script that holds its input samples, and compares every output and tap file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/patches.sh
linux=${1:-build}
windows=${2:-build-windows}
jobs=${KWZ_JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    wine=$(command -v wine || true)
fi
if [ -z "$wine" ]; then
    echo "Wine is missing (Debian package wine64)" >&2
    exit 1
fi

cmake -S . -B "$linux" -G Ninja -DKWZ_WERROR=ON >/dev/null
cmake --build "$linux" -j "$jobs" --target kwzpack kwztesthost kwzgraphexport
cmake -S . -B "$windows" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKWZ_PLUGIN_ONLY=ON -DKWZ_TEST_HOST=ON -DCMAKE_BUILD_TYPE=Release -DKWZ_WERROR=ON >/dev/null
cmake --build "$windows" -j "$jobs" --target kwzpack kwztesthost

work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    # The prefix's wine server leaves on its own once its last program has ended.
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The Windows programs are given paths relative to the scratch folder, their working folder.
cp "$windows/bin/kwzpack.dll" "$windows/bin/kwztesthost.exe" "$work/"
linuxHost=$(realpath "$linux/bin/kwztesthost")
linuxPlugin=$(realpath "$linux/bin/kwzpack.so")
exporter=$(realpath "$linux/bin/kwzgraphexport")
runWindows() { (cd "$work" && "$wine" kwztesthost.exe "$@" | tr -d '\r'); }

echo "== Windows test host under $("$wine" --version 2>/dev/null)"
# A fresh prefix for this run; making it talks, and none of that is ours.
"$wine" wineboot --init >/dev/null 2>&1 || true
echo "processor: $(runWindows cpu | tr '\n' ' ')"

echo "== every registered part"
"$linuxHost" parts "$linuxPlugin" >"$work/parts-linux.txt"
runWindows parts kwzpack.dll >"$work/parts-windows.txt"
if ! diff "$work/parts-linux.txt" "$work/parts-windows.txt" >&2; then
    echo "the parts above produced different results in the Windows build" >&2
    exit 1
fi
echo "$(grep -c . "$work/parts-linux.txt") parts agree" \
    "($(grep -c 'differs between two instances' "$work/parts-linux.txt" || true) of them vary" \
    "between instances in both builds and are not compared)"

echo "== example and README patches"
collect_patches "$root" "$work/patches"
# Each script lies beside its patch, where the test hosts find the files the patch names.
scripts=()
for p in "${patches[@]}"; do
    script=$(realpath --relative-to="$work" "${p%.json}.kwzg")
    "$exporter" "$p" "$work/$script" --plugin "$linuxPlugin"
    scripts+=("$script")
done
(cd "$work" && "$linuxHost" run "$linuxPlugin" linux "${scripts[@]}")
runWindows run kwzpack.dll windows "${scripts[@]}" >/dev/null

same_bytes() { cmp -s "$1" "$2"; }
if ! compare_folders "$work/linux" "$work/windows" same_bytes; then
    echo "(Linux build first, Windows build second)" >&2
    exit 1
fi
echo "${#scripts[@]} patches: all $(wc -l <<<"$compared_files") outputs and taps identical"
