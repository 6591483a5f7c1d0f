// The x87 control word, which programs run under.
#pragma once

#include <cstdint>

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

} // namespace pf
