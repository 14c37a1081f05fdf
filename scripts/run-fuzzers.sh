#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time each, from its seed corpus in
# fuzz/corpus/<target>/ (read only: new inputs go to the build folder), and prints how
# many inputs each ran.  run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# FUZZ_SEED fixes libFuzzer's seed, so a run (CI's) explores the same inputs each time.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
shift 2 || true
cd "$(dirname "$0")/.."
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/*_fuzzer; do targets+=("$(basename "$f")"); done
fi
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  name=${target%_fuzzer}
  work="$build/corpus/$name"
  mkdir -p "$work"
  log="$build/artifacts/$name.log"
  seed=()
  [ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
  if ! "$build/fuzz/$target" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed; the input is in $build/artifacts/"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target ran $runs inputs in ${seconds}s, nothing found"
done
