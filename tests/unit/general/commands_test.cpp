// String, maths, random-number and time commands called directly, as tables of cases. String
// commands consume their arguments: every case also checks that no string is left behind.
#include "runtime/general/maths.h"
#include "runtime/general/string_commands.h"
#include "runtime/general/time.h"

#include "platform/system/cpu.h"
#include "runtime/core/runtime.h"
#include "runtime/lang/strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

void openStrings();
void closeStrings();

namespace {

using namespace std::string_literals;

RtString *S(const std::string &text) {
    return newString(text);
}

// The text of a string result; the result is consumed like every other string.
std::string take(RtString *s) {
    return takeText(s);
}

// The message of the runtime error that `f` raises, or "no error".
std::string errorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const RtEx &e) {
        return e.message;
    }
    return "no error";
}

class StringCommands : public testing::Test {
protected:
    void SetUp() override { openStrings(); }
    void TearDown() override {
        EXPECT_EQ(liveStringCount(), 0) << "a command kept a string";
        closeStrings();
    }
};

// ---- slicing and padding ----

struct Slice {
    const char *name;
    std::function<RtString *(RtString *, int32_t)> command;
    std::string text;
    int32_t n;
    std::string expected;
};

TEST_F(StringCommands, SlicesAndPadsByBytes) {
    const std::string withZero("a\0b\xff", 4);
    const std::vector<Slice> cases = {
        {"Left", strutil::left, "abc", 0, ""},
        {"Left", strutil::left, "abc", 2, "ab"},
        {"Left", strutil::left, "abc", 3, "abc"},
        {"Left", strutil::left, "abc", 5, "abc"},
        {"Left", strutil::left, withZero, 3, std::string("a\0b", 3)},
        {"Right", strutil::right, "abc", 0, ""},
        {"Right", strutil::right, "abc", 2, "bc"},
        {"Right", strutil::right, "abc", 9, "abc"},
        {"Right", strutil::right, withZero, 3, std::string("\0b\xff", 3)},
        {"LSet", strutil::lset, "abc", 5, "abc  "},
        {"LSet", strutil::lset, "abcdef", 3, "abc"},
        {"LSet", strutil::lset, "abc", 3, "abc"},
        {"LSet", strutil::lset, "abc", 0, ""},
        {"LSet", strutil::lset, "", 2, "  "},
        {"RSet", strutil::rset, "abc", 5, "  abc"},
        {"RSet", strutil::rset, "abcdef", 3, "def"},
        {"RSet", strutil::rset, "abc", 3, "abc"},
        {"RSet", strutil::rset, "abc", 0, ""},
        {"RSet", strutil::rset, withZero, 5, " "s + withZero},
        {"String", strutil::repeat, "ab", 3, "ababab"},
        {"String", strutil::repeat, "ab", 1, "ab"},
        {"String", strutil::repeat, "ab", 0, ""},
        {"String", strutil::repeat, "ab", -1, ""},
        {"String", strutil::repeat, "", 5, ""},
        {"String", strutil::repeat, "xyz", 7, "xyzxyzxyzxyzxyzxyzxyz"},
    };
    for (const Slice &c : cases)
        EXPECT_EQ(take(c.command(S(c.text), c.n)), c.expected) << c.name << "(\"" << c.text << "\", " << c.n << ")";
}

TEST_F(StringCommands, MidCountsFromOneAndStopsAtTheEnd) {
    struct Case {
        std::string text;
        int32_t start, count;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"abcdef", 2, 3, "bcd"}, {"abcdef", 4, -1, "def"}, {"abcdef", 1, -5, "abcdef"},
        {"abcdef", 5, 10, "ef"}, {"abcdef", 6, 1, "f"},    {"abcdef", 3, 0, ""},
        {"abc", 4, -1, ""},      {"abc", 99, 2, ""},       {"", 1, -1, ""},
        {std::string("x\0y", 3), 2, 2, std::string("\0y", 2)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(strutil::mid(S(c.text), c.start, c.count)), c.expected)
            << "Mid(\"" << c.text << "\", " << c.start << ", " << c.count << ")";
}

TEST_F(StringCommands, InstrFindsFromAPosition) {
    struct Case {
        std::string text, find;
        int32_t from;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"abcabc", "bc", 1, 2}, {"abcabc", "bc", 3, 5}, {"abcabc", "bc", 6, 0},
        {"abcabc", "abc", 4, 4}, {"abcabc", "abcd", 1, 0}, {"abcabc", "x", 1, 0},
        {"abc", "", 1, 1},      {"abc", "", 4, 4},      {"abc", "", 5, 0},
        {"abc", "c", 4, 0},     {"abc", "c", 3, 3},     {"", "", 1, 1},
        {"", "a", 1, 0},        {std::string("a\0b\0c", 5), std::string("\0c", 2), 1, 4},
        {"aaa", "aa", 2, 2},    {"\xe1\xc1", "\xc1", 1, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strutil::instr(S(c.text), S(c.find), c.from), c.expected)
            << "Instr(\"" << c.text << "\", \"" << c.find << "\", " << c.from << ")";
}

TEST_F(StringCommands, CaseChangesOnlyAsciiLetters) {
    const std::string all = [] {
        std::string s;
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
        return s;
    }();
    std::string up = take(strutil::upper(S(all)));
    std::string low = take(strutil::lower(S(all)));
    for (int b = 0; b < 256; ++b) {
        auto u = static_cast<unsigned char>(up[b]), l = static_cast<unsigned char>(low[b]);
        EXPECT_EQ(u, b >= 'a' && b <= 'z' ? b - 32 : b) << "Upper of byte " << b;
        EXPECT_EQ(l, b >= 'A' && b <= 'Z' ? b + 32 : b) << "Lower of byte " << b;
    }
    EXPECT_EQ(take(strutil::upper(S("Hello, World 9"))), "HELLO, WORLD 9");
    EXPECT_EQ(take(strutil::lower(S("Hello, World 9"))), "hello, world 9");
}

TEST_F(StringCommands, TrimDropsSpacesAndControlBytesAtBothEnds) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"\t  a b\r\n", "a b"},
        {"   ", ""},
        {"", ""},
        {std::string("\0\x01\x1f \x7f", 5), ""},
        {"x", "x"},
        {" !~ ", "!~"},
        {std::string("\0a\0", 3), "a"},
        {" a\tb ", "a\tb"},
        // Bytes 128..255 are part of the text (accented letters, multi-byte characters).
        {" \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"},
        {"\xa0x\xff", "\xa0x\xff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(strutil::trim(S(c.text))), c.expected) << "Trim(\"" << c.text << "\")";
}

TEST_F(StringCommands, ConversionsBetweenNumbersAndText) {
    struct Case {
        int32_t value;
        std::string hex, bin;
    };
    const std::vector<Case> cases = {
        {0, "00000000", std::string(32, '0')},
        {5, "00000005", std::string(29, '0') + "101"},
        {255, "000000FF", std::string(24, '0') + std::string(8, '1')},
        {-1, "FFFFFFFF", std::string(32, '1')},
        {INT32_MIN, "80000000", "1" + std::string(31, '0')},
        {0x7FFFFFFF, "7FFFFFFF", "0" + std::string(31, '1')},
        {0x12AB34CD, "12AB34CD", "00010010101010110011010011001101"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(strutil::hex(c.value)), c.hex) << c.value;
        EXPECT_EQ(take(strutil::bin(c.value)), c.bin) << c.value;
    }

    const std::vector<std::pair<int32_t, std::string>> chr = {
        {65, "A"}, {321, "A"}, {0, std::string(1, '\0')}, {200, "\xc8"}, {-1, "\xff"}, {256, std::string(1, '\0')}};
    for (const auto &[code, text] : chr)
        EXPECT_EQ(take(strutil::chr(code)), text) << "Chr(" << code << ")";

    const std::vector<std::pair<std::string, int32_t>> asc = {
        {"", -1}, {"A", 65}, {"\xc8xyz", 200}, {std::string(1, '\0'), 0}, {"\xff", 255}};
    for (const auto &[text, code] : asc)
        EXPECT_EQ(strutil::asc(S(text)), code) << "Asc(\"" << text << "\")";

    EXPECT_EQ(strutil::len(S("")), 0);
    EXPECT_EQ(strutil::len(S(std::string("a\0b\0", 4))), 4);
}

TEST_F(StringCommands, NegativeSizesAndPositionsAreRuntimeErrors) {
    const std::string positive = "parameter must be positive";
    const std::string aboveZero = "parameter must be greater than 0";
    struct Case {
        const char *call;
        std::function<void()> f;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Left(abc, -1)", [] { strutil::left(S("abc"), -1); }, positive},
        {"Right(abc, -1)", [] { strutil::right(S("abc"), -1); }, positive},
        {"Right('', -5)", [] { strutil::right(S(""), -5); }, positive},
        {"LSet(abc, -1)", [] { strutil::lset(S("abc"), -1); }, positive},
        {"RSet(abc, -2)", [] { strutil::rset(S("abc"), -2); }, positive},
        {"Mid(abc, 0)", [] { strutil::mid(S("abc"), 0, -1); }, aboveZero},
        {"Mid(abc, -3, 2)", [] { strutil::mid(S("abc"), -3, 2); }, aboveZero},
        {"Instr(abc, b, 0)", [] { strutil::instr(S("abc"), S("b"), 0); }, aboveZero},
        {"Instr(abc, '', -1)", [] { strutil::instr(S("abc"), S(""), -1); }, aboveZero},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.f), c.message) << c.call;
    // A result too long for any string fails as an allocation does ("Out of memory" for programs).
    EXPECT_THROW(strutil::repeat(S("abcd"), INT32_MAX), std::bad_alloc);
    // The strings of a failed call are reclaimed when the language support closes.
    closeStrings();
    openStrings();
}

// ---- Replace ----

// Replace exactly as defined: replace the first occurrence, search again from the front, until
// none is left. Only for inputs on which that ends.
std::string replaceByDefinition(std::string text, const std::string &from, const std::string &to) {
    for (size_t p; (p = text.find(from)) != std::string::npos;)
        text.replace(p, from.size(), to);
    return text;
}

TEST_F(StringCommands, ReplaceSearchesAgainFromTheFrontUntilNoneIsLeft) {
    struct Case {
        std::string text, from, to, expected;
    };
    const std::vector<Case> cases = {
        {"xxyy", "xy", "", ""},                 // the second pass removes what the first one formed
        {"aaab", "ab", "b", "b"},
        {"abcabc", "b", "", "acac"},
        {"a\r\n\r\nb", "\r\n", "\n", "a\n\nb"},
        {"abcabc", "abc", "xy", "xyxy"},
        {"hello", "z", "", "hello"},
        {"", "a", "", ""},
        {std::string("a\0\0b", 4), std::string("\0", 1), "", "ab"},
        {"xxxyyy", "xy", "", ""},
        {"axyzbxyzc", "xyz", "-", "a-b-c"},
        {"aXYbXY", "XY", "ab", "aabbab"},       // not shorter: every original occurrence once
        {"one two", " ", "  ", "one  two"},
        {"cat", "cat", "dog", "dog"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(strutil::replace(S(c.text), S(c.from), S(c.to))), c.expected)
            << "Replace(\"" << c.text << "\", \"" << c.from << "\", \"" << c.to << "\")";
    }
}

TEST_F(StringCommands, ReplaceEndsWhereRepeatingWouldNot) {
    struct Case {
        std::string text, from, to, expected;
    };
    const std::vector<Case> cases = {
        {"abc", "", "x", "abc"},          // an empty `from` replaces nothing
        {"", "", "x", ""},
        {"aXa", "a", "aa", "aaXaa"},      // `to` contains `from`: each original occurrence once
        {"ab", "ab", "ab", "ab"},
        {"abab", "ab", "xaby", "xabyxaby"},
        {"aab", "ab", "bbaa", "abbaa"},   // grows forever when repeated, though `to` lacks `from`
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(strutil::replace(S(c.text), S(c.from), S(c.to))), c.expected)
            << "Replace(\"" << c.text << "\", \"" << c.from << "\", \"" << c.to << "\")";
    }
}

// Random texts over a small alphabet, so that occurrences overlap and re-form often.
TEST_F(StringCommands, ReplaceAgreesWithTheDefinitionWhereItEnds) {
    std::mt19937 rng(12345);
    auto word = [&](size_t maxLen, size_t minLen) {
        std::uniform_int_distribution<size_t> len(minLen, maxLen);
        std::uniform_int_distribution<int> letter(0, 2);
        std::string s(len(rng), ' ');
        for (char &c : s)
            c = static_cast<char>("ab\0"[letter(rng)]);
        return s;
    };
    int shrinking = 0, growingApart = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = word(40, 0), from = word(4, 1), to = word(5, 0);
        if (to.size() < from.size()) {
            ++shrinking; // repeating always ends: every replacement shortens the text
        } else {
            // A longer `to` is searched no more; the outcome is the same as repeating whenever no
            // replacement can form a new occurrence across its edges.
            bool overlaps = to.find(from) != std::string::npos;
            for (size_t k = 1; k < from.size() && !overlaps; ++k)
                overlaps = to.compare(0, k, from, from.size() - k, k) == 0 ||
                           to.compare(to.size() - k, k, from, 0, k) == 0;
            if (overlaps)
                continue;
            ++growingApart;
        }
        ASSERT_EQ(strutil::replaceText(text, from, to), replaceByDefinition(text, from, to))
            << "text " << testing::PrintToString(text) << " from " << testing::PrintToString(from) << " to "
            << testing::PrintToString(to);
    }
    EXPECT_GT(shrinking, 1000);
    EXPECT_GT(growingApart, 1000);
}

// ---- maths ----

uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

struct MathCase {
    const char *call;
    float result;
    float expected;
};

void expectSame(const std::vector<MathCase> &cases) {
    for (const MathCase &c : cases) {
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(c.result)) << c.call << " = " << c.result;
        else
            EXPECT_EQ(bits(c.result), bits(c.expected)) << c.call << " = " << c.result << ", expected " << c.expected;
    }
}

std::vector<MathCase> mathCases() {
    using namespace maths;
    const float inf = INFINITY, nan = NAN;
    return {
        {"Sin(90)", sinDegrees(90), 1.0f},
        {"Sin(0)", sinDegrees(0), 0.0f},
        {"Cos(0)", cosDegrees(0), 1.0f},
        {"Cos(180)", cosDegrees(180), -1.0f},
        // 180 * k rounds to the float nearest pi, whose sine is not 0.
        {"Sin(180)", sinDegrees(180), -0x1.777a5cp-24f},
        {"Cos(90)", cosDegrees(90), -0x1.777a5cp-25f},
        {"Tan(90)", tanDegrees(90), -22877332.0f},
        // -690 * k rounded to a single first: a sine visibly off 0.5, since the angle is converted
        // to radians in single precision.
        {"Sin(-690)", sinDegrees(-690), 0x1.00000ep-1f},
        {"ASin(1)", asinDegrees(1), 90.0f},
        {"ASin(0.5)", asinDegrees(0.5f), 30.0f},
        {"ACos(-1)", acosDegrees(-1), 180.0f},
        {"ACos(1)", acosDegrees(1), 0.0f},
        {"ATan(1)", atanDegrees(1), 45.0f},
        // With m as 57.29578f; the exact 180/pi would give one unit in the last place less.
        {"ATan(4)", atanDegrees(4), 0x1.2fdae4p+6f},
        {"ATan2(1, 0)", atan2Degrees(1, 0), 90.0f},
        {"ATan2(0, -1)", atan2Degrees(0, -1), 180.0f},
        {"ATan2(-1, 0)", atan2Degrees(-1, 0), -90.0f},
        {"ATan2(-1, -1)", atan2Degrees(-1, -1), -135.0f},
        {"ATan2(0, 1)", atan2Degrees(0, 1), 0.0f},
        {"Sqr(16)", sqr(16), 4.0f},
        {"Sqr(2)", sqr(2), 0x1.6a09e6p+0f},
        {"Sqr(-1)", sqr(-1), nan},
        {"ASin(2)", asinDegrees(2), nan},
        {"Floor(-1.5)", floorValue(-1.5f), -2.0f},
        {"Ceil(-1.5)", ceilValue(-1.5f), -1.0f},
        {"Floor(2)", floorValue(2), 2.0f},
        {"Ceil(2.25)", ceilValue(2.25f), 3.0f},
        {"Floor(-0.25)", floorValue(-0.25f), -1.0f},
        {"Exp(0)", expValue(0), 1.0f},
        {"Exp(1)", expValue(1), 0x1.5bf0a8p+1f},
        {"Log(1)", logValue(1), 0.0f},
        {"Log(0)", logValue(0), -inf},
        {"Log(-1)", logValue(-1), nan},
        {"Log10(1000)", log10Value(1000), 3.0f},
        {"Log10(0.01)", log10Value(0.01f), -2.0f},
    };
}

TEST(MathCommands, DegreesAndSinglePrecisionConstants) {
    EXPECT_EQ(bits(maths::DEG_TO_RAD), 0x3C8EFA35u);
    EXPECT_EQ(bits(maths::RAD_TO_DEG), 0x42652EE1u);
    expectSame(mathCases());
}

// Programs run the FPU at single precision: the results stay the same there (the maths library
// would lose accuracy at that setting), and the caller's control word comes back.
TEST(MathCommands, SameResultsUnderTheProgramsFpuSetting) {
    using namespace maths;
    float (*const unary[])(float) = {sinDegrees, cosDegrees, tanDegrees, asinDegrees, acosDegrees, atanDegrees,
                                     sqr, floorValue, ceilValue, expValue, logValue, log10Value};
    auto sweep = [&] {
        std::vector<float> out;
        for (int i = -2000; i <= 2000; ++i) {
            float x = static_cast<float>(i) * 0.0173f;  // -34.6 .. 34.6
            for (auto f : unary) {
                out.push_back(f(x));
                out.push_back(f(x / 34.6f));            // -1 .. 1 for the inverse functions
                out.push_back(f(x * 1000.0f));
            }
            out.push_back(atan2Degrees(x, 3.0f - x));
        }
        return out;
    };
    std::vector<float> atDefault = sweep();
    uint16_t before = pf::fpuControl();
    pf::setFpuControl(pf::FPU_PROGRAM);
    std::vector<MathCase> cases = mathCases();
    std::vector<float> atProgram = sweep();
    uint16_t after = pf::fpuControl();
    pf::setFpuControl(before);
    EXPECT_EQ(after, pf::FPU_PROGRAM);
    expectSame(cases);
    ASSERT_EQ(atDefault.size(), atProgram.size());
    int differing = 0;
    for (size_t i = 0; i < atDefault.size(); ++i)
        differing += bits(atDefault[i]) != bits(atProgram[i]) && !(std::isnan(atDefault[i]) && std::isnan(atProgram[i]));
    EXPECT_EQ(differing, 0);
}

// ---- random numbers ----

class RandomNumbers : public testing::Test {
protected:
    void SetUp() override { maths::resetRandomSeed(); }
};

// The expected states and results below were worked out apart from the runtime, in exact rational
// arithmetic: s' = 48271 * s mod (2^31 - 1) taken directly (not by Schrage's steps), k = s' mod 2^16,
// then span = to - from, span * k, that * c and from + that, each rounded to the nearest single
// (ties to even), with c = 65537 * 2^-32.
TEST_F(RandomNumbers, SequenceFromTheDefaultSeed) {
    struct Draw {
        int32_t state;
        uint32_t rnd01; // the bits of Rnd(0, 1) = k * c
    };
    const Draw draws[] = {
        {224942860, 0x3EB618B6u},  // k = 23308, 0.3556573
        {539475828, 0x3F3F74BFu},  // k = 49012, 0.7478752
        {650989866, 0x3EA254A2u},  // k = 20778, 0.3170519
        {1951098782, 0x3ECF3CCFu}, // k = 26526, 0.4047608
        {1446483090, 0x3F149295u}, // k = 38034, 0.5803617
        {2049422479, 0x3F348FB5u}, // k = 46223, 0.7053178
        {1690801107, 0x3F13D394u}, // k = 37843, 0.5774472
        {1544231762, 0x3DDA90DBu}, // k = 6994, 0.1067216
    };
    EXPECT_EQ(maths::randomState(), 4660);
    for (const Draw &d : draws) {
        float r = maths::rnd(0, 1);
        EXPECT_EQ(maths::randomState(), d.state);
        EXPECT_EQ(bits(r), d.rnd01) << r;
    }
}

// One draw per range after SeedRnd(12345). Where noted, rounding in another order gives other
// bits: k * c before the multiplication by the span, the span kept unrounded, or the whole sum
// worked out exactly (or in doubles) and rounded once.
TEST_F(RandomNumbers, EachStepRoundsToSinglePrecisionInOrder) {
    struct Draw {
        float from, to;
        int32_t state;
        uint32_t result;
    };
    const Draw draws[] = {
        {0.1f, 1000000.3f, 595905495, 0x4942665Du},   // k = 52183: 796261.8125
        {-1.0f, 1.0f, 1558181227, 0x3F6AD7EAu},       // k = 62827: 0.9173571 (not rounded once)
        {10.0f, 20.0f, 1498755989, 0x41403D40u},      // k = 13205: 12.014954
        {3.0f, -7.0f, 2021244883, 0xC08FC8B0u},       // k = 49107: -4.493248
        {0.0f, 100.0f, 887213142, 0x429FA3D0u},       // k = 52310: 79.819946 (not k * c first)
        {0.1f, 0.7f, 1546689008, 0x3EEBED85u},        // k = 39408: 0.4607965
        {0.001f, 12345.678f, 808633566, 0x46145880u}, // k = 50398: 9494.125
        {-1e7f, 3.3f, 888096514, 0xCADC86CCu},        // k = 18178: -7226214
        {0.3f, 1e8f, 1238265880, 0x4C270906u},        // k = 28696: 43787288
        {-2.5f, 0.0f, 1419946529, 0xBF56ABD6u},       // k = 43553: -0.8385595 (neither)
        {0.1f, 1000000.3f, 1003340060, 0x49382A94u},  // k = 49436: 754345.25 (not an unrounded span)
        {-1.0f, 1.0f, 29345469, 0x3F0D7B8Eu},         // k = 50877: 0.5526665 (not rounded once)
    };
    maths::seedRnd(12345);
    for (const Draw &d : draws) {
        float r = maths::rnd(d.from, d.to);
        EXPECT_EQ(maths::randomState(), d.state) << "Rnd(" << d.from << ", " << d.to << ")";
        EXPECT_EQ(bits(r), d.result) << "Rnd(" << d.from << ", " << d.to << ") = " << r;
    }
}

TEST_F(RandomNumbers, SeedsUseTheLow16Bits) {
    const std::pair<int32_t, int32_t> seeds[] = {{0, 1}, {65536, 1}, {70000, 4464}, {-1, 65535}, {4660, 4660}, {1, 1}};
    for (auto [seed, state] : seeds) {
        maths::seedRnd(seed);
        EXPECT_EQ(maths::randomState(), state) << "SeedRnd(" << seed << ")";
    }
    // Reseeding with 4660 repeats the default sequence.
    maths::seedRnd(4660);
    maths::rnd(0, 1);
    EXPECT_EQ(maths::randomState(), 224942860);
}

TEST_F(RandomNumbers, RangeEnds) {
    // 7569's first draw has k = 65535, the largest (state 365363199): Rnd gives `to` (exactly, for
    // these spans). 16499's second draw has k = 0 (state 2040922112): Rnd gives exactly `from`.
    const std::pair<float, float> ranges[] = {{0, 1}, {10, 20}, {3, -7}, {0, 100}, {-1, 1}};
    for (auto [from, to] : ranges) {
        maths::seedRnd(7569);
        EXPECT_EQ(maths::rnd(from, to), to) << from << ".." << to;
        EXPECT_EQ(maths::randomState(), 365363199);
        maths::seedRnd(16499);
        maths::rnd(0, 1);
        EXPECT_EQ(maths::rnd(from, to), from) << from << ".." << to;
        EXPECT_EQ(maths::randomState(), 2040922112);
    }
    maths::seedRnd(7569);
    EXPECT_EQ(maths::rnd(-2.5f, 0), 0.0f) << "Rnd(x), to = 0";
    maths::seedRnd(1);
    EXPECT_EQ(maths::rnd(5, 5), 5.0f);

    // Whatever the rounding, a result never leaves its range.
    maths::seedRnd(12345);
    for (int i = 0; i < 1000; ++i) {
        float from = 0.1f * static_cast<float>(i), to = 1e6f + 0.3f * static_cast<float>(i);
        float r = maths::rnd(from, to);
        ASSERT_GE(r, from) << i;
        ASSERT_LE(r, to) << i;
    }
}

TEST_F(RandomNumbers, TheLanguageSupportOpenStepResetsTheSeed) {
    maths::seedRnd(99);
    maths::rnd(0, 1);
    maths::resetRandomSeed();
    EXPECT_EQ(maths::randomState(), 4660);
}

// ---- dates, times and timers ----

// Makes a German LC_TIME the process's own, building the locale with localedef into `built` when
// the system has none installed. False when neither works.
bool useGermanTime(std::string &built) {
    if (setlocale(LC_TIME, "de_DE.UTF-8"))
        return true;
    char tmpl[] = "/tmp/korva-locale-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    built = tmpl;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + built + "/de_DE.UTF-8 >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    setenv("LOCPATH", built.c_str(), 1);
    return setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
}

TEST(TimeCommands, DatesHaveEnglishMonthsWhateverTheLocale) {
    std::string built;
    bool german = useGermanTime(built);
    struct Cleanup {
        std::string &dir;
        ~Cleanup() {
            setlocale(LC_TIME, "C");
            if (!dir.empty()) {
                unsetenv("LOCPATH");
                std::filesystem::remove_all(dir);
            }
        }
    } cleanup{built};
    if (!german)
        FAIL() << "no German locale: scripts/setup.sh generates de_DE.UTF-8";
    // The locale is in force: the C library names December "Dez" now.
    tm december{};
    december.tm_year = 2026 - 1900;
    december.tm_mon = 11;
    december.tm_mday = 24;
    char buf[64];
    strftime(buf, sizeof buf, "%b", &december);
    EXPECT_STREQ(buf, "Dez");

    const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(timers::dateText({2026, m, 5, 0, 0, 0}), "05 "s + months[m - 1] + " 2026");
    EXPECT_EQ(timers::dateText({1999, 10, 31, 23, 59, 59}), "31 Oct 1999");
    EXPECT_EQ(timers::timeText({2026, 1, 5, 9, 7, 3}), "09:07:03");
    EXPECT_EQ(timers::timeText({2026, 1, 5, 23, 59, 60}), "23:59:60");

    // Today's date and time, in the same shapes: "DD Mon YYYY" and "HH:MM:SS".
    openStrings();
    std::string date = take(timers::currentDate()), time = take(timers::currentTime());
    closeStrings();
    ASSERT_EQ(date.size(), 11u) << date;
    EXPECT_TRUE(std::find(std::begin(months), std::end(months), date.substr(3, 3)) != std::end(months)) << date;
    EXPECT_EQ(date[2], ' ');
    EXPECT_EQ(date[6], ' ');
    ASSERT_EQ(time.size(), 8u) << time;
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

TEST(FrameTimers, InvalidHandlesAreRuntimeErrors) {
    int resources = RtResource::count();
    int32_t t = timers::createTimer(60);
    int32_t other = timers::createTimer(50);
    timers::freeTimer(t);
    int32_t notATimer = static_cast<int32_t>(reinterpret_cast<uintptr_t>(&other));
    struct Case {
        const char *call;
        std::function<void()> f;
    };
    const std::vector<Case> cases = {
        {"FreeTimer 0", [] { timers::freeTimer(0); }},
        {"WaitTimer 0", [] { timers::waitTimer(0); }},
        {"FreeTimer of a freed timer", [t] { timers::freeTimer(t); }},
        {"WaitTimer of a freed timer", [t] { timers::waitTimer(t); }},
        {"WaitTimer of something else", [notATimer] { timers::waitTimer(notATimer); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.f), "Invalid timer") << c.call;
    timers::freeTimer(other);
    EXPECT_EQ(RtResource::count(), resources);
}

TEST(FrameTimers, RatesOutsideOneToAThousandHertzAreHeldToThatRange) {
    const std::pair<int32_t, int32_t> rates[] = {{60, 16}, {50, 20}, {70, 14}, {1000, 1}, {1001, 1},
                                                 {INT32_MAX, 1}, {1, 1000}, {0, 1000}, {-5, 1000}, {INT32_MIN, 1000}};
    for (auto [hertz, period] : rates) {
        int32_t h = timers::createTimer(hertz);
        auto *t = resources().find<timers::FrameTimer>(h);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->tag, timers::FrameTimer::TAG);
        EXPECT_EQ(t->period, period) << "CreateTimer(" << hertz << ")";
        timers::freeTimer(h);
    }
}

// ---- the time commands on a simulated clock ----

// The clock stands still until something sleeps; a sleep moves it on by what was asked plus
// `overrun` (a loaded machine oversleeps). Every poll and sleep is written down in `trace`: "P"
// for a poll, "S16" for a sleep of 16 ms.
namespace simulated {
uint32_t now;
int32_t overrun;
std::string trace;
int sleeps;
bool counterPresent;
uint64_t counter;

void note(const std::string &event) {
    trace += (trace.empty() ? "" : " ") + event;
}

uint32_t milliseconds() {
    return now;
}

bool highResolutionCounter(uint64_t &value) {
    value = counter;
    return counterPresent;
}

void sleepMilliseconds(int32_t ms) {
    note("S" + std::to_string(ms));
    if (++sleeps > 10000)
        throw std::runtime_error("the wait does not end");
    now += static_cast<uint32_t>(ms + overrun);
}

void poll() {
    note("P");
}
} // namespace simulated

class SimulatedTime : public testing::Test {
protected:
    void SetUp() override {
        simulated::now = 0;
        simulated::overrun = 0;
        simulated::counterPresent = true;
        simulated::counter = 0;
        startTrace();
        platform = timers::useTimeServices({simulated::milliseconds, simulated::highResolutionCounter,
                                            simulated::sleepMilliseconds, simulated::poll});
    }
    void TearDown() override { timers::useTimeServices(platform); }

    static void startTrace() {
        simulated::trace.clear();
        simulated::sleeps = 0;
    }

private:
    timers::TimeServices platform{};
};

TEST_F(SimulatedTime, MilliSecsIsTheClockAsASignedValue) {
    const std::pair<uint32_t, int32_t> readings[] = {
        {0, 0}, {1234, 1234}, {0x7FFFFFFFu, INT32_MAX}, {0x80000000u, INT32_MIN}, {0xFFFFFFF0u, -16}};
    for (auto [clock, expected] : readings) {
        simulated::now = clock;
        EXPECT_EQ(timers::milliSecs(), expected) << std::hex << clock;
    }
    EXPECT_EQ(simulated::trace, "") << "MilliSecs neither sleeps nor polls";
}

TEST_F(SimulatedTime, CpuTimerIsTheLow32BitsOfTheCounter) {
    struct Case {
        bool present;
        uint64_t counter;
        int32_t expected;
    };
    const Case cases[] = {
        {true, 5, 5},
        {true, 0x123456789ABCDEF0ull, static_cast<int32_t>(0x9ABCDEF0u)},
        {true, 0x00000001FFFFFFFFull, -1},
        {true, 0x0000000100000000ull, 0},
        {false, 77, 0}, // no counter: 0
    };
    for (const Case &c : cases) {
        simulated::counterPresent = c.present;
        simulated::counter = c.counter;
        EXPECT_EQ(timers::cpuTimer(), c.expected) << std::hex << c.counter << (c.present ? "" : " (absent)");
    }
}

TEST_F(SimulatedTime, DelayPollsBetweenSleepsOfAtMost20Ms) {
    struct Case {
        const char *name;
        uint32_t start;
        int32_t ms;
        int32_t overrun;
        std::string trace;
        uint32_t end;
    };
    const std::vector<Case> cases = {
        {"Delay 50", 1000, 50, 0, "P S20 P S20 P S10 P", 1050},
        {"Delay 20", 1000, 20, 0, "P S20 P", 1020},
        {"Delay 1", 1000, 1, 0, "P S1 P", 1001},
        {"Delay 0", 1000, 0, 0, "P", 1000},
        {"Delay -5", 1000, -5, 0, "P", 1000},
        {"Delay INT32_MIN", 1000, INT32_MIN, 0, "P", 1000},
        {"Delay 50 across the clock's wrap", 0xFFFFFFF0u, 50, 0, "P S20 P S20 P S10 P", 0x22},
        {"Delay 32 across the sign change", 0x7FFFFFF0u, 32, 0, "P S20 P S12 P", 0x80000010u},
        {"Delay 50 with sleeps that overrun by 7 ms", 1000, 50, 7, "P S20 P S20 P", 1054},
    };
    for (const Case &c : cases) {
        simulated::now = c.start;
        simulated::overrun = c.overrun;
        startTrace();
        timers::delay(c.ms);
        EXPECT_EQ(simulated::trace, c.trace) << c.name;
        EXPECT_EQ(simulated::now, c.end) << c.name;
    }
}

// A timer is created at `created`, then waited on step by step: the clock moves on by `advance`,
// WaitTimer is called, and its result, the timer's reference and what it did are checked.
TEST_F(SimulatedTime, WaitTimerWaitsForOneTickOrReturnsTheTicksMissed) {
    struct Step {
        uint32_t advance;
        int32_t ticks;
        uint32_t lastTick;
        std::string trace;
    };
    struct Case {
        const char *name;
        int32_t hertz;
        uint32_t created;
        int32_t overrun;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"60 Hz, waited on at once and then every few ms", 60, 1000, 0,
         {{0, 1, 1016, "P S16 P"},
          {5, 1, 1032, "P S11 P"},
          {16, 1, 1048, ""},   // exactly one period later: due, no wait and no poll
          {15, 1, 1064, "P S1 P"}}},
        {"50 Hz, 100 ms without waiting", 50, 5000, 0, {{100, 5, 5100, ""}, {0, 1, 5120, "P S20 P"}}},
        {"50 Hz, 105 ms without waiting: the reference keeps to whole periods", 50, 5000, 0,
         {{105, 5, 5100, ""}, {0, 1, 5120, "P S15 P"}}},
        {"60 Hz, 50 ms without waiting", 60, 0, 0, {{50, 3, 48, ""}, {0, 1, 64, "P S14 P"}}},
        {"20 Hz: a wait of a whole period is cut into sleeps of 20 ms", 20, 200, 0, {{0, 1, 250, "P S20 P S20 P S10 P"}}},
        {"1 Hz", 1, 0, 0, {{2990, 2, 2000, ""}, {0, 1, 3000, "P S10 P"}}},
        {"1000 Hz", 1000, 7, 0, {{0, 1, 8, "P S1 P"}, {7, 7, 15, ""}}},
        // The clock reads 1061 after the first wait: one tick is returned and the reference moves
        // one period; the ticks the sleep overran come with the next call.
        {"60 Hz, sleeps that overrun by 45 ms", 60, 1000, 45,
         {{0, 1, 1016, "P S16 P"}, {0, 2, 1048, ""}, {0, 1, 1064, "P S3 P"}, {0, 2, 1096, ""}}},
        {"60 Hz across the clock's wrap, nothing due", 60, 0xFFFFFFF8u, 0,
         {{0, 1, 0x8, "P S16 P"}, {3, 1, 0x18, "P S13 P"}}},
        {"50 Hz across the clock's wrap, two ticks missed", 50, 0xFFFFFFF0u, 0,
         {{0x30, 2, 0x18, ""}, {0, 1, 0x2C, "P S12 P"}}},
        {"20 Hz, the clock wraps during the wait", 20, 0xFFFFFFE0u, 0, {{0, 1, 0x12, "P S20 P S20 P S10 P"}}},
        {"60 Hz across the sign change of MilliSecs", 60, 0x7FFFFFF8u, 0,
         {{0x20, 2, 0x80000018u, ""}, {0, 1, 0x80000028u, "P S16 P"}}},
    };
    for (const Case &c : cases) {
        simulated::now = c.created;
        simulated::overrun = c.overrun;
        startTrace();
        int32_t handle = timers::createTimer(c.hertz);
        auto *timer = resources().find<timers::FrameTimer>(handle);
        ASSERT_NE(timer, nullptr) << c.name;
        EXPECT_EQ(timer->lastTick, c.created) << c.name;
        EXPECT_EQ(simulated::trace, "") << c.name << ": CreateTimer neither sleeps nor polls";
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &step = c.steps[i];
            simulated::now += step.advance;
            startTrace();
            EXPECT_EQ(timers::waitTimer(handle), step.ticks) << c.name << ", call " << i + 1;
            EXPECT_EQ(timer->lastTick, step.lastTick) << c.name << ", call " << i + 1;
            EXPECT_EQ(simulated::trace, step.trace) << c.name << ", call " << i + 1;
        }
        timers::freeTimer(handle);
    }
}

// Timers that the program leaves open are destroyed with the window.
std::vector<int32_t> openTimers;
bool liveWhileRunning = false;

TEST(FrameTimers, LeftOpenTimersAreReleasedAtProgramEnd) {
    Runtime &r = *runtimeGetRuntime();
    r.startup(nullptr);
    openTimers.clear();
    r.execute(
        [] {
            for (int hz : {30, 60, 100})
                openTimers.push_back(timers::createTimer(hz));
            timers::waitTimer(openTimers[2]);
            liveWhileRunning = true;
            for (int32_t h : openTimers)
                liveWhileRunning = liveWhileRunning && resources().find<timers::FrameTimer>(h) != nullptr;
        },
        nullptr, false);
    EXPECT_TRUE(liveWhileRunning);
    ASSERT_EQ(openTimers.size(), 3u);
    for (int32_t h : openTimers)
        EXPECT_EQ(resources().find<timers::FrameTimer>(h), nullptr);
    EXPECT_EQ(RtResource::count(), 0);
}

} // namespace
