#!/usr/bin/env bash
# Builds the project twice more, as CI does after make test: Release with GCC (-O3
# reports warnings -O2 does not) and Debug with clang, warnings as errors in both. The
# clang build compiles the tests one file at a time (BS_BATCH_BUILD=OFF), so that each
# file is still seen to compile on its own, with only the headers it includes.
set -euo pipefail
build=${1:-build}
jobs=${2:-$(nproc)}
cmake -S . -B "$build-release" -DCMAKE_BUILD_TYPE=Release -DBS_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build-release" -j "$jobs"
CC=clang CXX=clang++ cmake -S . -B "$build-clang" -DCMAKE_BUILD_TYPE=Debug -DBS_WARNINGS_AS_ERRORS=ON \
  -DBS_BATCH_BUILD=OFF >/dev/null
cmake --build "$build-clang" -j "$jobs"
echo "ci-builds: Release (GCC) and Debug (clang) built"
