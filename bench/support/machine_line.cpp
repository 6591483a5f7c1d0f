// Every benchmark's first line says whether the i386 code runs on the processor or under a
// user-mode emulator: figures taken emulated say nothing about native speed and are never
// compared with native ones.
#include "bench/support/machine.h"

#include "platform/system/cpu.h"

#include <cstdio>

bool runsEmulated() {
    return pf::runsUnderEmulator();
}

namespace {

struct MachineLine {
    MachineLine() {
        std::printf(runsEmulated() ? "i386 code runs EMULATED (qemu): not comparable with native figures\n"
                                   : "i386 code runs natively\n");
        std::fflush(stdout);
    }
} machineLine;

} // namespace
