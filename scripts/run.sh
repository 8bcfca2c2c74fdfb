#!/usr/bin/env bash
# Sets up, builds and runs the program on the default simulated machine.
# Extra arguments go to ostrel-sim (see docs/ostrel-sim.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ostrel-sim
exec build/release/tools/ostrel-sim/ostrel-sim "$@"
