// Time commands: the millisecond clock, the high-resolution counter, delays, frame timers and the
// local date and time as text.
#pragma once

#include "platform/time/clock.h"
#include "runtime/core/runtime.h"
#include "runtime/lang/strings.h"

#include <cstdint>
#include <string>

namespace timers {

// A frame-rate timer: ticks every `period` milliseconds, counted from `lastTick`.
class FrameTimer final : public RtResource {
public:
    static constexpr uint32_t TAG = 0x54494D52; // "TIMR"
    static constexpr const char *INVALID = "Invalid timer";
    int32_t period;                             // milliseconds per tick, at least 1
    uint32_t lastTick;                          // clock value of the most recent tick

    FrameTimer(int32_t period, uint32_t now) : RtResource(TAG), period(period), lastTick(now) {
    }
};

// What the time commands read and call: the millisecond clock, the high-resolution counter, the
// sleep and the message pump. The runtime uses the platform's clocks and sleep and its own poll;
// tests put a simulated clock in their place to drive time exactly.
struct TimeServices {
    uint32_t (*milliseconds)();
    bool (*highResolutionCounter)(uint64_t &value);
    void (*sleepMilliseconds)(int32_t ms);
    void (*poll)();
};

// Makes `services` the ones the time commands use from now on; returns the ones used until now.
TimeServices useTimeServices(const TimeServices &services);

int32_t milliSecs();
int32_t cpuTimer();
void delay(int32_t millisecs);
int32_t createTimer(int32_t hertz);
int32_t waitTimer(int32_t timer);
void freeTimer(int32_t timer);
RtString *currentDate();
RtString *currentTime();

// "05 Jan 2026" and "09:07:03": fixed English formats, whatever the process locale says.
std::string dateText(const pf::LocalTime &t);
std::string timeText(const pf::LocalTime &t);

} // namespace timers
