#!/usr/bin/env bash
# Builds in release and prints the whole-update benchmark's table: CPU time, peak memory
# and virtual duration of a complete update (the demo drive; 16 drives in automatic mode),
# each next to its baseline, then a whole 2 MiB port-I/O update and a whole 1 MiB
# parallel-flash update through the kernel-driver engine.
# Usage: scripts/bench.sh [--runs N]   (default 5 runs a case)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target ostrel_update_bench >/dev/null
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
exec build/release/bench/ostrel_update_bench "$@"
