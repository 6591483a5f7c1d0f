#!/usr/bin/env bash
# Installs everything the project needs on a Debian machine (i386 libraries, compilers, fonts,
# Xvfb, the i386 user-mode emulator, the locales the tests use) and makes sure i386 programs
# start: where the kernel cannot run them, it registers the emulator (scripts/i386.sh). Safe to
# run again: it does nothing when all is present.
set -euo pipefail

PACKAGES=(
  cmake make pkg-config g++-multilib
  libsdl2-dev:i386 libsdl2-mixer-dev:i386 libsdl2-ttf-dev:i386 libfreeimage-dev:i386
  libfontconfig-dev:i386 libfreetype-dev:i386 libenet-dev:i386
  libgtest-dev:i386 libbenchmark-dev:i386 libimgui-dev:i386
  libxkbcommon-dev:i386 libxkbcommon-x11-dev:i386
  fonts-liberation fonts-dejavu-core
  timgm6mb-soundfont vorbis-tools
  libx11-dev:i386 xvfb xauth xdotool x11-apps x11-utils x11-xkb-utils netpbm
  binutils patchelf libglib2.0-bin locales
  qemu-user-static
  clang libclang-rt-14-dev
  libsdl2-dev:amd64 libfreeimage-dev:amd64 libbenchmark-dev:amd64
  nlohmann-json3-dev neovim
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  missing=("${PACKAGES[@]}")
else
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# Locales the tests run programs under (dates stay English in a German locale).
for l in de_DE.UTF-8; do
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || $SUDO localedef -i "${l%%.*}" -f "${l#*.}" "$l"
done

"$(dirname "$0")/i386.sh" setup
