#!/bin/sh
# Writes boxworks.desktop, the desktop entry that starts the game in a window, for this folder
# where it lies now: a desktop entry names its program by its full path, so run this again after
# moving the folder. With --install it also puts the entry in the desktop's menu
# (~/.local/share/applications).
set -eu
dir=$(cd "$(dirname "$0")" && pwd)
# Exec quotes its argument and escapes " ` $ \ in it; both keys are strings, whose \ is written \\.
program=$(printf '%s' "$dir/boxworks" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
folder=$(printf '%s' "$dir" | sed -e 's/\\/\\\\/g')
cat > "$dir/boxworks.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Boxworks
Comment=Push every crate onto a goal
Exec="$program" --windowed
Path=$folder
Terminal=false
Categories=Game;LogicGame;
ENTRY
if [ "${1:-}" = --install ]; then
  mkdir -p "$HOME/.local/share/applications"
  cp "$dir/boxworks.desktop" "$HOME/.local/share/applications/boxworks.desktop"
  echo "Boxworks is in the desktop's menu."
fi
