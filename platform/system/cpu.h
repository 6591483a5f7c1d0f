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

} // namespace pf
