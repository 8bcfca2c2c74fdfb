#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers)
# and runs one of them, or all in turn, for SECONDS each on its corpus.
# Usage: scripts/fuzz.sh TARGET|all SECONDS      (targets: ls fuzz/*.cpp)
# The seeds and regression inputs in fuzz/corpus/TARGET are read, new inputs go to
# build/fuzz/corpus/TARGET, findings to build/fuzz/findings/TARGET. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 2
fi
targets=()
for source in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
scripts/setup.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

run() {
  local target=$1 seconds=$2
  local work=build/fuzz/corpus/$target findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"
  local dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  echo "== $target, $seconds s"
  build/fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$work" "fuzz/corpus/$target"
}

if [ "$1" = all ]; then
  for target in "${targets[@]}"; do
    run "$target" "$2"
  done
else
  run "$1" "$2"
fi
