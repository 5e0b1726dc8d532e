/*
 * Pads, trims, folds and joins text byte by byte, without a locale. The fixed-field functions
 * treat only the space as blank; the others also take tabs, and some of them line ends.
 * UpperCase437 maps seven accented code page letters besides a-z, while the ASCII folds leave
 * bytes above 127 alone, so UTF-8 passes through them intact.
 */
#include "base/text.h"

namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string PadRight(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string result(text.substr(0, static_cast<size_t>(width)));
  // Longer text was already cut above, so this only adds spaces: "AB" at width 4 becomes "AB" and
  // two spaces, "SMITH" at width 3 stays "SMI".
  result.resize(static_cast<size_t>(width), ' ');
  return result;
}

std::string TrimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string TrimBoth(std::string_view text) {
  std::string trimmed = TrimRight(text);
  size_t start = 0;
  while (start < trimmed.size() && trimmed[start] == ' ') ++start;
  return trimmed.substr(start);
}

bool IsAllSpaces(std::string_view text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

char UpperCase437(char c) {
  // Where char is signed, the accented letters are negative and would match no case below without
  // this cast.
  const auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  switch (b) {
    case 132: return static_cast<char>(142);  // ä Ä
    case 148: return static_cast<char>(153);  // ö Ö
    case 129: return static_cast<char>(154);  // ü Ü
    case 130: return static_cast<char>(144);  // é É
    case 164: return static_cast<char>(165);  // ñ Ñ
    case 134: return static_cast<char>(143);  // å Å
    case 135: return static_cast<char>(128);  // ç Ç
    default: return c;
  }
}

std::string UpperCase437(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperCase437(c);
  return result;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

bool IsWhitespace(std::string_view text) {
  return text.find_first_not_of(kWhitespace) == std::string_view::npos;
}

std::string TrimWhitespace(std::string_view text) {
  const size_t start = text.find_first_not_of(kWhitespace);
  // Blank text has to leave here, since substr throws when it starts at npos.
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(kWhitespace);
  return std::string(text.substr(start, end - start + 1));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size test keeps a text shorter than the prefix from matching; an empty prefix matches any
  // text.
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Empty parts still get their separator: "a", "", "b" with ";" gives "a;;b".
    if (i > 0) text += between;
    text += parts[i];
  }
  return text;
}
