// Clocks, sleeping and the local calendar time.
#pragma once

#include <cstdint>

namespace pf {

// Milliseconds since the system started, as a 32-bit value that wraps around (about every 49.7
// days). Take differences of two readings as signed 32-bit integers.
uint32_t milliseconds();

// The system's high-resolution counter (nanoseconds of the monotonic clock). False when the system
// offers none.
bool highResolutionCounter(uint64_t &value);

// Suspends the calling thread for `ms` milliseconds (nothing for 0 or less).
void sleepMilliseconds(int32_t ms);

// The current calendar time broken down in the local time zone.
struct LocalTime {
    int year;   // e.g. 2026
    int month;  // 1..12
    int day;    // 1..31
    int hour;   // 0..23
    int minute; // 0..59
    int second; // 0..60 (60 on a leap second)
};
LocalTime localTime();

} // namespace pf
