// String commands: slicing, searching, replacing, case, trimming, padding and conversions. They
// treat strings as bytes (every value, 0 included, may occur) and positions as 1-based. Each
// consumes its string arguments and may build its result in the first one's storage.
#pragma once

#include "runtime/lang/strings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace strutil {

RtString *repeat(RtString *s, int32_t count); // String
RtString *left(RtString *s, int32_t count);
RtString *right(RtString *s, int32_t count);
RtString *replace(RtString *s, RtString *from, RtString *to);
int32_t instr(RtString *s, RtString *find, int32_t from);
RtString *mid(RtString *s, int32_t start, int32_t count);
RtString *upper(RtString *s);
RtString *lower(RtString *s);
RtString *trim(RtString *s);
RtString *lset(RtString *s, int32_t size);
RtString *rset(RtString *s, int32_t size);
RtString *chr(int32_t ascii);
int32_t asc(RtString *s);
int32_t len(RtString *s);
RtString *hex(int32_t value);
RtString *bin(int32_t value);

// Replace's text operation.
std::string replaceText(std::string text, std::string_view from, std::string_view to);

} // namespace strutil
