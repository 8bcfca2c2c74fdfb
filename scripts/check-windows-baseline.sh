#!/usr/bin/env bash
# Checks that the shipped 32-bit ostrel.exe needs no more than the README's "CPU and system
# baseline" states. Run by scripts/build-windows.sh after each 32-bit build.
# - Instructions: those of a P6-class processor (Pentium Pro and later: CMOVcc, FCOMI and
#   FUCOMI allowed), no MMX, SSE or later extension. MinGW's i686 compiler and its static
#   runtime libraries emit CMOVcc and FCOMI; no Pentium, Pentium MMX or K6 runs them.
# - Imports: exactly the functions in scripts/windows-imports.txt, which the README's
#   baseline was written against; a new import fails the check until it is looked at
#   (whether the systems the README names export it) and added to the list.
#   scripts/check-windows-baseline.sh [EXE]        default: build/windows-x86/ostrel.exe
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/windows-x86/ostrel.exe}
objdump=i686-w64-mingw32-objdump
status=0

# The code, without the exception tables the linker keeps inside .text (data, which the
# disassembler would read as instructions).
code=$($objdump -d --no-show-raw-insn "$exe" |
  awk '/^[0-9a-f]+ <.*>:$/ { data = ($0 ~ /<\.gcc_except_table>/) } !data')
# Registers of MMX, SSE and AVX, and instructions of processors after the P6 family: the
# random-number instructions (RDRAND, RDSEED) and the bit-manipulation sets BMI1 and BMI2
# among them. (TZCNT is not: GCC writes REP BSF where the operand is never zero, which older
# processors run as BSF, and the disassembler names TZCNT.)
later_pattern='%[xyz]mm[0-9]|%mm[0-7]|\s(rdtscp|popcnt|lzcnt|movbe|crc32[bwl]?|cmpxchg16b|prefetch[a-z0-9]*|[lsm]fence|clflush|rdrand|rdseed|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)\s'
# Each instruction as "function: instruction", and those of later processors among them.
annotated=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); next }
  /^ *[0-9a-f]+:/ { sub(/^[ \t]*[0-9a-f]+:[ \t]*/, ""); print name ":\t" $0 }' <<<"$code")
later=$(grep -E "$later_pattern" <<<"$annotated" || true)
# Functions of the static runtime that carry such instructions behind a CPUID test of their
# own and run them only on a processor that has them (the README's baseline names them).
# libstdc++'s std::random_device reads RDRAND or RDSEED only after CPUID reports them.
runtime_guarded='^(\.text\$)?_ZNSt12_GLOBAL__N_1[0-9]+__x86_(rdrand|rdseed|rdseed_rdrand)EPv:'
guarded=$(grep -E "$runtime_guarded" <<<"$later" || true)
unguarded=$(grep -vE "$runtime_guarded" <<<"$later" | grep . || true)
if [ -n "$guarded" ]; then
  echo "$exe: later instructions only behind the runtime's own CPUID tests:"
  cut -d: -f1 <<<"$guarded" | sort | uniq -c | sed 's/^/  /'
fi
if [ -n "$unguarded" ]; then
  echo "FAIL: $exe uses instructions beyond a P6-class processor without MMX or SSE, e.g.:"
  head -5 <<<"$unguarded"
  status=1
fi
p6=$(grep -cE '\s(cmov[a-z]+|fcomip?|fucomip?)\s' <<<"$code" || true)
echo "$exe: $p6 instructions of the P6 family (CMOVcc, FCOMI, FUCOMI), none later"

# Imported functions as DLL!function, one a line, sorted.
imports=$($objdump -p "$exe" |
  awk '/DLL Name:/ { dll = toupper($3); next } dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll "!" $3 }' |
  sort -u)
if ! difference=$(diff <(grep -v '^#' scripts/windows-imports.txt) - <<<"$imports"); then
  echo "FAIL: $exe imports differ from scripts/windows-imports.txt (> new in the executable, < gone):"
  echo "$difference" | grep '^[<>]'
  status=1
else
  echo "$exe: imports as listed in scripts/windows-imports.txt ($(wc -l <<<"$imports") functions)"
fi
exit $status
