#!/usr/bin/env bash
# Sets up, builds and runs the program on the default simulated PC (the demo drive at D:).
# Without arguments an operator script accepts the start-up notice, looks at the drive list
# and closes the program, and the event log goes to standard output. Any arguments are
# ostrel-sim's own (see docs/ostrel-sim.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ostrel-sim
if [ $# -eq 0 ]; then
  set -- --operator examples/operators/look_and_close.json --log -
fi
exec build/release/tools/ostrel-sim/ostrel-sim "$@"
