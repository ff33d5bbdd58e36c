#!/usr/bin/env bash
# Installs the build under a temporary prefix, moves the installation elsewhere and runs an
# example from there: kwzhost must find its plug-in and catalogue relative to itself, nothing in
# the source or build tree. tests/host/cli/install_test.sh BUILD_DIR WORKDIR.
set -euo pipefail
build=$(realpath "$1")
work=$2
[ -d "$work" ] && chmod -R u+w "$work"
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
# The installation is made read-only below; it stays removable whatever happens.
trap 'chmod -R u+w "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >"$work/install.txt"
mv "$work/prefix" "$work/moved"
root=$work/moved
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

for f in bin/kwzhost lib/kwzpack/kwzpack.so share/kwzpack/catalogue/framing/analysis_resynthesis.json \
    include/kwzpack/gmpi/abi.h share/man/man1/kwzhost.1 share/kwzpack/examples/pitch_shift.json \
    share/kwzpack/examples/room_response.wav share/kwzpack/examples/telephone_band.frame; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done

# The examples come with the files they read and nothing they write.
others=$(cd "$root/share/kwzpack/examples" && find . -type f ! -name '*.json' | sort | tr '\n' ' ')
[ "$others" = "./room_response.wav ./telephone_band.frame " ] ||
    fail "the examples are installed with other files: $others"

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

# Every installed example runs from another folder, by a user who cannot write the installation
# (root runs them as nobody), with its outputs, views and taps moved there by --output, --view and
# --tap: it finds what it reads, writes nothing under the prefix and gives no warning (--strict).
examples=$root/share/kwzpack/examples
runs=$work/runs
mkdir -p "$runs"
chmod 777 "$runs"
chmod -R a-w "$root"
before=$(find "$root" -printf '%p %s %T@\n' | sort)
as_user=()
if [ "$(id -u)" = 0 ] && [ -n "$(command -v setpriv)" ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
for patch in "$examples"/*.json; do
    name=$(basename "$patch" .json)
    moved=$(python3 - "$patch" "$runs/$name" <<'PY'
import json, sys
patch, to = json.load(open(sys.argv[1])), sys.argv[2]
for out in patch.get("outputs", {}):
    print(f"--output\n{out}={to}.{out}.wav")
for module in patch.get("views", {}):
    print(f"--view\n{module}={to}.{module}.png")
for pin in patch.get("taps", {}):
    print(f"--tap\n{pin}={to}.{pin}.jsonl")
PY
    )
    mapfile -t options <<<"$moved"
    if ! (cd "$runs" && "${as_user[@]}" "$root/bin/kwzhost" run "$patch" "${options[@]}" -q \
        --strict 2>"$runs/$name.err"); then
        fail "the installed $name did not run: $(cat "$runs/$name.err")"
    elif grep -q "is silent\|cannot" "$runs/$name.err"; then
        fail "the installed $name: $(cat "$runs/$name.err")"
    fi
done
[ "$(find "$root" -printf '%p %s %T@\n' | sort)" = "$before" ] ||
    fail "running the examples changed the installation"
[ -s "$runs/spectrogram.spectrogram.png" ] || fail "--view did not move the spectrogram's view"
[ -s "$runs/spectrum_analyser.analyser.gui.peakFrequency.jsonl" ] ||
    fail "--tap did not move the analyser's tap"
chmod -R u+w "$root"

# The interface header stands alone.
echo '#include <kwzpack/gmpi/abi.h>' | c++ -std=c++20 -fsyntax-only -x c++ -I "$root/include" - ||
    fail "abi.h does not compile on its own"
# The manual page is a manual page.
head -n 1 "$root/share/man/man1/kwzhost.1" | grep -q '^\.TH KWZHOST 1' || fail "kwzhost.1"

if ((failures > 0)); then
    exit 1
fi
echo "installed, moved and ran"
