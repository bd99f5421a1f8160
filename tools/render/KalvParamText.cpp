/*
 * Converts parameter text into numbers in the catalogue encoding and back again, according to the
 * row's kind. Reals and integers go through the strict decimal parsers. Choices accept either a
 * number or a label matched case-insensitively against the '|'-separated options string. Colours
 * are packed into 0xRRGGBB from either written form. KalvFormatParamValue is the reverse, used by
 * the listing for defaults, and KalvSplitAssignment cuts a command-line argument into name and
 * value before the name is looked up.
 */
#include "KalvParamText.h"

#include "KalvDecimal.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Only names are trimmed; values pass through untouched, so surrounding spaces reach the strict
// number parsers and are rejected there.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool ParseInteger(const std::string& text, long& out) {
    int64_t v = 0;
    // The bounds are the 32-bit int range, so the result fits in long even where long is 32 bits.
    if (!KalvParseDecimalInteger(text, -2147483648LL, 2147483647LL, v)) return false;
    out = long(v);
    return true;
}

bool EqualNoCase(const std::string& a, const char* b, size_t bLength) {
    // Lengths are compared first because b points into the options string and is not terminated at
    // the option's end.
    if (a.size() != bLength) return false;
    for (size_t i = 0; i < bLength; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// 1-based number of the option whose label is `label`, or 0.
int FindOption(const char* options, const std::string& label) {
    // With options "Soft|Hard", the label "hard" gives 2 and "Medium" gives 0, after the last
    // option has been tried.
    if (!options) return 0;
    int index = 1;
    const char* start = options;
    for (;;) {
        const char* bar = std::strchr(start, '|');
        const size_t length = bar ? size_t(bar - start) : std::strlen(start);
        if (EqualNoCase(label, start, length)) return index;
        if (!bar) return 0;
        start = bar + 1;
        ++index;
    }
}

// OptionLabel("Soft|Hard", 2) walks past one bar and returns "Hard"; a number past the last
// option, or below 1, gives an empty string.
std::string OptionLabel(const char* options, int number) {
    if (!options || number < 1) return {};
    const char* start = options;
    for (int i = 1; i < number; ++i) {
        start = std::strchr(start, '|');
        if (!start) return {};
        ++start;
    }
    const char* bar = std::strchr(start, '|');
    return bar ? std::string(start, bar) : std::string(start);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#FF8000" and "255,128,0" both give 16744448, which is 0xFF8000.
bool ParseColour(const std::string& text, double& packed, std::string& error) {
    if (!text.empty() && text[0] == '#') {
        if (text.size() != 7) {
            error = "a colour in # form needs exactly six hex digits (#RRGGBB)";
            return false;
        }
        long v = 0;
        for (size_t i = 1; i < 7; ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) {
                error = "'" + text + "' is not a #RRGGBB colour";
                return false;
            }
            v = v * 16 + d;
        }
        packed = double(v);
        return true;
    }
    long channels[3];
    size_t start = 0;
    for (int c = 0; c < 3; ++c) {
        const size_t comma = text.find(',', start);
        // The first two channels must be followed by a comma and the third must not, so "1,2" and
        // "1,2,3,4" are both rejected.
        if ((c < 2) != (comma != std::string::npos)) {
            error = "a colour is #RRGGBB or three channels r,g,b (0..255)";
            return false;
        }
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!ParseInteger(piece, channels[c])) {
            error = "colour channel '" + piece + "' is not a decimal integer";
            return false;
        }
        if (channels[c] < 0 || channels[c] > 255) {
            error = "colour channel " + piece + " is outside 0..255";
            return false;
        }
        // After the third channel the comma is npos and start wraps, but the loop ends there, so
        // start is not used again.
        start = comma + 1;
    }
    // Each channel is already limited to 0..255, so the shifted value stays within 24 bits.
    packed = double((channels[0] << 16) | (channels[1] << 8) | channels[2]);
    return true;
}

}  // namespace

const char* KalvParamKindName(KalvOfx::ParamKind kind) {
    using K = KalvOfx::ParamKind;
    switch (kind) {
        case K::Double: return "double";
        case K::Int: return "int";
        case K::Bool: return "bool";
        case K::Choice: return "choice";
        case K::Rgb: return "rgb";
        case K::String: return "string";
        case K::Page: return "page";
    }
    return "unknown";
}

bool KalvParseParamText(const KalvOfx::ParamSpec& spec, const std::string& text, double& value,
                        std::string& error) {
    using K = KalvOfx::ParamKind;
    switch (spec.kind) {
        case K::Double:
            if (KalvParseDecimalReal(text, value)) return true;
            error = "'" + text + "' is not a plain decimal number";
            return false;
        case K::Int:
        // Any integer parses here; the 0..1 limit of a bool is left to the value store's range
        // check.
        case K::Bool: {
            long v = 0;
            if (ParseInteger(text, v)) {
                value = double(v);
                return true;
            }
            error = spec.kind == K::Bool ? "'" + text + "' is not 0 or 1" : "'" + text + "' is not a decimal integer";
            return false;
        }
        case K::Choice: {
            long v = 0;
            // A number is tried before a label, so a label written only in digits would be read as
            // an option number.
            if (ParseInteger(text, v)) {
                value = double(v);
                return true;
            }
            const int option = FindOption(spec.options, text);
            if (option > 0) {
                value = double(option);
                return true;
            }
            error = "'" + text + "' is neither an option number nor an option label";
            return false;
        }
        case K::Rgb:
            return ParseColour(text, value, error);
        case K::String:
        case K::Page:
            break;
    }
    // String and Page rows break out of the switch to this message.
    error = std::string("a ") + KalvParamKindName(spec.kind) + " parameter has no value to set";
    return false;
}

bool KalvSplitAssignment(const std::string& assignment, std::string& name, std::string& value) {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) return false;
    name = Trim(assignment.substr(0, equals));
    // The value keeps everything after the first '=', including any further '=' signs and spaces.
    value = assignment.substr(equals + 1);
    return !name.empty();
}

std::string KalvFormatParamValue(const KalvOfx::ParamSpec& spec, double value) {
    using K = KalvOfx::ParamKind;
    char buffer[64];
    switch (spec.kind) {
        case K::Rgb:
            // Only the low 24 bits are printed, so 16744448 gives "#FF8000".
            std::snprintf(buffer, sizeof buffer, "#%06lX", long(value) & 0xFFFFFFL);
            return buffer;
        case K::Choice: {
            std::snprintf(buffer, sizeof buffer, "%d", int(value));
            const std::string label = OptionLabel(spec.options, int(value));
            // Choice 2 of "Soft|Hard" gives "2 (Hard)"; a number with no matching option prints
            // bare, e.g. "7".
            return label.empty() ? std::string(buffer) : std::string(buffer) + " (" + label + ")";
        }
        case K::Int:
        case K::Bool:
            std::snprintf(buffer, sizeof buffer, "%d", int(value));
            return buffer;
        default:
            std::snprintf(buffer, sizeof buffer, "%g", value);
            return buffer;
    }
}
