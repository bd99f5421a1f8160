// Strict decimal numbers for the command lines: the whole text must be the
// number, so "0x10", " 5", "+5", "1e3", "inf" and trailing junk are refused
// rather than read as something the user did not type.
//   integer  [-]digits            (digits may have leading zeros; never octal)
//   real     [-]digits[.digits] | [-].digits | [-]digits.
#pragma once

#include <cstdint>
#include <string>

// False when the text is not a plain decimal integer or lies outside lo..hi.
bool KalvParseDecimalInteger(const std::string& text, int64_t lo, int64_t hi, int64_t& value);

// Convenience for int-sized options.
bool KalvParseDecimalInt(const std::string& text, int lo, int hi, int& value);

// False when the text is not a plain decimal number (no exponent, no sign '+',
// no spaces) or does not fit a finite double.
bool KalvParseDecimalReal(const std::string& text, double& value);
