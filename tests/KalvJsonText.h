// Telling a JSON text from other text, for the tests that read the programs'
// reports.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

// Whether a text is one JSON value and nothing else but white space
// (RFC 8259's grammar; it does not decode what it reads).
class KalvJsonText {
 public:
  // Holds a reference, so the text must outlive the object. i_ is never reset, so only the first
  // call to Valid gives a meaningful answer.
  explicit KalvJsonText(const std::string& text) : t_(text) {}
  bool Valid() {
    Space();
    if (!Value(0)) return false;
    Space();
    return i_ == t_.size();
  }

 private:
  bool Value(int depth) {
    // depth counts the enclosing containers. A value inside more than 100 of them is refused,
    // which bounds the recursion. Reaching the end where a value must start also fails.
    if (depth > 100 || i_ >= t_.size()) return false;
    switch (t_[i_]) {
      case '{': return Members('}', depth, true);
      case '[': return Members(']', depth, false);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      // Any other first character goes to Number, which fails unless a digit or minus starts the
      // value.
      default: return Number();
    }
  }
  // An object's members (name: value) or an array's values.
  bool Members(char close, int depth, bool named) {
    ++i_;
    Space();
    if (Take(close)) return true;
    for (;;) {
      if (named) {
        if (!String()) return false;
        Space();
        if (!Take(':')) return false;
        Space();
      }
      if (!Value(depth + 1)) return false;
      Space();
      if (Take(close)) return true;
      if (!Take(',')) return false;
      Space();
    }
  }
  bool String() {
    if (!Take('"')) return false;
    while (i_ < t_.size()) {
      const unsigned char c = static_cast<unsigned char>(t_[i_++]);
      if (c == '"') return true;
      // Raw control characters are refused. Bytes from 0x80 up pass unchecked, since nothing is
      // decoded.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (i_ >= t_.size()) return false;
      const char e = t_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i_)
          if (i_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[i_]))) return false;
      } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    Take('-');
    // A leading 0 takes no further digits. For "01", Number stops after the 0, and the leftover 1
    // makes Valid or the enclosing Members fail.
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool Digits() {
    const size_t start = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool Word(const char* word) {
    const std::string w(word);
    if (t_.compare(i_, w.size(), w) != 0) return false;
    i_ += w.size();
    return true;
  }
  bool Take(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void Space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }

  const std::string& t_;
  size_t i_ = 0;
};
