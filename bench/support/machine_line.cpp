// Every benchmark's first line says whether the i386 code runs on the processor or under a
// user-mode emulator: figures taken emulated say nothing about native speed and are never
// compared with native ones.
#include "bench/support/machine.h"

#include <cpuid.h>

#include <cstdio>
#include <cstring>

// QEMU's emulated processors name themselves in the CPUID brand string.
bool runsEmulated() {
    unsigned words[12] = {};
    unsigned top = __get_cpuid_max(0x80000000, nullptr);
    if (top < 0x80000004)
        return false;
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &words[4 * i], &words[4 * i + 1], &words[4 * i + 2], &words[4 * i + 3]);
    char brand[49] = {};
    std::memcpy(brand, words, 48);
    return std::strstr(brand, "QEMU") != nullptr;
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
