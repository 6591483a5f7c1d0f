// The processor: the x87 control word, which programs run under, and whether it is a
// translating emulator's.
#pragma once

#include <cpuid.h>

#include <cstdint>
#include <cstring>

namespace pf {

// All exceptions masked, 24-bit precision, round to nearest.
constexpr uint16_t FPU_PROGRAM = 0x007F;
// All exceptions masked, 53-bit precision, round to nearest.
constexpr uint16_t FPU_DOUBLE = 0x027F;

inline uint16_t fpuControl() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

inline void setFpuControl(uint16_t cw) {
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

// For its lifetime the FPU runs at double precision, as the C and C++ libraries' number
// conversions and maths functions expect; the caller's control word (a program's single
// precision) comes back at the end.
class DoublePrecision {
public:
    DoublePrecision() : saved(fpuControl()) {
        setFpuControl(FPU_DOUBLE);
    }
    ~DoublePrecision() {
        setFpuControl(saved);
    }
    DoublePrecision(const DoublePrecision &) = delete;
    DoublePrecision &operator=(const DoublePrecision &) = delete;

private:
    uint16_t saved;
};

// Whether this code runs under a user-mode emulator (QEMU, which names its processors in the
// CPUID brand string), as i386 programs do on kernels without 32-bit support. Some work is done
// differently there: the emulator's costs are not a processor's.
inline bool runsUnderEmulator() {
    unsigned words[12] = {};
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004)
        return false;
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &words[4 * i], &words[4 * i + 1], &words[4 * i + 2], &words[4 * i + 3]);
    char brand[49] = {};
    std::memcpy(brand, words, 48);
    return std::strstr(brand, "QEMU") != nullptr;
}

} // namespace pf
