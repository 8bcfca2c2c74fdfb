#!/usr/bin/env bash
# Runs ostrel-sim over every example: each machine (the built-in demo PC and machines/*.json)
# with each operator (examples/operators/*.json) and each package (the embedded demo build
# and docs/examples/*.json made with ostrel-pack), normally and with "/S". Writes one event
# log per run into OUTDIR, named after the run, with the exit code as the last line.
# Two such folders made from two builds compare with `diff -r`: a change that must not alter
# behaviour (the simulator's internals, say) leaves them byte for byte the same.
# Usage: scripts/event-logs.sh OUTDIR [BUILD_DIR]   (default build: build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:?usage: scripts/event-logs.sh OUTDIR [BUILD_DIR]}"
build="${2:-build/debug}"
sim="$(realpath -m "$build/tools/ostrel-sim/ostrel-sim")"
pack="$(realpath -m "$build/tools/ostrel-pack/ostrel-pack")"
for tool in "$sim" "$pack"; do
  [ -x "$tool" ] || { echo "event-logs: $tool is not built" >&2; exit 2; }
done
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

packages=(embedded)
for description in docs/examples/*.json; do
  name="$(basename "$description" .json)"
  (cd "$(dirname "$description")" && "$pack" make "$(basename "$description")" -o "$work/$name.pkg") >/dev/null
  packages+=("$name")
done
machines=(builtin machines/*.json)
runs=0
for machine in "${machines[@]}"; do
  for operator in examples/operators/*.json; do
    for package in "${packages[@]}"; do
      for mode in normal silent; do
        args=(--operator "$operator")
        [ "$machine" != builtin ] && args+=(--machine "$machine")
        [ "$package" != embedded ] && args+=(--package "$work/$package.pkg")
        [ "$mode" = silent ] && args+=(-- /S)
        log="$out/$(basename "$machine" .json)--$(basename "$operator" .json)--$package--$mode.jsonl"
        code=0
        "$sim" "${args[@]}" --log "$log" >/dev/null 2>&1 || code=$?
        echo "exit $code" >>"$log"
        runs=$((runs + 1))
      done
    done
  done
done
echo "event-logs: $runs runs written to $out"
