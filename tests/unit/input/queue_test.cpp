// The input event queue: 32 entries, 8-bit counters that wrap, presses dropped when full.
#include "runtime/input/queue.h"

#include <gtest/gtest.h>

namespace {

TEST(EventQueue, TheThirtyThirdPressIsDroppedUntilOneIsTaken) {
    EventQueue q;
    for (int i = 1; i <= 32; ++i)
        EXPECT_TRUE(q.add(static_cast<uint8_t>(i)));
    EXPECT_EQ(q.waiting(), 32);
    EXPECT_FALSE(q.add(33));
    EXPECT_EQ(q.waiting(), 32);
    EXPECT_EQ(q.take(), 1);
    EXPECT_TRUE(q.add(34));
    EXPECT_FALSE(q.add(35));
    for (int i = 2; i <= 32; ++i)
        EXPECT_EQ(q.take(), i);
    EXPECT_EQ(q.take(), 34);
    EXPECT_EQ(q.take(), -1);
    EXPECT_TRUE(q.empty());
}

struct WrapCase {
    uint8_t read, write;
    int waiting; // (write - read) mod 256
    int room;    // entries accepted before the queue refuses
};

class EventQueueWrap : public testing::TestWithParam<WrapCase> {};

// Counters positioned anywhere, including a write counter that wrapped past 255 while the read
// counter did not: the queue holds (write - read) mod 256 and accepts up to 32.
TEST_P(EventQueueWrap, AcceptsUpToThirtyTwoWaitingAcrossTheWrap) {
    const WrapCase &c = GetParam();
    EventQueue q;
    q.read = c.read;
    q.write = c.write;
    EXPECT_EQ(q.waiting(), c.waiting);
    int accepted = 0;
    while (q.add(static_cast<uint8_t>(accepted + 100)) && accepted < 40)
        ++accepted;
    EXPECT_EQ(accepted, c.room);
    EXPECT_EQ(q.waiting(), 32);
    // The entries added come out in order after the ones that were waiting.
    for (int i = 0; i < c.waiting; ++i)
        q.take();
    for (int i = 0; i < c.room; ++i)
        EXPECT_EQ(q.take(), i + 100);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.read, q.write);
}

INSTANTIATE_TEST_SUITE_P(Counters, EventQueueWrap,
                         testing::Values(WrapCase{0, 0, 0, 32}, WrapCase{240, 10, 26, 6}, WrapCase{250, 250, 0, 32},
                                         WrapCase{255, 0, 1, 31}, WrapCase{230, 6, 32, 0}, WrapCase{100, 120, 20, 12}));

TEST(EventQueue, WritesWrapFrom255ToZero) {
    EventQueue q;
    q.read = q.write = 254;
    q.add(7);
    q.add(8);
    q.add(9);
    EXPECT_EQ(q.write, 1);
    EXPECT_EQ(q.take(), 7); // slot 254 mod 32 = 30
    EXPECT_EQ(q.take(), 8); // slot 31
    EXPECT_EQ(q.take(), 9); // slot 0
    EXPECT_EQ(q.read, 1);
}

TEST(EventQueue, FlushSetsBothCountersToZero) {
    EventQueue q;
    q.read = 17;
    q.write = 40;
    q.flush();
    EXPECT_EQ(q.read, 0);
    EXPECT_EQ(q.write, 0);
    EXPECT_EQ(q.take(), -1);
}

TEST(DeviceTables, HitCountersWrapAndAreClearedWhenRead) {
    DeviceTables<256> t;
    for (int i = 0; i < 300; ++i)
        t.press(30);
    EXPECT_EQ(t.takeHits(30), 44);
    EXPECT_EQ(t.takeHits(30), 0);
    EXPECT_EQ(t.queue.waiting(), 32);
}

} // namespace
