// The Western Windows code page (1252) against Unicode: the one table that text drawing, window
// titles, typed characters and the dialogs' texts all go through.
#include "platform/window/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Codepage, BytesHaveTheirCodePoints) {
    const struct {
        unsigned char byte;
        uint32_t codePoint;
    } cases[] = {
        {'A', 'A'},   {0x7F, 0x7F},   {0x80, 0x20AC}, {0x81, 0x81},   {0x8A, 0x0160},
        {0x8D, 0x8D}, {0x8F, 0x8F},   {0x90, 0x90},   {0x93, 0x201C}, {0x99, 0x2122},
        {0x9D, 0x9D}, {0x9F, 0x0178}, {0xA0, 0xA0},   {0xE9, 0xE9},   {0xFF, 0xFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pf::windows1252CodePoint(c.byte), c.codePoint) << int(c.byte);
}

TEST(Codepage, EveryByteComesBackFromItsCodePoint) {
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(pf::codePointToWindows1252(pf::windows1252CodePoint(static_cast<unsigned char>(b))), b) << b;
    for (uint32_t missing : {0x100u, 0x3A9u, 0x2000u, 0x20ADu, 0x1F600u})
        EXPECT_EQ(pf::codePointToWindows1252(missing), 0) << missing;
}

TEST(Codepage, Utf8BothWays) {
    std::string every;
    for (int b = 1; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    EXPECT_EQ(pf::utf8ToWindows1252(pf::windows1252ToUtf8(every)), every);
    EXPECT_EQ(pf::windows1252ToUtf8("a\x80\xE9"), "a\xE2\x82\xAC\xC3\xA9");
    // Characters the code page lacks are dropped, and so is a sequence cut short.
    const struct {
        const char *utf8, *bytes;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xE9"}, {"\xE2\x82\xAC 5", "\x80 5"},
        {"\xCE\xA9mega", "mega"},   {"smile \xF0\x9F\x98\x80!", "smile !"},
        {"cut \xE2\x82", "cut "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pf::utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

} // namespace
