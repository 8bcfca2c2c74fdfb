#!/usr/bin/env bash
# Sets up, builds and runs the program on the default simulated PC (the demo drive at D:).
# Without arguments an operator script accepts everything the program asks, so it updates
# the demo drive; the terminal shows a readable account of the run (ostrel-sim
# --transcript) and the whole event log goes to a file whose path is printed. Set-up and
# build output goes to build/run-setup.log; when a step fails its tail is shown. Any
# arguments are ostrel-sim's own (see docs/ostrel-sim.md) and replace the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."

setup_log=build/run-setup.log
mkdir -p build
: >"$setup_log"

# Runs one set-up step with its output in the set-up log; on failure shows the log's tail.
quietly() {
  echo "+ $*" >>"$setup_log"
  if ! "$@" >>"$setup_log" 2>&1; then
    echo "run.sh: '$*' failed; the last lines of $setup_log:" >&2
    tail -n 40 "$setup_log" >&2
    exit 1
  fi
}

echo "Setting up and building (output in $setup_log) ..."
quietly scripts/setup.sh
quietly cmake --preset release
quietly cmake --build --preset release -j "$(nproc)" --target ostrel-sim

sim=build/release/tools/ostrel-sim/ostrel-sim
if [ $# -gt 0 ]; then
  exec "$sim" "$@"
fi

event_log=build/run-events.jsonl
echo "Running the updater on the demo PC; the event log goes to $event_log"
echo
status=0
"$sim" --operator examples/operators/accept_everything.json --log "$event_log" --transcript - || status=$?
echo
echo "The whole event log (JSON lines): $event_log"
exit "$status"
