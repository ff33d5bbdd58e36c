#!/usr/bin/env bash
# Checks that the layers include only downward: spectral/ includes nothing of ours, its
# arithmetic/ nothing of its other subjects, and its transforms/ nothing of them but arithmetic/;
# sdk/ nothing of the host or the modules; modules/ and registry/ nothing of the host; the host no
# module code; within modules/, the kits (common/, display_common/) no module file of a family.
# Lists every offending include and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
ours='sdk|modules|registry|host|tests|bench'
failed=0

# check FOLDER PATTERN WHY: no tracked source under FOLDER includes a "path" matching PATTERN.
check() {
    local folder=$1 pattern=$2 why=$3 found
    found=$(git ls-files -- "$folder" | grep -E '\.(cpp|h|hpp|cc)$' |
        xargs -r grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(\.\./)*($pattern)/" || true)
    if [ -n "$found" ]; then
        echo "$why:" >&2
        echo "$found" >&2
        failed=1
    fi
}

check spectral/ "$ours" "spectral/ includes nothing of ours"
check spectral/arithmetic/ 'spectral/(transforms|framing|peaks|curves|convolution)' \
    "spectral/arithmetic/ includes no other subject of spectral/"
check spectral/transforms/ 'spectral/(framing|peaks|curves|convolution)' \
    "spectral/transforms/ includes only spectral/arithmetic/"
check sdk/ 'host|modules|registry|tests|bench' "sdk/ includes no host, module or registry code"
check modules/ 'host|registry|tests|bench' "modules/ include no host code"
families='modules/(framing|frames|effects|display)'
check modules/common/ "$families|modules/display_common" "the module kit includes no family's code"
check modules/display_common/ "$families" "the display kit includes no module file"
check registry/ 'host|tests|bench' "registry/ includes no host code"
check host/ 'modules|registry|tests|bench' "host/ includes no module code"
if ((failed)); then
    exit 1
fi
echo "layers: every include points downward"
