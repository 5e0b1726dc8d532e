/*
 * Checks text for well-formed UTF-8, decodes single characters and converts Windows-1252 bytes,
 * going through the text one character at a time.
 */
#include "base/utf8.h"

#include "base/cp437.h"

namespace platform {

namespace {

// Windows-1252 at 0x80-0x9F; its five unused bytes stay the C1 controls.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8CharacterLength(text, at);
    // Stopping here also ends the loop, since a length of 0 would never advance.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// `length` must be what Utf8CharacterLength returned, 1 to 4, as nothing is checked here. The lead
// byte keeps its payload bits and each later byte adds six: E2 82 AC gives 0x2, 0x82, then 0x20AC.
char32_t Utf8CharacterAt(std::string_view text, size_t at, size_t length) {
  static constexpr uint8_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<uint8_t>(text[at]) & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
  return c;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // From 0xA0 up the byte is its own code point.
      AppendUtf8(text, byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte);
    }
  }
  return text;
}

}  // namespace platform
