#!/usr/bin/env bash
# Cross-builds kwzpack.dll with mingw-w64 and checks that it exports MP_GetFactory alone and
# needs only Windows system libraries, then runs its code paths under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
bash scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKWZ_PLUGIN_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Release -DKWZ_WERROR=ON
dll="$dir/bin/kwzpack.dll"
exports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 |
    grep -E '^[[:space:]]*\[' | awk '{print $NF}')
if [ "$exports" != "MP_GetFactory" ]; then
    echo "kwzpack.dll exports: ${exports:-nothing}; expected MP_GetFactory only" >&2
    exit 1
fi
imports=$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/{print tolower($3)}' | sort -u)
for lib in $imports; do
    case "$lib" in
        kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-*|ucrtbase.dll) ;;
        *) echo "kwzpack.dll needs $lib, which is not a Windows system library" >&2; exit 1 ;;
    esac
done
echo "kwzpack.dll: exports MP_GetFactory only; imports: $(echo $imports | tr '\n' ' ')"

# The code paths chosen at load (the AVX2 transforms among them), run where the plug-in runs.
if command -v wine >/dev/null; then
    WINEDEBUG=-all wine "$dir/bin/paths_check.exe"
else
    echo "wine is missing: the Windows code paths were built but not run" >&2
fi
