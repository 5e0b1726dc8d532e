// Writing cards: properties as content lines, folded, in the version asked.
#include "formats/vcard_writer.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <functional>

#include "base/cp437.h"
#include "base/text.h"
#include "base/utf8.h"
#include "formats/charset.h"
#include "formats/vcard_contact.h"
#include "formats/vcard_reader.h"

namespace {

// ---- Writing ----

// A value's raw line ends (a quoted-printable value may hold them) as \n,
// so that every property stays on its line.
std::string WithEscapedLineEnds(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      out += "\\n";
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

bool IsBinaryProperty(std::string_view name) {
  return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

std::string MediaTypeOf(std::string_view property, std::string_view type) {
  type = TrimmedBlanks(type);
  if (type.empty()) return "application/octet-stream";
  if (type.find('/') != std::string_view::npos) return LowerAscii(type);
  const char* kind = property == "PHOTO" || property == "LOGO" ? "image/"
                     : property == "SOUND"                     ? "audio/"
                                                               : "application/";
  return kind + LowerAscii(type);
}

void RemoveParameter(std::vector<VCardParameter>& parameters, std::string_view name) {
  std::erase_if(parameters, [&](const VCardParameter& p) { return p.name == name; });
}

VCardParameter& ParameterToSet(std::vector<VCardParameter>& parameters, std::string_view name) {
  for (VCardParameter& parameter : parameters) {
    if (parameter.name == name) return parameter;
  }
  parameters.push_back({std::string(name), {}});
  return parameters.back();
}

// PREF of 4.0 and TYPE=pref of 3.0 and 2.1, each in the other's words.
void ConvertPreference(VCardProperty& property, VCardVersion version) {
  std::vector<VCardParameter>& parameters = property.parameters;
  if (version == VCardVersion::k4) {
    bool pref = false;
    if (VCardParameter* type = FindParameter(parameters, "TYPE")) {
      std::vector<std::string> kept;
      for (const std::string& value : type->values) {
        bool more = false;
        for (std::string_view piece : SplitOutsideQuotes(value, ',', kVCardMaxParameters, more)) {
          if (EqualsIgnoringCase(TrimmedBlanks(piece), "pref")) {
            pref = true;
          } else if (!TrimmedBlanks(piece).empty()) {
            kept.emplace_back(TrimmedBlanks(piece));
          }
        }
      }
      if (pref) type->values = std::move(kept);
      if (type->values.empty()) RemoveParameter(parameters, "TYPE");
    }
    if (pref && FindParameter(parameters, "PREF") == nullptr) parameters.push_back({"PREF", {"1"}});
  } else if (const VCardParameter* given = FindParameter(parameters, "PREF")) {
    const bool first = TrimmedBlanks(given->values.front()) == "1";
    RemoveParameter(parameters, "PREF");
    if (first) ParameterToSet(parameters, "TYPE").values.push_back("pref");
  }
}

// A 2.1 comma is text; from 3.0 on an unescaped one separates values.
// CATEGORIES is a list already, and a URI has no escapes.
std::string WithEscapedCommas(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out += value[i++];
    } else if (value[i] == ',') {
      out += '\\';
    }
    out += value[i];
  }
  return out;
}

// The property as the version writes it, from a card of `cardVersion`.
VCardProperty PropertyFor(const VCardProperty& given, VCardVersion version,
                          std::string_view cardVersion) {
  const bool otherVersion = !cardVersion.empty() && cardVersion != VersionText(version);
  VCardProperty property = given;
  std::vector<VCardParameter>& parameters = property.parameters;
  const bool base64 = IsBase64(parameters);
  // The value is UTF-8 and decoded now; an encoding we do not know stays.
  RemoveParameter(parameters, "CHARSET");
  if (VCardParameter* encoding = FindParameter(parameters, "ENCODING")) {
    std::erase_if(encoding->values, [](const std::string& value) {
      for (const char* known : {"QUOTED-PRINTABLE", "8BIT", "7BIT", "BASE64", "B"}) {
        if (EqualsIgnoringCase(value, known)) return true;
      }
      return false;
    });
    if (encoding->values.empty()) RemoveParameter(parameters, "ENCODING");
  }
  if (base64 && version != VCardVersion::k4) {
    parameters.push_back({"ENCODING", {version == VCardVersion::k21 ? "BASE64" : "b"}});
  } else if (base64) {
    const VCardParameter* type = FindParameter(parameters, "TYPE");
    std::string data;
    for (char c : property.value) {
      if (!IsSpaceOrTab(c)) data += c;
    }
    property.value =
        "data:" + MediaTypeOf(property.name, type ? std::string_view(type->values.front()) : "") +
        ";base64," + data;
    RemoveParameter(parameters, "TYPE");
  } else if (otherVersion && version != VCardVersion::k4 && IsBinaryProperty(property.name)) {
    const size_t marker = property.value.find(";base64,");
    if (StartsWithIgnoringCase(property.value, "data:") && marker != std::string::npos) {
      const std::string media = property.value.substr(5, marker - 5);
      const size_t slash = media.find('/');
      const std::string subtype =
          UpperCased(slash == std::string::npos ? media : media.substr(slash + 1));
      property.value = property.value.substr(marker + 8);
      parameters.push_back({"ENCODING", {version == VCardVersion::k21 ? "BASE64" : "b"}});
      RemoveParameter(parameters, "TYPE");
      if (!subtype.empty()) parameters.push_back({"TYPE", {subtype}});
    } else if (FindParameter(parameters, "VALUE") == nullptr &&
               property.value.find(':') != std::string::npos) {
      parameters.push_back({"VALUE", {version == VCardVersion::k21 ? "URL" : "uri"}});
    }
  }
  if (cardVersion == "2.1" && version != VCardVersion::k21 && !base64 && property.name != "CATEGORIES" && property.name != "URL" &&
      !IsBinaryProperty(property.name)) {
    property.value = WithEscapedCommas(property.value);
  }
  if (otherVersion) {
    ConvertPreference(property, version);
    if (VCardParameter* kind = FindParameter(parameters, "VALUE")) {
      for (std::string& value : kind->values) {
        if (version != VCardVersion::k21 && EqualsIgnoringCase(value, "URL")) value = "uri";
        if (version == VCardVersion::k21 && EqualsIgnoringCase(value, "uri")) value = "URL";
      }
    }
  }
  // 2.1 says line ends in quoted-printable (Line21Text).
  if (version != VCardVersion::k21) property.value = WithEscapedLineEnds(property.value);
  return property;
}

// A parameter value quoted when it holds what separates parameters; a
// double quote cannot be written inside one and is left out.
void AppendParameterValue(std::string& out, std::string_view value) {
  std::string text;
  for (char c : value) {
    if (c != '"' && c != '\r' && c != '\n') text += c;
  }
  const bool quote = text.find_first_of(",;:") != std::string::npos;
  if (quote) out += '"';
  out += text;
  if (quote) out += '"';
}

// Group, name and parameters, up to the value's ':'.
std::string HeaderText(const VCardProperty& property) {
  std::string line;
  if (!property.group.empty()) line += property.group + ".";
  line += property.name;
  for (const VCardParameter& parameter : property.parameters) {
    if (parameter.values.empty()) continue;
    line += ';';
    line += parameter.name;
    line += '=';
    for (size_t i = 0; i < parameter.values.size(); ++i) {
      if (i > 0) line += ',';
      AppendParameterValue(line, parameter.values[i]);
    }
  }
  return line;
}

// 2.1 gives each parameter value on its own, a type bare ("TEL;HOME;VOICE").
std::string HeaderText21(const VCardProperty& property) {
  std::string line;
  if (!property.group.empty()) line += property.group + ".";
  line += property.name;
  for (const VCardParameter& parameter : property.parameters) {
    for (const std::string& value : parameter.values) {
      line += ';';
      // A bare word is read as a type only when it names no encoding or kind.
      const bool bare = parameter.name == "TYPE" && IsName(value) &&
                        NameOfBareParameter(UpperCased(value)) == "TYPE";
      if (bare) {
        line += UpperCased(value);
        continue;
      }
      line += parameter.name + "=";
      AppendParameterValue(line, value);
    }
  }
  return line;
}

// The name and parameters of a property as it was read; empty when its
// lines do not hold them.
std::string HeaderOfRaw(std::string_view raw) {
  std::string line;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r' && raw[i] != '\n') {
      line += raw[i];
      continue;
    }
    size_t next = i + (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1);
    if (next >= raw.size() || !IsSpaceOrTab(raw[next])) break;
    i = next;  // the blank of the fold goes too
  }
  const size_t colon = ValueColon(line);
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

// A value of 3.0's escapes in 2.1's: a comma is text, a line end is a
// line end (said in quoted-printable).
std::string ValueIn21(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == ',') {
        out += ',';
      } else if (next == 'n' || next == 'N') {
        out += "\r\n";
      } else {
        out += value.substr(i, 2);
      }
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool NeedsQuotedPrintable(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return byte >= 0x80 || (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

bool IsAscii(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// `line` (the name and parameters) and a quoted-printable value, folded
// as any line is (rather than at soft breaks, which vobject does not read)
// at 75 octets; the codes of one UTF-8 character stay on one line.
void AppendQuotedPrintable(std::string& out, std::string line, std::string_view value) {
  constexpr size_t kOctets = 75;
  static const char kHex[] = "0123456789ABCDEF";
  bool any = false;
  for (size_t i = 0; i < value.size();) {
    size_t length = 1;
    if (static_cast<uint8_t>(value[i]) >= 0xC0) {  // a byte that begins no character is one alone
      length = std::clamp<size_t>(platform::Utf8CharacterLength(value, i), 1, value.size() - i);
    }
    std::string piece;
    for (size_t k = 0; k < length; ++k) {
      const auto b = static_cast<uint8_t>(value[i + k]);
      const bool last = i + k + 1 == value.size();
      if (b >= 0x20 && b < 0x7F && b != '=' && !(last && b == ' ')) {
        piece += static_cast<char>(b);
      } else {
        piece += '=';
        piece += kHex[b >> 4];
        piece += kHex[b & 15];
      }
    }
    if (any && line.size() + piece.size() > kOctets) {
      out += line;
      out += "\r\n";
      line = " ";
    }
    line += piece;
    any = true;
    i += length;
  }
  out += line;
  out += "\r\n";
}

// Lines of at most 75 octets, the continuations a blank in front; a UTF-8
// character is never split.
void AppendFolded(std::string& out, std::string_view line) {
  constexpr size_t kOctets = 75;
  bool first = true;
  while (true) {
    const size_t room = first ? kOctets : kOctets - 1;
    if (!first) out += ' ';
    if (line.size() <= room) {
      out += line;
      break;
    }
    size_t cut = room;
    size_t lead = cut;
    for (int back = 0; back < 3 && lead > 1 && platform::IsUtf8ContinuationByte(line[lead]); ++back) --lead;
    if (lead < cut && static_cast<uint8_t>(line[lead]) >= 0xC0 &&
        platform::Utf8CharacterLength(line, lead) > cut - lead) {
      cut = lead;
    }
    out += line.substr(0, cut);
    out += "\r\n";
    line.remove_prefix(cut);
    first = false;
  }
  out += "\r\n";
}

bool HasParameter(const std::vector<VCardParameter>& parameters, std::string_view name) {
  return FindParameter(parameters, name) != nullptr;
}

// A property written anew in `version`, from a card of `cardVersion`. An
// edited property of a card written in its own version keeps its name and
// parameters as they were written, when its value is written as plainly
// as it was.
void AppendProperty(std::string& out, const VCardProperty& given, VCardVersion version,
                    std::string_view cardVersion, bool ownVersion) {
  const VCardProperty property = PropertyFor(given, version, cardVersion);
  std::string header;
  if (ownVersion && given.edited && !given.oddHeader && !HasParameter(given.parameters, "ENCODING") &&
      !HasParameter(given.parameters, "CHARSET")) {
    header = HeaderOfRaw(given.raw);
  }
  if (version != VCardVersion::k21) {
    if (header.empty()) header = HeaderText(property);
    AppendFolded(out, header + ":" + property.value);
    return;
  }
  if (IsBase64(property.parameters)) {
    // An empty line ends it, so that no line after it is read as more of it.
    AppendFolded(out, (header.empty() ? HeaderText21(property) : header) + ":" + property.value);
    out += "\r\n";
    return;
  }
  const std::string value = ValueIn21(property.value);
  if (!NeedsQuotedPrintable(value)) {
    AppendFolded(out, (header.empty() ? HeaderText21(property) : header) + ":" + value);
    return;
  }
  header = HeaderText21(property);
  if (!IsAscii(value)) header += ";CHARSET=UTF-8";
  AppendQuotedPrintable(out, header + ";ENCODING=QUOTED-PRINTABLE:", value);
}

// Bytes read, written again; a line end added when the file ended without one.
void AppendRaw(std::string& out, std::string_view raw) {
  out += raw;
  if (!raw.ends_with('\n') && !raw.ends_with('\r')) out += "\r\n";
}

}  // namespace

std::string VCardOf(const CardContact& contact, VCardVersion version) {
  return SerializedVCard(CardOfContact(contact, version), version);
}

std::string SerializedVCard(const VCard& card, VCardVersion version) {
  // A card without VERSION was read as 3.0 and 4.0 are; 2.1 reads commas
  // as text.
  const bool own = card.version == VersionText(version) ||
                   (card.version.empty() && version != VCardVersion::k21);
  std::string out;
  if (own && !card.rawBegin.empty()) {
    AppendRaw(out, card.rawBegin);
  } else {
    out += "BEGIN:VCARD\r\n";
  }
  const bool rawVersion = own && !card.rawVersion.empty();
  if (!rawVersion) {
    out += "VERSION:";
    out += VersionText(version);
    out += "\r\n";
  }
  for (size_t i = 0; i <= card.properties.size(); ++i) {
    if (rawVersion && i == std::min(card.versionAt, card.properties.size())) {
      AppendRaw(out, card.rawVersion);
    }
    if (i == card.properties.size()) break;
    const VCardProperty& property = card.properties[i];
    if (own && !property.edited && !property.raw.empty()) {
      AppendRaw(out, property.raw);
    } else {
      AppendProperty(out, property, version, card.version, own);
    }
  }
  if (own && !card.rawEnd.empty()) {
    AppendRaw(out, card.rawEnd);
  } else {
    out += "END:VCARD\r\n";
  }
  return out;
}
