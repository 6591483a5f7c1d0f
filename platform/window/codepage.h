// Program texts are bytes in the Western Windows code page (1252), as the programs were written;
// the window system takes UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

std::string windows1252ToUtf8(std::string_view bytes);
// The byte of a Unicode code point in the code page; 0 when the code page has none.
int codePointToWindows1252(uint32_t codePoint);

} // namespace pf
