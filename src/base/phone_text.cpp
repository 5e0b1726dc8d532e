/*
 * Cuts a stored number at fixed offsets into its written layouts, and strips a layout back to the
 * stored form.
 */
#include "base/phone_text.h"

std::string PhoneInStyle(std::string_view digits, int16_t style) {
  auto part = [&](size_t from, size_t count) {
    return from < digits.size() ? std::string(digits.substr(from, count)) : std::string();
  };
  // Short input empties the later parts but keeps the punctuation: "555" in the spaced style gives
  // "(555) -".
  const std::string a = part(0, 3), e = part(3, 3), n = part(6, 4);
  switch (style) {
    case kPhoneStyleSpaced: return "(" + a + ") " + e + "-" + n;
    case kPhoneStyleCompact: return "(" + a + ")" + e + "-" + n;
    case kPhoneStyleBare: return a + " " + e + "-" + n;
    case kPhoneStyleDigits: return std::string(digits);
    default: return {};
  }
}

std::string StoredPhoneOf(std::string_view shown) {
  std::string digits;
  for (char c : shown) {
    if (c != '(' && c != ')' && c != '-' && c != ' ') digits += c;
  }
  // Keeps the exchange at offset 3, where PhoneInStyle cuts it.
  if (digits.size() == 7) digits = "   " + digits;
  return digits;
}
