#!/usr/bin/env bash
# Installs the build under a temporary prefix, moves the installation elsewhere and runs an
# example from there: kwzhost must find its plug-in and catalogue relative to itself, nothing in
# the source or build tree. tests/host/cli/install_test.sh BUILD_DIR WORKDIR.
set -euo pipefail
build=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
root=$work/moved
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for f in bin/kwzhost lib/kwzpack/kwzpack.so share/kwzpack/catalogue/framing/analysis_resynthesis.json \
    include/kwzpack/gmpi/abi.h share/man/man1/kwzhost.1 share/kwzpack/examples/pitch_shift.json; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done

# What it loads lies inside the moved installation.
version=$("$root/bin/kwzhost" --version)
grep -qxF "plug-in: $root/lib/kwzpack/kwzpack.so" <<<"$version" || fail "plug-in: $version"
grep -qxF "catalogue: $root/share/kwzpack/catalogue" <<<"$version" || fail "catalogue: $version"

# An installed example runs and writes its output.
cd "$work"
"$root/bin/kwzhost" run "$root/share/kwzpack/examples/pitch_shift.json" --output out=shifted.wav \
    --length 0.5s -q || fail "the installed example did not run"
[ -s shifted.wav ] || fail "the installed example wrote nothing"
"$root/bin/kwzhost" describe KWZ_PitchShift | grep -q shiftMode || fail "describe"

# The interface header stands alone.
echo '#include <kwzpack/gmpi/abi.h>' | c++ -std=c++20 -fsyntax-only -x c++ -I "$root/include" - ||
    fail "abi.h does not compile on its own"
# The manual page is a manual page.
head -n 1 "$root/share/man/man1/kwzhost.1" | grep -q '^\.TH KWZHOST 1' || fail "kwzhost.1"

if ((failures > 0)); then
    exit 1
fi
echo "installed, moved and ran"
