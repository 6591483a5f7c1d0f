// The thunk every published function is entered through.
#include "runtime/core/symbols.h"
#include "tests/programs/call_skewed.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Reports how the stack was aligned when it was called: with the 16-byte alignment g++ code
// expects at a call, the frame pointer (return address and saved frame pointer pushed) is 8 mod 16.
// Reached through a pointer the compiler cannot see through, like any library the runtime calls.
__attribute__((noinline, optimize("no-omit-frame-pointer"))) int probe() {
    return static_cast<int>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16);
}
int (*volatile opaqueProbe)() = probe;

int frameAlignment(int) {
    return opaqueProbe();
}

TEST(Thunk, RealignsTheStackForAnyIncomingAlignment) {
    void *thunk = reinterpret_cast<void *>(&Thunk<frameAlignment>::enter);
    for (int skew : {0, 4, 8, 12})
        EXPECT_EQ(call_skewed(thunk, 7, skew), 8) << skew;
}

int throwsOutsideAProgram(int) {
    throw RtEx{"no program"};
}

TEST(Thunk, PassesExceptionsOnWhenNoProgramRuns) {
    EXPECT_THROW(Thunk<throwsOutsideAProgram>::enter(1), RtEx);
}

} // namespace
