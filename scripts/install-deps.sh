#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the clang build, the format check, the
# Windows cross build and its run under Wine, and the fuzz targets (clang's libFuzzer) need, if
# missing. fonts-liberation gives drawn views their "Arial".
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format pkg-config libsndfile1-dev libcairo2-dev
          nlohmann-json3-dev fonts-liberation libgtest-dev libbenchmark-dev g++-mingw-w64-x86-64
          binutils-mingw-w64-x86-64 libfftw3-dev libkissfft-dev librubberband-dev
          libzita-convolver-dev wine wine64 libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
