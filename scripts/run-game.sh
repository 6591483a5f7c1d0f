#!/usr/bin/env bash
# Sets up a fresh machine, builds the runtime and Boxworks, the game the standalone executable
# carries, and runs it from its folder (build/boxworks) in a window. Without a display it runs on a
# virtual one (Xvfb): it opens the first level from the title screen and leaves screenshots of both
# in build/boxworks-title.png and build/boxworks-level.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j2 --target boxworks
cd build/boxworks
if [ -n "${DISPLAY:-}" ]; then
  exec ./boxworks --windowed
fi
echo "No display: running the game on a virtual display."
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "../$1.png"; }
  ./boxworks & pid=$!
  window=$(xdotool search --sync --name "^Boxworks$" | head -1)
  xdotool windowfocus --sync "$window"
  shot boxworks-title
  xdotool key Return
  xdotool search --sync --name "^Boxworks - Level 1 - 0 moves$" > /dev/null
  xdotool key Right
  xdotool search --sync --name "^Boxworks - Level 1 - 1 move$" > /dev/null
  shot boxworks-level
  xdotool key Escape
  xdotool search --sync --name "^Boxworks$" > /dev/null
  xdotool key Escape
  wait $pid'
echo "Screenshots: build/boxworks-title.png, build/boxworks-level.png"
