// The runtime's two number-to-text formats and the leading-number conversions of text.
#include "runtime/lang/numbers.h"

#include "platform/system/cpu.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string intText(int32_t value) {
    char buf[16];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

std::string floatText(float value) {
    double x = value;
    std::string out;
    if (x < 0) {
        out = "-";
        x = -x;
    }
    if (!std::isfinite(x))
        return out + (std::isnan(x) ? "nan" : "inf") + ".000000";
    // The fraction and its scaling are computed in single precision, as programs see them.
    volatile float whole = std::floor(static_cast<float>(x));
    volatile float fraction = static_cast<float>(x) - whole;
    volatile float scaled = fraction * 1000000.0f;
    int32_t digits = static_cast<int32_t>(scaled);
    if (digits > 999999)
        digits = 999999;
    char buf[64];
    double integer = std::trunc(x);
    if (integer < 2147483648.0)
        out += intText(static_cast<int32_t>(integer));
    else
        out.append(buf, static_cast<size_t>(snprintf(buf, sizeof buf, "%.0f", integer)));
    snprintf(buf, sizeof buf, ".%06d", static_cast<int>(digits));
    return out + buf;
}

namespace {
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
std::string_view untilZero(std::string_view text) {
    size_t z = text.find('\0');
    return z == std::string_view::npos ? text : text.substr(0, z);
}
} // namespace

int32_t textToInt(std::string_view text) {
    text = untilZero(text);
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Values beyond 32 bits saturate.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL)
            value = 2147483648LL;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

float textToFloat(std::string_view text) {
    text = untilZero(text);
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // Take the longest leading decimal number: sign, digits, point, digits, exponent.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    size_t mantissaDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
        number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++mantissaDigits)
            number += text[i];
    }
    if (mantissaDigits == 0)
        return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        size_t expDigits = 0;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j, ++expDigits)
            exponent += text[j];
        if (expDigits)
            number += exponent;
    }
    // The nearest double, then the nearest single. The library's conversion computes in double
    // precision and comes out wrong in the last bit at a program's single precision.
    pf::DoublePrecision precision;
    double value = 0;
    auto res = std::from_chars(number.data(), number.data() + number.size(), value);
    if (res.ec == std::errc::result_out_of_range)
        value = std::strtod(number.c_str(), nullptr);  // gives the infinity or zero it rounds to
    volatile float single = static_cast<float>(value); // rounded by the store
    return single;
}
