#!/usr/bin/env bash
# Builds the Debian package of korva (build/korva_VERSION_i386.deb) and checks it: unpacked into a
# scratch folder, its korva compiles and runs a Korva Basic program.
#
#   scripts/package.sh [BUILD_DIR]
#
# It builds only what the package holds; after a full build, `cmake --build build --target package`
# makes the same package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target korva korvaruntime korva-game game-lib
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/korva_*_i386.deb | head -n1)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
mkdir "$scratch/source"
printf 'name$ = Input("Name? ")\nPrint "Hello, " + name$\nEnd\n' > "$scratch/source/hello.kb"
out=$(echo Ann | SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$scratch/root/usr/bin/korva" run --stdio "$scratch/source/hello.kb")
if [ "$out" != "Name? Hello, Ann" ]; then
  echo "package: the unpacked korva printed: $out" >&2
  exit 1
fi
# Its games find the libraries of their folder: the game's run path survives the installation.
"$scratch/root/usr/bin/korva" bundle -o "$scratch/hello/" "$scratch/source/hello.kb"
libraries=$(env -u LD_LIBRARY_PATH ldd "$scratch/hello/hello")
if [[ $libraries != *"libSDL2-2.0.so.0 => $scratch/hello/lib/"* ]]; then
  echo "package: a game bundled by the unpacked korva does not find the libraries of its folder" >&2
  exit 1
fi
echo "package: $deb (unpacked, its korva runs a program and bundles a game folder)"
