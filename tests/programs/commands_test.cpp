// String, maths, random-number and time commands called from compiled code: results, the runtime
// errors they raise, and timers that the program leaves open.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <clocale>
#include <ctime>
#include <sstream>
#include <vector>

namespace {

const char *ENDED_BOX = "Program End: Program has ended\n";

int bitsOf(float f) {
    return std::bit_cast<int32_t>(f);
}

TEST(Commands, StringCommands) {
    ProgramRun r = korvaRun(programImage("str_commands"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 2},  {9, 5},
                            {10, 4}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0},
                            {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, -1}, {24, 200}, {25, 0}, {26, 1}, {27, 0},
                            {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 3000}}));
    // Every argument was consumed and every result released.
    EXPECT_EQ(r.err, std::string("Active strings:0\nActive objects:0\nUnreleased Objects:0\n") + ENDED_BOX);
}

// The nearest double, then the nearest single, whatever the program's FPU precision; the
// expected patterns were worked out with an independent double-to-single rounding.
TEST(Commands, TextToFloatGivesTheNearestSingle) {
    const std::pair<const char *, uint32_t> cases[] = {
        {"1.458328e+28", 0x6e3c7c07u},
        {"3.423764782166072e+35", 0x7a83e0edu},
        {"1.168581083158e-38", 0x007f3f49u},
        // largest normal, overflow to infinity just past its half step
        {"3.4028234663852886e38", 0x7f7fffffu},
        {"3.4028235e38", 0x7f7fffffu},
        {"3.4028236e38", 0x7f800000u},
        {"-1e39", 0xff800000u},
        // smallest normal, largest and smallest denormals, underflow to zero
        {"1.1754943508222875e-38", 0x00800000u},
        {"1.1754942e-38", 0x007fffffu},
        {"1.401298464324817e-45", 0x00000001u},
        {"2e-45", 0x00000001u},
        {"7e-46", 0x00000000u},
        // halfway between two singles: to the even one
        {"1.000000059604644775390625", 0x3f800000u},
        {"1.000000178813934326171875", 0x3f800002u},
        {"16777217", 0x4b800000u},
        {"16777219", 0x4b800002u},
        // long mantissas
        {"0.1000000000000000055511151231257827021181583404541015625", 0x3dcccccdu},
        {"3.14159265358979323846264338327950288419716939937510582097494459", 0x40490fdbu},
        {"123456789012345678901234567890", 0x6fc77488u},
        {"-2.6e24", 0xe809a492u},
        {"9.999999e24", 0x69045951u},
        {"0.333333333333333333333333333333", 0x3eaaaaabu},
    };
    std::string dir = scratchDir("tofloat");
    std::string texts;
    std::vector<std::pair<int, int>> expected;
    for (auto [text, bits] : cases) {
        texts += std::string(text) + "\r\n";
        expected.push_back({static_cast<int>(expected.size()) + 1, static_cast<int32_t>(bits)});
    }
    writeFile(dir + "/texts", texts);
    ProgramRun r = korvaRun(programImage("str_tofloat"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts(expected));
}

struct Failure {
    const char *program;
    const char *message;
};

class CommandErrors : public testing::TestWithParam<Failure> {};

TEST_P(CommandErrors, EndTheProgramWithTheirMessage) {
    ProgramRun r = korvaRun(programImage(GetParam().program));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({{1, 1}}));
    EXPECT_EQ(r.err, std::string(GetParam().message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandErrors,
                         testing::Values(Failure{"str_err_left", "parameter must be positive"},
                                         Failure{"str_err_right", "parameter must be positive"},
                                         Failure{"str_err_mid", "parameter must be greater than 0"},
                                         Failure{"str_err_instr", "parameter must be greater than 0"},
                                         Failure{"time_err_zero", "Invalid timer"},
                                         Failure{"time_err_freed", "Invalid timer"}),
                         [](const testing::TestParamInfo<Failure> &info) { return std::string(info.param.program); });

TEST(Commands, MathsAndRandomNumbersInSinglePrecision) {
    ProgramRun r = korvaRun(programImage("math_commands"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({
                         // Rnd(0, 1) from the default seed: states 224942860, 539475828, 650989866.
                         {1, bitsOf(0x1.6c316cp-2f)},
                         {2, bitsOf(0x1.7ee97ep-1f)},
                         {3, bitsOf(0x1.44a944p-2f)},
                         {4, bitsOf(20.0f)},
                         {5, bitsOf(-3.5f)},
                         {6, bitsOf(5.0f)},
                         {7, bitsOf(0x1.6c316cp-2f)},
                         {10, bitsOf(1.0f)},
                         {11, bitsOf(-1.0f)},
                         {12, bitsOf(0x1.00000ep-1f)},
                         {13, bitsOf(-22877332.0f)},
                         {14, bitsOf(90.0f)},
                         {15, bitsOf(180.0f)},
                         {16, bitsOf(0x1.2fdae4p+6f)},
                         {17, bitsOf(90.0f)},
                         {18, bitsOf(180.0f)},
                         {19, bitsOf(0x1.6a09e6p+0f)},
                         {20, bitsOf(-2.0f)},
                         {21, bitsOf(-1.0f)},
                         {22, bitsOf(0x1.5bf0a8p+1f)},
                         {23, bitsOf(-INFINITY)},
                         {24, bitsOf(3.0f)},
                         {25, 1},
                     }));
}

// Milliseconds since the system started (the monotonic clock), low 32 bits, as this process sees it.
uint32_t systemMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The value reported under each id, in the order reported.
std::vector<std::pair<int, int>> reports(const std::string &trace) {
    std::istringstream in(trace);
    std::string word;
    int a, b;
    std::vector<std::pair<int, int>> out;
    while (in >> word >> a >> b)
        out.emplace_back(a, b);
    return out;
}

// MilliSecs is the system's millisecond clock: both readings the program reports lie between this
// process's readings of it before and after the run (the clock may wrap in between: differences
// are taken modulo 2^32), and they are at least the 51 ms of delays apart.
TEST(Commands, ClockAndDelayWaitAtLeastWhatIsAsked) {
    uint32_t before = systemMilliseconds();
    ProgramRun r = korvaRun(programImage("time_clock"));
    uint32_t after = systemMilliseconds();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::pair<int, int>> got = reports(r.out);
    ASSERT_EQ(stmts(got), r.out);
    ASSERT_EQ(got.size(), 5u) << r.out;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(got[i].first, i + 1) << r.out;
    EXPECT_EQ(got[1].second, 1) << "Delay 50 advanced MilliSecs by less than 50";
    EXPECT_EQ(got[2].second, 1) << "CpuTimer did not move over Delay 50";
    EXPECT_EQ(got[3].second, 1) << "Delay 1 advanced MilliSecs by less than 1";
    auto first = static_cast<uint32_t>(got[0].second), last = static_cast<uint32_t>(got[4].second);
    uint32_t window = after - before;
    EXPECT_LE(first - before, window) << "MilliSecs " << first << " outside " << before << ".." << after;
    EXPECT_LE(last - before, window) << "MilliSecs " << last << " outside " << before << ".." << after;
    EXPECT_GE(static_cast<int32_t>(last - first), 51);
}

TEST(Commands, FrameTimersCountTicks) {
    ProgramRun r = korvaRun(programImage("time_timers"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}));
    // The timer left open goes quietly with the window.
    EXPECT_EQ(r.err, ENDED_BOX);
}

// The bytes reported under one id, as text.
std::string spelled(const std::string &trace, int id) {
    std::istringstream in(trace);
    std::string word, text;
    int a, b;
    while (in >> word >> a >> b)
        if (a == id)
            text += static_cast<char>(b);
    return text;
}

std::string today(const char *format) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char buf[64];
    strftime(buf, sizeof buf, format, &local); // this process runs in the C locale
    return buf;
}

// The host runs with a German locale in its environment; the texts stay English.
TEST(Commands, CurrentDateAndTime) {
    // Without the locale the run falls back to C and shows nothing about it.
    locale_t german = newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
    ASSERT_NE(german, nullptr) << "no German locale: scripts/setup.sh generates de_DE.UTF-8";
    freelocale(german);
    std::string before = today("%d %b %Y");
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage("time_date")}, {},
                              {"LC_ALL=de_DE.UTF-8", "LC_TIME=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
    std::string after = today("%d %b %Y");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string date = spelled(r.out, 1), clock = spelled(r.out, 2);
    EXPECT_TRUE(date == before || date == after) << date << " (expected " << before << ")";
    ASSERT_EQ(clock.size(), 8u) << clock;
    for (int i : {0, 1, 3, 4, 6, 7})
        EXPECT_TRUE(clock[i] >= '0' && clock[i] <= '9') << clock;
    EXPECT_EQ(clock[2], ':');
    EXPECT_EQ(clock[5], ':');
    EXPECT_LT(clock.substr(0, 2), "24");
    EXPECT_LT(clock.substr(3, 2), "60");
}

} // namespace
