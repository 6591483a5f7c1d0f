// Number texts: integer text, float text (sign, integer part, point, six truncated decimals) and
// the leading-number conversions of text that compiled code expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string intText(int32_t value);
std::string floatText(float value);
// Leading-number conversions (0 when there is no number).
int32_t textToInt(std::string_view text);
float textToFloat(std::string_view text);
