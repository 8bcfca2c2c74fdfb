#!/usr/bin/env bash
# Checks the include rule of the source tree (docs/architecture.md): the program's folders
# never include the simulated PC, and each room of the simulated PC includes only its own
# folder and the rooms below it. Prints every offending line; exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each room may include besides itself, lowest room first. win/ is the system layer
# every room implements; payload/ and package/ hold the constants the drive shares with the
# program's build.
declare -A allowed=(
  [os]="win"
  [core]="win sim/os"
  [ui]="win sim/os sim/core"
  [bus]="win payload sim/os sim/core"
  [drive]="win payload package sim/os sim/core sim/bus"
  [devices]="win sim/os sim/core sim/bus sim/drive"
  [kernel]="win payload sim/os sim/core sim/bus sim/drive sim/devices"
  [setup]="win payload package sim/os sim/core sim/ui sim/bus sim/drive sim/devices sim/kernel"
)
# Narrow headers a neighbouring room may include, as "room:path" (none needed yet).
narrow=()

status=0
fail() {
  echo "$1: includes \"$2\" ($3)"
  status=1
}

# The program sees the win layer and the form library only.
for dir in package device flash forms payload vcl win winreal; do
  while IFS=: read -r file _ line; do
    target=$(sed -n 's/.*#include *"\([^"]*\)".*/\1/p' <<<"$line")
    [[ $target == sim/* ]] && fail "$file" "$target" "the program never sees the simulated PC"
  done < <(grep -rn '#include *"' "src/$dir" || true)
done

for dir in src/sim/*/; do
  room=$(basename "$dir")
  if [[ -z ${allowed[$room]+x} ]]; then
    echo "src/sim/$room: a room without an entry in $0"
    status=1
    continue
  fi
  while IFS=: read -r file _ line; do
    target=$(sed -n 's/.*#include *"\([^"]*\)".*/\1/p' <<<"$line")
    [[ $target == sim/$room/* ]] && continue
    ok=0
    for prefix in ${allowed[$room]}; do
      [[ $target == "$prefix"/* ]] && ok=1
    done
    for entry in "${narrow[@]}"; do
      [[ $entry == "$room:$target" ]] && ok=1
    done
    ((ok)) || fail "$file" "$target" "room $room may include: sim/$room ${allowed[$room]}"
  done < <(grep -rn '#include *"' "$dir" || true)
done

# The simulated flash parts take their facts from the simulator's own part tables, written
# from datasheets (sim/drive/spi_parts.h, sim/drive/parallel_parts.h), never from the
# program's chip tables: a wrong row there must meet a part that is what its datasheet says.
for table in payload/flash_chip_table.h payload/mtk_chip_table.h; do
  while IFS=: read -r file _ _; do
    fail "$file" "$table" "the simulator keeps its own part tables"
  done < <(grep -rn "#include *\"$table\"" src/sim || true)
done

# Nothing but an optional umbrella header at the top of src/sim.
for file in src/sim/*; do
  [[ -d $file || $file == src/sim/README.md || $file == src/sim/sim.h ]] && continue
  echo "$file: source at the top of src/sim; it belongs in a room"
  status=1
done

# The drive unit (src/sim/drive/drive_unit.cmake) builds without the simulated PC: its files
# include only each other, payload/ and three small headers of sim/core.
unit_files=$(sed -n 's/^ *\(.*\.cpp.*\))\{0,1\}$/\1/p' src/sim/drive/drive_unit.cmake | tr -d ')' | tr ' ' '\n' |
  grep '\.cpp$' | sed 's|^|src/sim/|')
unit_headers=$(for f in $unit_files; do [ -f "${f%.cpp}.h" ] && echo "${f#src/}" | sed 's|\.cpp$|.h|'; done)
for file in $unit_files $(for h in $unit_headers; do echo "src/$h"; done); do
  while IFS=: read -r _ line; do
    target=$(sed -n 's/.*#include *"\([^"]*\)".*/\1/p' <<<"$line")
    [[ $target == payload/* || $target == sim/core/time.h || $target == sim/core/config_error.h ||
      $target == sim/core/json_text.h || $target == sim/drive/description_reader.h ]] && continue
    grep -qx "$target" <<<"$unit_headers" && continue
    fail "$file" "$target" "the drive unit includes only its own files, payload/ and sim/core's time.h, config_error.h, json_text.h"
  done < <(grep -n '#include *"' "$file" || true)
done

exit $status
