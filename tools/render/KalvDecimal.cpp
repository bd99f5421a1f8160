/*
 * Strict decimal parsing for command-line values. Each function first scans the text by hand,
 * accepting only an optional '-' and ASCII digits (and, for reals, one '.'). It then hands the
 * same text to std::from_chars, which converts it and reports overflow. The integer form also
 * checks a lo..hi range, and the int form narrows through it.
 */
#include "KalvDecimal.h"

#include <charconv>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool KalvParseDecimalInteger(const std::string& text, int64_t lo, int64_t hi, int64_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Only a leading '-' is skipped, so "+5" keeps its '+' for the digit loop, which refuses it.
    const char* digits = (begin != end && *begin == '-') ? begin + 1 : begin;
    // Empty text and a lone "-" have no digits and are refused here.
    if (digits == end) return false;
    for (const char* p = digits; p != end; ++p)
        if (!IsDigit(*p)) return false;
    int64_t v = 0;
    // from_chars: base 10 only, no prefix, reports overflow.
    const std::from_chars_result r = std::from_chars(begin, end, v, 10);
    // Values beyond int64_t, such as "9223372036854775808", set r.ec to result_out_of_range, so
    // they fail instead of clamping.
    if (r.ec != std::errc() || r.ptr != end || v < lo || v > hi) return false;
    value = v;
    return true;
}

bool KalvParseDecimalInt(const std::string& text, int lo, int hi, int& value) {
    int64_t v = 0;
    if (!KalvParseDecimalInteger(text, lo, hi, v)) return false;
    // The narrowing is exact because lo and hi are ints, which keeps v in int range.
    value = int(v);
    return true;
}

bool KalvParseDecimalReal(const std::string& text, double& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* p = (begin != end && *begin == '-') ? begin + 1 : begin;
    size_t intDigits = 0, fracDigits = 0;
    while (p != end && IsDigit(*p)) ++p, ++intDigits;
    if (p != end && *p == '.') {
        ++p;
        while (p != end && IsDigit(*p)) ++p, ++fracDigits;
    }
    // Refuses trailing text such as "1e3", where p stops at 'e'. Also refuses texts with no digit
    // at all, such as "." or "-.".
    if (p != end || intDigits + fracDigits == 0) return false;
    double v = 0.0;
    // Fixed format: no exponent, no hexadecimal; independent of the locale.
    const std::from_chars_result r = std::from_chars(begin, end, v, std::chars_format::fixed);
    // A long run of digits that exceeds double reports out of range; isfinite refuses any infinite
    // result as well.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return false;
    value = v;
    return true;
}
