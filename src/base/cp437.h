// Code page 437, the character set of the program's screen and files, and
// Unicode: what a byte looks like on a terminal, and which byte a typed
// character is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The character a CP437 byte shows. 1-31 and 127 are their graphic glyphs
// (1 is ☺, 26 is →, 127 is ⌂); 0 shows as a space.
char32_t Cp437ToUnicode(uint8_t byte);
// The byte's character in UTF-8, appended to `out` (never a control byte).
void AppendCp437AsUtf8(std::string& out, uint8_t byte);
std::string Cp437ToUtf8(std::string_view text);
// The nearest ASCII character, for a terminal that is not UTF-8: 32-126 as
// they are, box drawing as + - |, letters without their accents, else '?'.
char Cp437ToAscii(uint8_t byte);

// A Unicode character in UTF-8, appended to `out`.
void AppendUtf8(std::string& out, char32_t character);

// The CP437 byte of a character, if code page 437 has it (é is 130).
// Printable ASCII stays itself, the graphic glyphs give 1-31 and 127.
std::optional<uint8_t> UnicodeToCp437(char32_t character);

}  // namespace platform
