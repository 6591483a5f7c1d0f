#!/usr/bin/env bash
# Copies the shared libraries a game executable needs into a folder beside it, so that the game
# folder runs where these i386 libraries are not installed:
#
#   bundle-libs.sh GAME LIBDIR
#
# Taken: every library GAME needs, directly or through another (read from the ELF files), and
# those that SDL opens by name at run time for the display and the sound (X11 and its extensions,
# ALSA, PulseAudio), with everything they need in turn. Left to the system: the C library and its
# loader, which every i386 Linux system has and which must match its kernel interface. Each copied
# library looks for its own dependencies beside itself ($ORIGIN); the executable looks in lib/.
set -euo pipefail

game=$1
libdir=$2
SEARCH=(/lib/i386-linux-gnu /usr/lib/i386-linux-gnu /usr/lib/i386-linux-gnu/pulseaudio /lib /usr/lib)
OPENED_BY_NAME=(libX11.so.6 libX11-xcb.so.1 libXext.so.6 libXcursor.so.1 libXfixes.so.3 libXi.so.6
  libXrandr.so.2 libXss.so.1 libxkbcommon.so.0 libasound.so.2 libpulse.so.0)
SYSTEM='^(libc\.so|libm\.so|libdl\.so|libpthread\.so|librt\.so|libresolv\.so|libutil\.so|libanl\.so|ld-linux\.so|libBrokenLocale\.so|libmvec\.so)'

needed() {
  objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'
}

find_library() {
  for dir in "${SEARCH[@]}"; do
    if [ -e "$dir/$1" ]; then
      echo "$dir/$1"
      return
    fi
  done
}

mkdir -p "$libdir"
declare -A seen=()
queue=($(needed "$game") "${OPENED_BY_NAME[@]}")
while [ ${#queue[@]} -gt 0 ]; do
  name=${queue[0]}
  queue=("${queue[@]:1}")
  [[ -n ${seen[$name]:-} || $name =~ $SYSTEM ]] && continue
  seen[$name]=1
  path=$(find_library "$name")
  if [ -z "$path" ]; then
    echo "bundle-libs: $name not found; the game will need it from the system" >&2
    continue
  fi
  cp -L "$path" "$libdir/$name"
  chmod u+w "$libdir/$name"
  patchelf --set-rpath '$ORIGIN' "$libdir/$name"
  queue+=($(needed "$path"))
done
echo "bundle-libs: ${#seen[@]} libraries in $libdir ($(du -sh "$libdir" | cut -f1))"
