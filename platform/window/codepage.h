// Program texts are bytes in the Western Windows code page (1252), as the programs were written;
// the window system takes UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pf {

std::string windows1252ToUtf8(std::string_view bytes);

} // namespace pf
