#!/usr/bin/env bash
# Sets up a fresh machine, builds the runtime and runs the example program in a window under the
# development host (`korva run`). Without a display it runs on a virtual one (Xvfb) and leaves a
# screenshot in build/example.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target korva korvaruntime korva-game examples
if [ -n "${DISPLAY:-}" ]; then
  exec build/bin/korva run build/programs/shapes.kvi
fi
echo "No display: running the example on a virtual display for a few seconds."
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  build/bin/korva run build/programs/shapes.kvi & pid=$!
  xdotool search --sync --onlyvisible --name "Korva Basic shapes" getwindowname
  sleep 2
  xwd -root | xwdtopnm 2>/dev/null | pnmtopng > build/example.png
  kill $pid; wait $pid 2>/dev/null || true'
echo "Screenshot: build/example.png"
