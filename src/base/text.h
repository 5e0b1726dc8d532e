// The text vocabulary every layer shares: code page 437 byte strings padded
// and trimmed as fixed fields are, and the ASCII forms the contact files use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fixed fields: spaces only.
std::string PadRight(std::string_view text, int width);
std::string TrimBoth(std::string_view text);
std::string TrimRight(std::string_view text);
bool IsAllSpaces(std::string_view text);  // also the empty text
std::string WithoutBlanks(std::string_view text);
// a-z and the CP437 letters ä ö ü é ñ å ç to capitals; other bytes stay.
char UpperCase437(char c);
std::string UpperCase437(std::string_view text);
// Only a-z folded, for sorting and searching names.
inline uint8_t FoldAsciiLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// The blanks of a line of a contact file: space and tab.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
std::string_view TrimmedBlanks(std::string_view text);
// White space as a person typed it into a contact: blanks and line ends.
bool IsWhitespace(std::string_view text);  // also the empty text
std::string TrimWhitespace(std::string_view text);
// ASCII letters only.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
std::string UpperCased(std::string_view text);
std::string LowerAscii(std::string_view text);
// The parts one after another, `between` between each two.
std::string Joined(const std::vector<std::string>& parts, std::string_view between);
