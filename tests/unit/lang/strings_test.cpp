// Pooled strings and the runtime's number texts.
#include "runtime/lang/language.h"
#include "runtime/lang/blocks.h"
#include "runtime/lang/numbers.h"
#include "runtime/lang/strings.h"
#include "tests/unit/published.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each test opens the language support and closes it afterwards, so block and live-string counts
// start from zero.
class StringPool : public testing::Test {
protected:
    void SetUp() override {
        languageOpen();
    }
    void TearDown() override {
        languageClose();
    }
};

TEST_F(StringPool, GrowsByBlocksOf512AndCountsLiveStrings) {
    std::vector<RtString *> live;
    // 512 strings fill exactly one block, so the 513th opens a second one; each release then
    // lowers the live count by one, from 513 down to 500.
    for (int i = 0; i < 512; ++i)
        live.push_back(newString("x"));
    EXPECT_EQ(blockCount(), 1u);
    live.push_back(newString("y"));
    EXPECT_EQ(blockCount(), 2u);
    EXPECT_EQ(liveStringCount(), 513);
    for (int i = 0; i < 13; ++i) {
        releaseString(live.back());
        live.pop_back();
        EXPECT_EQ(liveStringCount(), 512 - i);
    }
}

TEST_F(StringPool, ReleasedEntriesAreReusedFirstInFirstOut) {
    RtString *a = newString("a");
    RtString *b = newString("b");
    // The rest of the first block is still free, ahead of a and b once they are released.
    releaseString(a);
    releaseString(b);
    std::vector<RtString *> taken;
    // 510 entries of the first block were never used and are handed out first, at indexes 0 to
    // 509; a and b follow at 510 and 511 in release order, so 512 strings still need no second
    // block.
    for (int i = 0; i < 512; ++i)
        taken.push_back(newString());
    EXPECT_EQ(taken[510], a);
    EXPECT_EQ(taken[511], b);
    EXPECT_EQ(blockCount(), 1u);
}

TEST_F(StringPool, UsedListRunsOldestFirstAndCloseReclaimsEverything) {
    RtString *first = newString("first");
    RtString *second = newString(std::string(1000, 'z'));
    std::vector<RtString *> seen;
    // Live strings are visited oldest first, whatever their length.
    forEachLiveString([&](RtString *s) { seen.push_back(s); });
    EXPECT_EQ(seen, (std::vector<RtString *>{first, second}));
    // Closing reclaims every string and block; opening again gives TearDown's close an open to
    // match.
    languageClose();
    EXPECT_EQ(liveStringCount(), 0);
    EXPECT_EQ(blockCount(), 0u);
    languageOpen();
}

// Constants and copies, short (copied inline) and long, with every byte value (and a zero byte in
// the copies): the whole text, one live string each, none after the release.
TEST_F(StringPool, ConstantsAndCopiesKeepTheirWholeText) {
    auto constant = cmd<RtString *(const char *)>("_kvStrConst");
    auto release = cmd<void(RtString *)>("_kvStrRelease");
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 40u, 1000u}) {
        SCOPED_TRACE(n);
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += static_cast<char>(1 + (i * 37) % 255);
        std::string withZero = text;
        // Only the copy, made from a string_view with its full length, carries the zero byte in
        // the middle.
        if (n > 1)
            withZero[n / 2] = '\0';
        RtString *c = constant(text.c_str());
        RtString *copy = newString(std::string_view(withZero));
        EXPECT_EQ(c->text, text);
        EXPECT_EQ(copy->text, withZero);
        EXPECT_EQ(liveStringCount(), 2);
        release(c);
        releaseString(copy);
        EXPECT_EQ(liveStringCount(), 0);
    }
}

TEST(NumberText, Integers) {
    const std::pair<int32_t, const char *> cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (auto [value, text] : cases)
        EXPECT_EQ(intText(value), text);
}

TEST(NumberText, FloatsKeepSixTruncatedDecimals) {
    // Digits past the sixth decimal are cut, not rounded, so 2/3 gives 0.666666; -0.0 loses its
    // sign but -1e-7 keeps it, and infinities still get six decimals.
    const std::pair<float, const char *> cases[] = {
        {1.5f, "1.500000"},         {-2.25f, "-2.250000"},   {0.1f, "0.100000"},
        {0.0f, "0.000000"},         {-0.0f, "0.000000"},     {-0.5f, "-0.500000"},
        {3.14159f, "3.141590"},     {1.0f / 3.0f, "0.333333"}, {2.0f / 3.0f, "0.666666"},
        {123456.789f, "123456.789062"}, {16777216.0f, "16777216.000000"}, {3e9f, "3000000000.000000"},
        {-1e-7f, "-0.000000"},      {INFINITY, "inf.000000"}, {-INFINITY, "-inf.000000"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(floatText(value), text) << value;
}

TEST(NumberText, LeadingIntegers) {
    // Spaces are skipped, the sign must touch the digits ("- 3" is 0), and values past the int
    // range are held at its ends.
    const std::pair<const char *, int32_t> cases[] = {
        {" -12abc", -12}, {"abc", 0},        {"", 0},          {"+5", 5},
        {"\t\n 42", 42},  {"- 3", 0},        {"007", 7},       {"2147483647", 2147483647},
        {"2147483648", 2147483647}, {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
        {"12.9", 12},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(textToInt(text), value) << '"' << text << '"';
    // A zero byte ends the number, so "5", zero, "7" reads as 5.
    EXPECT_EQ(textToInt(std::string("5\0" "7", 3)), 5);
}

TEST(NumberText, LeadingFloats) {
    // An exponent with no digits is ignored, words and hex read as 0, and out-of-range exponents
    // give infinity or 0.
    const std::pair<const char *, float> cases[] = {
        {"1.5", 1.5f},   {" -.5x", -0.5f}, {"1e3", 1000.0f}, {"2.5E-1", 0.25f}, {"1e", 1.0f},
        {"1e+", 1.0f},   {".", 0.0f},      {"-", 0.0f},      {"abc", 0.0f},     {"inf", 0.0f},
        {"0x10", 0.0f},  {"7.", 7.0f},     {"1e99", INFINITY}, {"1e-99", 0.0f},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(textToFloat(text), value) << '"' << text << '"';
}

} // namespace
