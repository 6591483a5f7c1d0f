#!/usr/bin/env bash
# Reads a ctest log (build/Testing/Temporary/LastTest.log) and names every test that skipped, with
# the reason it gave. A skip whose reason starts with "machine:" is one the kernel or the hardware
# decides (setup cannot install it away) and is allowed; any other skip means a dependency setup
# should have installed is missing, and fails the run.
set -euo pipefail
log=${1:-build/Testing/Temporary/LastTest.log}
awk '
  / Testing: / { name = $3; reason = ""; inOutput = 0; inReason = 0 }
  /^Output:$/ { inOutput = 1; next }
  /^<end of output>$/ { inOutput = 0; inReason = 0 }
  inOutput && /^\[  SKIPPED \]/ { inReason = 0 }
  inOutput && inReason && NF { reason = reason (reason == "" ? "" : " ") $0 }
  inOutput && /: Skipped$/ { inReason = 1 }
  /^Skip regular expression found in output/ {
    if (reason == "") reason = "(no reason given)"
    if (reason ~ /^machine:/) { print "skipped (allowed): " name ": " reason }
    else { print "SKIPPED, missing dependency: " name ": " reason; missing++ }
  }
  END {
    if (missing) { print missing " test(s) skipped for a missing dependency: run scripts/setup.sh"; exit 1 }
  }
' "$log"
