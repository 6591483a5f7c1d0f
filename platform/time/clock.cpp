// 64-bit time_t, so that dates after January 2038 come out right in this 32-bit build.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include "clock.h"

#include <cerrno>
#include <ctime>

namespace pf {

uint32_t milliseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Unsigned arithmetic keeps the low 32 bits of the millisecond count: the clock wraps as a
    // 32-bit value would.
    return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

bool highResolutionCounter(uint64_t &value) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0 && clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    value = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

void sleepMilliseconds(int32_t ms) {
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal ends nanosleep early; sleep for what is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

LocalTime localTime() {
    time_t now = time(nullptr);
    tm fields{};
    localtime_r(&now, &fields);
    return LocalTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                     fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

} // namespace pf
