#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a fixed number of inputs grown from its seed corpus (tests/fuzz/corpus/): a
# crash, a sanitizer report, a hang or running out of memory fails, and the input that did it is
# kept in BUILD_DIR/fuzz-findings. scripts/fuzz.sh [BUILD_DIR [SCALE]]; SCALE multiplies the
# number of inputs (1 by default, about a minute and a half in all). The inputs the fuzzers find
# on the way go to a scratch folder; the seeds in the tree are only read. KWZ_FUZZ_SEED sets the
# fuzzers' random seed (1 by default, so that a run can be repeated).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-fuzz}")
scale=${2:-1}
seed=${KWZ_FUZZ_SEED:-1}
# Inputs per target: each gets some tens of seconds on a small machine.
declare -A runs=([curve_text]=50000 [patch_file]=20000 [audio_file]=20000 [part_script]=8000)
targets=(curve_text patch_file audio_file part_script)

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DKWZ_FUZZ=ON -DKWZ_BENCHMARKS=OFF -DKWZ_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$dir/fuzz-findings"
mkdir -p "$findings"
failed=0
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    start=$SECONDS
    # From a scratch folder: parts that write files (the frame saver, the analyser's dump) get
    # names from the fuzzer's bytes, relative to the working directory.
    if (cd "$work" && "$dir/bin/fuzz_$t" -runs=$((runs[$t] * scale)) -seed="$seed" -timeout=20 \
        -rss_limit_mb=2048 -artifact_prefix="$findings/$t-" "$work/$t" "$OLDPWD/tests/fuzz/corpus/$t" \
        >"$work/$t.log" 2>&1); then
        echo "fuzz_$t: $((runs[$t] * scale)) inputs in $((SECONDS - start)) s, no finding"
    else
        tail -n 60 "$work/$t.log" >&2
        echo "fuzz_$t found a fault; its input is in $findings (replay: $dir/bin/fuzz_$t FILE)" >&2
        failed=1
    fi
done
exit $failed
