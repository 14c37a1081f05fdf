#!/usr/bin/env bash
# Runs what the program can do so far against the build in $1.
set -euo pipefail
build=${1:-build}
"$build/bin/bootshell" --version
"$build/bin/bootshell" --help
