#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and the command-line host (scripts/test.sh builds the
# tests and benchmarks into the same tree), and runs the host on the example patch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
KWZ_BUILD_TARGETS=kwzhost bash scripts/build.sh build
mkdir -p out
build/bin/kwzhost run examples/analysis_resynthesis.json --output out=out/analysis_resynthesis.wav
