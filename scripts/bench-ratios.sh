#!/usr/bin/env bash
# Measures the performance ratios of the README's table with the benchmarks of one Release build
# and prints the table: scripts/bench-ratios.sh [BUILD_DIR]. Each ratio is taken in one run of one
# benchmark binary, ours beside the reference, repetitions interleaved at random so that a change
# in the machine's load falls on both; the median of the repetitions counts. The road through
# analysis and resynthesis has no reference and runs each size's repetitions in a row, long
# enough that building the parts and their first frames do not count. The binaries run on
# one core (KWZ_BENCH_CPU, default 2, via taskset where it exists); KWZ_BENCH_REPETITIONS sets the
# repetitions (default 5).
set -euo pipefail
build=${1:-build}
cpu=${KWZ_BENCH_CPU:-2}
repetitions=${KWZ_BENCH_REPETITIONS:-5}
pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c "$cpu")
fi

# run BENCHMARK FILTER [OPTION...]: the medians as "name cpu_time_ns counter=value..." lines.
run() {
    local binary=$1 filter=$2
    shift 2
    "${pin[@]}" "$build/bin/$binary" --benchmark_filter="$filter" \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true "$@" \
        2>/dev/null |
        awk '$1 ~ /_median$/ {
            sub(/_median$/, "", $1)
            scale = ($5 == "ms") ? 1e6 : ($5 == "us") ? 1e3 : 1
            line = $1 " " $4 * scale
            for (i = 7; i <= NF; i++) line = line " " $i
            print line
        }'
}

# value LINES NAME [COUNTER]: the CPU time in ns of NAME, or the value of one of its counters.
value() {
    awk -v name="$2" -v counter="${3:-}" '$1 == name {
        if (counter == "") { print $2; exit }
        for (i = 3; i <= NF; i++) {
            split($i, kv, "=")
            if (kv[1] != counter) continue
            # Google Benchmark prints large values with a unit prefix: 1.55k/s.
            v = kv[2]
            sub(/\/s$/, "", v)
            factor = 1
            if (v ~ /k$/) factor = 1e3
            else if (v ~ /M$/) factor = 1e6
            else if (v ~ /G$/) factor = 1e9
            sub(/[kMG]$/, "", v)
            printf "%.1f\n", v * factor
            exit
        }
    }' <<<"$1"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "| Measure | Goal | Measured |"
echo "|---|---|---|"

fft=$(run bench_fft_bench '^BM_(Real|FftwReal|KissReal)(Forward|Inverse)(Baseline)?/' \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2)
for n in 256 1024 2048 4096 8192 16384; do
    for dir in Forward Inverse; do
        ours=$(value "$fft" "BM_Real$dir/$n")
        fftw=$(value "$fft" "BM_FftwReal$dir/$n")
        kiss=$(value "$fft" "BM_KissReal$dir/$n")
        goal="-"
        if ((n >= 1024 && n <= 8192)); then goal="at most 1.25"; fi
        echo "| Real ${dir,,} FFT, n = $n: time / FFTW_MEASURE's | $goal | $(ratio "$ours" "$fftw") |"
        echo "| Real ${dir,,} FFT, n = $n: time / KissFFT's | below 1 | $(ratio "$ours" "$kiss") |"
        if ((n == 1024 || n == 4096)); then
            baseline=$(value "$fft" "BM_Real${dir}Baseline/$n")
            echo "| Real ${dir,,} FFT, n = $n, baseline path: time / FFTW_MEASURE's | - | $(ratio "$baseline" "$fftw") |"
        fi
    done
done

chain=$(run bench_chain_bench 'analysisToResynthesis' --benchmark_min_time=1)
for args in "1024 1 4 1500" "4096 1 4 1500" "16384 2 8 700"; do
    read -r n code overlap goal <<<"$args"
    x=$(value "$chain" "analysisToResynthesis/N:$n/overlapCode:$code" realtime_x)
    echo "| Analysis to resynthesis, N = $n, overlap $overlap: times real time | at least $goal | ${x%.*} |"
done

pitch=$(run bench_pitch_bench '^BM_(PitchShiftRoad|RubberBandR2)/' \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=1)
for signal in tonal noise_minus40dB noise_0dB; do
    goal=6
    if [ "$signal" = tonal ]; then goal=10; fi
    for semitones in 5 12; do
        ours=$(value "$pitch" "BM_PitchShiftRoad/$signal/semitones:$semitones" realtime_x)
        rubber=$(value "$pitch" "BM_RubberBandR2/$signal/semitones:$semitones" realtime_x)
        echo "| Pitch road, $signal, +$semitones semitones: throughput / Rubber Band R2's | at least $goal | $(ratio "$ours" "$rubber") |"
    done
done
