// UTF-8 as terminals and contact files carry it: which bytes form a
// well-formed character, and text of other encodings brought into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline bool IsUtf8ContinuationByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The length of the well-formed character that begins at `at` (1 for
// ASCII; no overlong forms, no surrogates, nothing above U+10FFFF), or 0
// when none begins there or it is cut off by the end.
inline size_t Utf8CharacterLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsUtf8ContinuationByte(text[at + i])) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text);
// The code point of the well-formed character of `length` bytes at `at`.
char32_t Utf8CharacterAt(std::string_view text, size_t at, size_t length);
// Windows-1252 (Latin-1 as Windows and most mail programs write it) in UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace platform
