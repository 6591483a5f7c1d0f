#!/usr/bin/env bash
# Every binary of the project is i386. Most x86-64 kernels start i386 programs themselves, but
# some have their 32-bit support switched off (ia32_emulation=0, some virtual machines and
# sandboxes): there the same binaries run under QEMU's user-mode emulator, registered with the
# kernel's binfmt_misc so that `./korva-game`, ctest and every child process just work.
#
#   scripts/i386.sh setup          make i386 programs start (register the emulator if the kernel
#                                  cannot run them); prints one line saying how they run
#   scripts/i386.sh mode           prints how i386 programs run now: native or emulated
#   scripts/i386.sh emulated CMD…  run CMD with every i386 program under the emulator, then put
#                                  the machine back as it was (needs root)
set -euo pipefail

BINFMT=/proc/sys/fs/binfmt_misc
ENTRY=$BINFMT/qemu-i386
QEMU=/usr/bin/qemu-i386-static
# An i386 ELF header (32-bit, little-endian, executable or shared object, machine 3) and the bits
# of it that must match.
MAGIC='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

probe_dir=${TMPDIR:-/tmp}/korva-i386-probe
probe_runs() {
  if [ ! -x "$probe_dir/probe" ]; then
    mkdir -p "$probe_dir"
    echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
    gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
  fi
  "$probe_dir/probe" 2>/dev/null
}

emulation_on() {
  [ -r "$ENTRY" ] && [ "$(head -n 1 "$ENTRY")" = enabled ]
}

register() {
  if [ ! -e "$BINFMT/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT"
  fi
  if [ -e "$ENTRY" ]; then
    echo 1 | $SUDO tee "$ENTRY" >/dev/null
  else
    # F: the kernel opens the emulator now, so it also works inside other mount namespaces.
    printf '%s' ":qemu-i386:M::$MAGIC:$MASK:$QEMU:F" | $SUDO tee "$BINFMT/register" >/dev/null
  fi
}

unregister() {
  if [ -e "$ENTRY" ]; then echo -1 | $SUDO tee "$ENTRY" >/dev/null; fi
}

case "${1:-}" in
setup)
  if probe_runs; then
    if emulation_on; then
      echo "i386: programs run emulated (qemu-i386-static through binfmt_misc)"
    else
      echo "i386: programs run natively"
    fi
    exit 0
  fi
  if ! register || ! probe_runs; then
    echo "i386: this kernel cannot start i386 programs; as root run: scripts/i386.sh setup" >&2
    exit 1
  fi
  echo "i386: programs run emulated (this kernel cannot start them; qemu-i386-static registered with binfmt_misc)"
  ;;
mode)
  if emulation_on; then echo emulated; elif probe_runs; then echo native; else echo none; exit 1; fi
  ;;
emulated)
  shift
  if emulation_on; then
    exec "$@"
  fi
  if ! register; then
    echo "i386: the emulator cannot be registered on this machine; the emulated run is skipped" >&2
    exit 0
  fi
  trap unregister EXIT
  trap 'exit 130' INT TERM
  "$@"
  ;;
*)
  sed -n '2,12p' "$0" >&2
  exit 2
  ;;
esac
