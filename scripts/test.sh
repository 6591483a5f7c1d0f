#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test. Where the kernel runs i386
# programs itself, the suite runs twice: natively, then once more under the emulator that
# machines without 32-bit support use. A test that skips fails the run unless the machine's
# kernel or hardware is the reason (scripts/skips.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build
cmake --build build -j2
mode=$(scripts/i386.sh mode)
echo "== tests, i386 programs $mode"
(cd build && ctest -j2 --output-on-failure)
scripts/skips.sh build/Testing/Temporary/LastTest.log
if [ "$mode" = native ]; then
  echo "== tests, i386 programs emulated"
  scripts/i386.sh emulated bash -c 'cd build && ctest -j2 --output-on-failure'
  scripts/skips.sh build/Testing/Temporary/LastTest.log
fi
