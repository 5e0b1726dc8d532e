// Character sets into UTF-8. The unicode forms of whole files are decoded
// here, in one pass; the declared charsets of vCard values go through iconv,
// which knows far more of them than a table here could.
#include "formats/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "base/cp437.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr size_t kLongestCharsetName = 64;

bool IsAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view known : names) {
    if (EqualsIgnoringCase(name, known)) return true;
  }
  return false;
}

// What iconv is given: a plain name, so that text from a file cannot add
// iconv's "//IGNORE" or "//TRANSLIT" or name a module file.
bool IsPlainCharsetName(std::string_view name) {
  if (name.empty() || name.size() > kLongestCharsetName) return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':' || c == '+' || c == '(' ||
                       c == ')';
    if (!plain) return false;
  }
  return true;
}

// An iconv descriptor, closed when it goes.
struct IconvDescriptor {
  iconv_t descriptor;
  IconvDescriptor(const char* to, const char* from) : descriptor(iconv_open(to, from)) {}
  ~IconvDescriptor() {
    if (IsOpen()) iconv_close(descriptor);
  }
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;
  bool IsOpen() const { return descriptor != reinterpret_cast<iconv_t>(-1); }
};

// All of `bytes` through iconv into UTF-8. Each byte that begins no
// character (EILSEQ) is one U+FFFD and decoding goes on after it; a
// character cut off by the end (EINVAL) is one U+FFFD. Every call takes
// input or grows the output, so the whole is linear.
std::string Converted(iconv_t descriptor, std::string_view bytes) {
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  size_t used = 0;
  char* from = const_cast<char*>(bytes.data());  // iconv takes char**, reads only
  size_t left = bytes.size();
  bool flushing = false;  // all input taken: the shift state back to its start
  for (;;) {
    if (out.size() - used < 4) out.resize(out.size() * 2);
    char* to = out.data() + used;
    size_t room = out.size() - used;
    const size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &to, &room)
                                   : iconv(descriptor, &from, &left, &to, &room);
    const int error = errno;
    used = out.size() - room;
    if (result != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (flushing) break;
    if (out.size() - used < kReplacementUtf8.size()) out.resize(out.size() * 2);
    out.replace(used, kReplacementUtf8.size(), kReplacementUtf8);
    used += kReplacementUtf8.size();
    if (error == EILSEQ && left > 0) {
      ++from;
      --left;
    } else {
      left = 0;  // EINVAL: the rest is the cut-off character
      flushing = true;
    }
  }
  out.resize(used);
  return out;
}

char32_t UnitAt(std::string_view bytes, size_t at, size_t size, bool bigEndian) {
  char32_t unit = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(bytes[at + (bigEndian ? i : size - 1 - i)]);
    unit = (unit << 8) | byte;
  }
  return unit;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size());
  size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    char32_t character = UnitAt(bytes, at, 2, bigEndian);
    if (character >= 0xD800 && character <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t low = UnitAt(bytes, at + 2, 2, bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        character = 0x10000 + ((character - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    if (character >= 0xD800 && character <= 0xDFFF) character = kReplacement;
    platform::AppendUtf8(text, character);
  }
  if (at < bytes.size()) platform::AppendUtf8(text, kReplacement);
  return text;
}

std::string Utf32ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string text;
  text.reserve(bytes.size() / 2);
  size_t at = 0;
  for (; at + 3 < bytes.size(); at += 4) {
    char32_t character = UnitAt(bytes, at, 4, bigEndian);
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
      character = kReplacement;
    }
    platform::AppendUtf8(text, character);
  }
  if (at < bytes.size()) platform::AppendUtf8(text, kReplacement);
  return text;
}

}  // namespace

std::string_view UndeclaredCharsetOf(std::string_view bytes) {
  return platform::IsUtf8(bytes) ? "UTF-8" : "windows-1252";
}

std::string Utf8OfUndeclared(std::string_view bytes) {
  if (platform::IsUtf8(bytes)) return std::string(bytes);
  return platform::Windows1252ToUtf8(bytes);
}

std::string Utf8OfCharset(std::string_view bytes, std::string_view charsetName, bool& known) {
  known = true;
  const std::string_view name = TrimmedBlanks(charsetName);
  if (name.empty() || IsAnyOf(name, {"UTF-8", "UTF8", "US-ASCII", "ASCII", "ANSI_X3.4-1968"})) {
    return Utf8OfUndeclared(bytes);
  }
  if (IsAnyOf(name, {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO88591", "LATIN1", "L1", "CP819",
                     "IBM819", "WINDOWS-1252", "CP1252", "MS-ANSI"})) {
    return platform::Windows1252ToUtf8(bytes);
  }
  if (IsPlainCharsetName(name)) {
    const IconvDescriptor converter("UTF-8", std::string(name).c_str());
    if (converter.IsOpen()) return Converted(converter.descriptor, bytes);
  }
  known = false;
  return Utf8OfUndeclared(bytes);
}

std::optional<std::string> Utf8OfUnicodeWithBom(std::string_view bytes) {
  // UTF-32LE's mark begins with UTF-16LE's, so it is looked for first.
  if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
    return Utf32ToUtf8(bytes.substr(4), false);
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return Utf32ToUtf8(bytes.substr(4), true);
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  return std::nullopt;
}
