// Program texts are bytes in the Western Windows code page (1252), the encoding of the strings a
// program holds and of the files it reads and writes;
// the window system takes UTF-8, and fonts are indexed by Unicode code points. This unit holds the
// code page's one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

// The Unicode code point of a byte of the code page (the five bytes it leaves unassigned keep
// their own value).
uint32_t windows1252CodePoint(unsigned char byte);
// The byte of a Unicode code point in the code page; 0 when the code page has none.
int codePointToWindows1252(uint32_t codePoint);

std::string windows1252ToUtf8(std::string_view bytes);
// UTF-8 text as code-page bytes; characters the code page lacks are dropped.
std::string utf8ToWindows1252(std::string_view text);

} // namespace pf
