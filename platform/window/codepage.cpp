/*
 * Converts between Windows-1252 bytes and Unicode with a single table for bytes 0x80-0x9F; every
 * other byte is its own code point. windows1252ToUtf8 writes each code point as one to three UTF-8
 * bytes. utf8ToWindows1252 decodes UTF-8 and keeps only characters the code page holds.
 */
#include "codepage.h"

#include <cstdint>

namespace pf {
namespace {

// Code points of bytes 0x80-0x9F; the five bytes the code page leaves unassigned keep their own
// value, as the system's conversion does. 0xA0-0xFF are the Latin-1 code points.
constexpr uint16_t HIGH_CONTROL[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

uint32_t windows1252CodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? HIGH_CONTROL[byte - 0x80] : byte;
}

int codePointToWindows1252(uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    // A linear search of the 32 entries. An unassigned byte such as 0x81 is stored as its own
    // value, so it maps back to itself.
    for (int i = 0; i < 32; ++i)
        if (HIGH_CONTROL[i] == codePoint)
            return 0x80 + i;
    return 0;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        uint32_t cp = windows1252CodePoint(c);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Code points below 0x800 take two bytes; for example, 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // The table's largest value, 0x2122, fits in three bytes: 0xE2 0x84 0xA2.
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string utf8ToWindows1252(std::string_view text) {
    std::string out;
    auto p = text.begin();
    while (p != text.end()) {
        uint32_t c = static_cast<unsigned char>(*p++);
        // The lead byte's high bits give the number of continuation bytes to follow.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        for (; more > 0 && p != text.end() && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; --more)
            c = c << 6 | (static_cast<unsigned char>(*p++) & 0x3F);
        // more stays above zero when a sequence is cut short, so a truncated character is dropped.
        // Code point 0 is dropped as well, because 0 also means no byte.
        if (int b = codePointToWindows1252(c); b > 0 && more == 0)
            out.push_back(static_cast<char>(b));
    }
    return out;
}

} // namespace pf
