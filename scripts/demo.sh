#!/usr/bin/env bash
# Installs what is missing, builds, and runs the command-line host on the example patch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
mkdir -p out
build/bin/kwzhost run examples/analysis_resynthesis.json --output out=out/analysis_resynthesis.wav
