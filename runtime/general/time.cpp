// Time and timers. Everything runs on the program's thread: a wait is a loop of short sleeps with
// the message pump called between them, so the window stays responsive while the program waits.
#include "runtime/general/time.h"

#include "platform/time/clock.h"
#include "runtime/core/symbols.h"

#include <algorithm>
#include <cstdio>

namespace timers {

namespace {

constinit TimeServices services{pf::milliseconds, pf::highResolutionCounter, pf::sleepMilliseconds, poll};

// The longest sleep between two calls of poll.
constexpr int32_t MAX_SLEEP = 20;

// Sleeps until the millisecond clock reaches `target`, calling poll before every sleep and once at
// the end. Clock differences are signed 32-bit values, so the wait is right across the clock's wrap.
void waitUntil(uint32_t target) {
    for (;;) {
        int32_t remaining = static_cast<int32_t>(target - services.milliseconds());
        if (remaining <= 0)
            break;
        services.poll();
        services.sleepMilliseconds(std::min(remaining, MAX_SLEEP));
    }
    services.poll();
}

const char *const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

TimeServices useTimeServices(const TimeServices &replacement) {
    TimeServices previous = services;
    services = replacement;
    return previous;
}

int32_t milliSecs() {
    return static_cast<int32_t>(services.milliseconds());
}

int32_t cpuTimer() {
    uint64_t count;
    return services.highResolutionCounter(count) ? static_cast<int32_t>(static_cast<uint32_t>(count)) : 0;
}

void delay(int32_t millisecs) {
    waitUntil(services.milliseconds() + static_cast<uint32_t>(millisecs));
}

// The period is 1000 / hertz ms. A rate of 0 or less would divide by zero and one above 1000 Hz
// would give a period of 0, which WaitTimer divides by: the rate is held to 1..1000 Hz instead.
int32_t createTimer(int32_t hertz) {
    int32_t rate = std::clamp<int32_t>(hertz, 1, 1000);
    auto *t = new FrameTimer(1000 / rate, services.milliseconds());
    return handleOf(t);
}

// The reference advances by whole periods, never to "now": a caller that falls behind gets the
// ticks it missed in one return, and a steady loop keeps the timer's average rate.
int32_t waitTimer(int32_t timer) {
    FrameTimer *t = resources().check<FrameTimer>(timer);
    int32_t ticks = static_cast<int32_t>(services.milliseconds() - t->lastTick) / t->period;
    if (ticks == 0) {
        waitUntil(t->lastTick + static_cast<uint32_t>(t->period));
        ticks = 1;
    }
    t->lastTick += static_cast<uint32_t>(ticks) * static_cast<uint32_t>(t->period);
    return ticks;
}

void freeTimer(int32_t timer) {
    delete resources().check<FrameTimer>(timer);
}

std::string dateText(const pf::LocalTime &t) {
    char buf[256];
    const char *month = t.month >= 1 && t.month <= 12 ? MONTHS[t.month - 1] : "???";
    snprintf(buf, sizeof buf, "%02d %s %d", t.day, month, t.year);
    return buf;
}

std::string timeText(const pf::LocalTime &t) {
    char buf[256];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

RtString *currentDate() {
    return newString(dateText(pf::localTime()));
}

RtString *currentTime() {
    return newString(timeText(pf::localTime()));
}

} // namespace timers

namespace {

void registerCommands() {
    using namespace timers;
    KV_REGISTER("%MilliSecs", milliSecs);
    KV_REGISTER("%CpuTimer", cpuTimer);
    KV_REGISTER("Delay%millisecs", delay);
    KV_REGISTER("%CreateTimer%hertz", createTimer);
    KV_REGISTER("%WaitTimer%timer", waitTimer);
    KV_REGISTER("FreeTimer%timer", freeTimer);
    KV_REGISTER("$CurrentDate", currentDate);
    KV_REGISTER("$CurrentTime", currentTime);
}

} // namespace

extern const Module timeModule = {.name = "time and timers", .registerCommands = registerCommands};
