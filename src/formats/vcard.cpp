// The syntax of vCard that its reader, its mapping to contacts and its
// writer share: names, parameters and structured values.
#include "formats/vcard.h"

#include <algorithm>

#include "base/text.h"

namespace {


// ASCII ranges spelled out, so a byte of a UTF-8 letter is refused whatever the locale.
bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Undoes the escapes of one piece onto the end of `out`: the seven characters a\,b\xc become
// a,b\xc. A backslash that ends the text has nothing to escape and is copied.
void AppendUnescaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    if (next == 'n' || next == 'N') {
      out += '\n';
    } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
      out += next;
    } else {
      out += '\\';  // not an escape: the backslash is text
      continue;
    }
    ++i;
  }
}

}  // namespace

bool IsName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

// The loop runs one step past the last character so that the end of the text closes the last
// piece: "a;" gives "a" and "", and an empty text one empty piece. `more` is only ever set to
// true, so the caller must start it at false.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator, size_t most,
                                                 bool& more) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    if (i < text.size() && text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      // A closed quote is jumped over whole, separators included; an unclosed one is stepped over
      // alone, so separators after it still split.
      i = close == std::string_view::npos ? i + 1 : close + 1;
      continue;
    }
    if (i == text.size() || text[i] == separator) {
      // Tested only when a further piece ends, so with `most` 2 "a;b" leaves `more` alone and
      // "a;b;c" sets it.
      if (pieces.size() == most) {
        more = true;
        break;
      }
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    ++i;
  }
  return pieces;
}

// Quotes count only after the first ';', where parameters begin. In ADR;LABEL="a:b":;;Main St the
// colon between a and b is jumped over and the one after the closing quote is returned.
size_t ValueColon(std::string_view line) {
  bool inParameters = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ':') return i;
    if (c == ';') inParameters = true;
    if (c == '"' && inParameters) {
      const size_t close = line.find('"', i + 1);
      if (close != std::string_view::npos) i = close;
    }
  }
  return std::string_view::npos;
}

// The comparison is exact, so the caller must pass the text in upper case.
std::string NameOfBareParameter(std::string_view upper) {
  for (const char* encoding : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"}) {
    if (upper == encoding) return "ENCODING";
  }
  for (const char* kind : {"INLINE", "URL", "CONTENT-ID", "CID"}) {
    if (upper == kind) return "VALUE";
  }
  return "TYPE";
}

const VCardParameter* FindParameter(const std::vector<VCardParameter>& parameters,
                                    std::string_view name) {
  for (const VCardParameter& parameter : parameters) {
    // One without values is passed over, which lets callers take values.front() of what they get.
    if (parameter.name == name && !parameter.values.empty()) return &parameter;
  }
  return nullptr;
}

VCardParameter* FindParameter(std::vector<VCardParameter>& parameters, std::string_view name) {
  for (VCardParameter& parameter : parameters) {
    if (parameter.name == name && !parameter.values.empty()) return &parameter;
  }
  return nullptr;
}

bool HasParameterValue(const std::vector<VCardParameter>& parameters, std::string_view name,
                       std::string_view value) {
  const VCardParameter* parameter = FindParameter(parameters, name);
  if (parameter == nullptr) return false;
  return std::any_of(parameter->values.begin(), parameter->values.end(),
                     [&](const std::string& given) { return EqualsIgnoringCase(given, value); });
}

bool IsQuotedPrintable(const std::vector<VCardParameter>& parameters) {
  return HasParameterValue(parameters, "ENCODING", "QUOTED-PRINTABLE");
}

bool IsBase64(const std::vector<VCardParameter>& parameters) {
  return HasParameterValue(parameters, "ENCODING", "BASE64") ||
         HasParameterValue(parameters, "ENCODING", "B");
}

const char* VersionText(VCardVersion version) {
  return version == VCardVersion::k4 ? "4.0" : version == VCardVersion::k21 ? "2.1" : "3.0";
}

// "Doe;Ann,Marie;" gives {{"Doe"}, {"Ann", "Marie"}, {""}}. Even an empty value gives one
// component holding one empty text, so no component is without a value.
std::vector<std::vector<std::string>> StructuredValue(std::string_view value) {
  std::vector<std::vector<std::string>> components(1);
  size_t start = 0;
  const auto endValue = [&](size_t end) {
    components.back().emplace_back();
    // Unescaping comes after the cut: done before it, an escaped comma or semicolon would look
    // like a separator.
    AppendUnescaped(components.back().back(), value.substr(start, end - start));
    start = end + 1;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      // Steps over the escaped character so that it cannot split. After a backslash at the very
      // end the loop just stops, and the last piece is still cut at value.size().
      ++i;
    } else if (value[i] == ',') {
      endValue(i);
    } else if (value[i] == ';') {
      endValue(i);
      components.emplace_back();
    }
  }
  endValue(value.size());
  return components;
}

std::string UnescapedText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  AppendUnescaped(out, value);
  return out;
}

// "\r\n" becomes a single \n escape. A colon is left as it is, though AppendUnescaped also accepts
// it escaped.
std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\r' || c == '\n') {
      out += "\\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Unescapes first, so escaped and written line breaks split alike. "a\r\n\r\nb\n" gives "a", ""
// and "b": blank lines inside stay, and a value of blanks alone gives no lines.
std::vector<std::string> NoteLines(std::string_view value) {
  const std::string text = UnescapedText(value);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  while (!lines.empty() && TrimmedBlanks(lines.back()).empty()) lines.pop_back();
  return lines;
}
