// vCard reading and writing. The reader takes what phones, mail clients and
// other address books write, of every version, and never gives up on a
// file: a line it cannot read is a problem at its line. Everything it does
// is one pass over the bytes, and it keeps no more than the limits in
// vcard.h of anything hostile input could make huge.
#include "formats/vcard.h"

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

namespace {

// ---- Plain text ----

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool IsName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsNameCharacter);
}

// ---- Quoted-printable ----

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Soft line breaks are gone already (the line was joined at them); an `=`
// that begins no code is itself.
std::string QuotedPrintableDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else if (text[i] == '=' && i + 1 == text.size()) {
      // a soft break at the very end of the card
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- Problems ----

// Problems are handed on a card at a time, in the order of their lines
// within it; after kVCardMaxProblems only counted.
struct ProblemLog {
  const std::function<void(ReadProblem&&)>& handOn;
  std::vector<ReadProblem> pending;
  int listed = 0;
  int unlisted = 0;
  int firstUnlistedLine = 0;
};

void Report(ProblemLog& log, int line, std::string message, bool cardWhole = false) {
  if (log.listed < kVCardMaxProblems) {
    log.pending.push_back({line, std::move(message), cardWhole});
    ++log.listed;
  } else if (log.unlisted++ == 0) {
    log.firstUnlistedLine = line;
  }
}

void HandOnProblems(ProblemLog& log) {
  std::stable_sort(log.pending.begin(), log.pending.end(),
                   [](const ReadProblem& a, const ReadProblem& b) { return a.line < b.line; });
  for (ReadProblem& problem : log.pending) log.handOn(std::move(problem));
  log.pending.clear();
}

// True when the last problem handed on counts those not listed.
bool FinishProblems(ProblemLog& log) {
  HandOnProblems(log);
  if (log.unlisted == 0) return false;
  log.handOn({log.firstUnlistedLine, std::to_string(log.unlisted) + " more problems not listed"});
  return true;
}

// ---- Lines ----

// The lines of a file as it is read. What was handed out stays in the
// window until the next line is looked at; the window keeps the logical
// line being read from `keepFrom` on, up to kVCardMaxCardBytes.
struct LineSource {
  explicit LineSource(TextInput& input) : input(input) {}
  TextInput& input;
  size_t position = 0;  // in the whole text
  int number = 0;       // of the line taken last
  size_t keepFrom = 0;
  bool keptLost = false;  // the line from keepFrom on no longer all there
  // The next line, found once for a look and a take.
  bool peeked = false;
  std::string_view peekedText;
  size_t peekedEnd = 0;  // where the line after it begins
  bool peekedCut = false;  // a line too long to hold: the rest of it is skipped when taken
  bool skipToLineEnd = false;
};

// The rest of a line too long to hold, read and dropped up to its end.
void SkipRestOfLine(LineSource& source) {
  TextInput& input = source.input;
  for (;;) {
    DropTextBefore(input, source.position);
    const std::string_view window = std::string_view(input.text).substr(source.position - input.base);
    const size_t end = window.find_first_of("\r\n");
    if (end != std::string_view::npos && (end + 1 < window.size() || input.ended)) {
      source.position += end + (window.compare(end, 2, "\r\n") == 0 ? 2 : 1);
      return;
    }
    // A CR at the end may be half of a CRLF.
    source.position = TextEnd(input) - (end != std::string_view::npos ? 1 : 0);
    if (!ReadMoreText(input)) {
      source.position = TextEnd(input);
      return;
    }
  }
}

const std::string_view* NextLine(LineSource& source) {
  TextInput& input = source.input;
  if (!source.peeked) {
    if (source.skipToLineEnd) {
      source.skipToLineEnd = false;
      SkipRestOfLine(source);
      source.keptLost = true;
    }
    for (;;) {
      const std::string_view window(input.text);
      const size_t at = source.position - input.base;
      if (at >= window.size() && input.ended) return nullptr;
      size_t end = window.find_first_of("\r\n", std::min(at, window.size()));
      if (end != std::string_view::npos && (end + 1 < window.size() || input.ended)) {
        source.peekedText = window.substr(at, end - at);
        end += window[end] == '\r' && end + 1 < window.size() && window[end + 1] == '\n' ? 2 : 1;
        source.peekedEnd = input.base + end;
        source.peekedCut = false;
        break;
      }
      if (end == std::string_view::npos && input.ended) {
        source.peekedText = window.substr(at);
        source.peekedEnd = TextEnd(input);
        source.peekedCut = false;
        break;
      }
      const size_t held = TextEnd(input) - source.position;
      if (held > kVCardMaxCardBytes) {
        source.peekedText = window.substr(at, kVCardMaxCardBytes);
        source.peekedEnd = source.position + kVCardMaxCardBytes;
        source.peekedCut = true;
        break;
      }
      if (source.position - source.keepFrom > kVCardMaxCardBytes) {
        source.keepFrom = source.position;
        source.keptLost = true;
      }
      DropTextBefore(input, source.keepFrom);
      ReadMoreText(input, std::max(held, kTextChunkBytes));
    }
    source.peeked = true;
  }
  return &source.peekedText;
}

void TakeLine(LineSource& source) {
  NextLine(source);
  source.position = source.peekedEnd;
  source.skipToLineEnd = source.peekedCut;
  source.peeked = false;
  ++source.number;
}

struct LogicalLine {
  std::string text;
  int first = 0;  // its first and last physical lines
  int last = 0;
  bool cut = false;
  bool endsWithEquals = false;  // the last piece added did (even after a cut)
};

void AppendPiece(LogicalLine& line, std::string_view piece) {
  if (!piece.empty()) line.endsWithEquals = piece.back() == '=';
  if (line.cut) return;
  const size_t room = kVCardMaxLineBytes - line.text.size();
  if (piece.size() <= room) {
    line.text.append(piece);
    return;
  }
  size_t keep = room;
  for (int back = 0; back < 3 && keep > 0 && platform::IsUtf8ContinuationByte(piece[keep]); ++back) --keep;
  line.text.append(piece.substr(0, keep));
  line.cut = true;
}

bool StartsWithBlank(std::string_view line) { return !line.empty() && IsSpaceOrTab(line.front()); }

// BEGIN:VCARD or END:VCARD, which a quoted-printable soft break at the end
// of a value must not swallow.
bool IsCardBoundary(std::string_view line) {
  return EqualsIgnoringCase(TrimmedBlanks(line), "END:VCARD") ||
         EqualsIgnoringCase(TrimmedBlanks(line), "BEGIN:VCARD");
}

bool IsBase64Line(std::string_view line) {
  return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
}

// ---- Content lines: name, parameters, value ----

// The pieces of `text` between the `separator`s outside double quotes; a
// quote that never closes is a plain character. At most `most` pieces;
// `more` says there were others.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text, char separator, size_t most,
                                                 bool& more) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    if (i < text.size() && text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      i = close == std::string_view::npos ? i + 1 : close + 1;
      continue;
    }
    if (i == text.size() || text[i] == separator) {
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

// Where the value begins: the first ':' that is outside a quoted
// parameter value; npos when there is none.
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

// The bare parameters of 2.1 that are encodings and value kinds; any other
// is a type.
std::string NameOfBareParameter(std::string_view upper) {
  for (const char* encoding : {"QUOTED-PRINTABLE", "BASE64", "8BIT", "7BIT"}) {
    if (upper == encoding) return "ENCODING";
  }
  for (const char* kind : {"INLINE", "URL", "CONTENT-ID", "CID"}) {
    if (upper == kind) return "VALUE";
  }
  return "TYPE";
}

// Unquoted; a quote left over (one that never closed) is dropped, as it
// could not be written back inside a value either.
std::string ParameterValueOf(std::string_view given) {
  if (given.size() >= 2 && given.front() == '"' && given.back() == '"') {
    given = given.substr(1, given.size() - 2);
  }
  std::string value = Utf8OfUndeclared(given);
  std::erase(value, '"');
  return value;
}

struct ContentLine {
  VCardProperty property;
  bool tooManyParameters = false;
  bool badParameterName = false;
  std::string unknownCharset;      // as the card named it, when iconv knows no such name
  std::string_view unknownReadAs;  // what its value was read as instead
};

void AddParameter(ContentLine& content, std::string name, std::string value) {
  std::vector<VCardParameter>& parameters = content.property.parameters;
  for (VCardParameter& parameter : parameters) {
    if (parameter.name != name) continue;
    if (static_cast<int>(parameter.values.size()) < kVCardMaxParameters) {
      parameter.values.push_back(std::move(value));
    } else {
      content.tooManyParameters = true;
    }
    return;
  }
  if (static_cast<int>(parameters.size()) < kVCardMaxParameters) {
    parameters.push_back({std::move(name), {std::move(value)}});
  } else {
    content.tooManyParameters = true;
  }
}

void ReadParameter(ContentLine& content, std::string_view piece) {
  const size_t equals = piece.find('=');
  const std::string_view name = TrimmedBlanks(piece.substr(0, equals));
  if (!IsName(name)) {
    if (!TrimmedBlanks(piece).empty()) content.badParameterName = true;
    return;
  }
  const std::string upper = UpperCased(name);
  if (equals == std::string_view::npos) {
    AddParameter(content, NameOfBareParameter(upper), std::string(name));
    return;
  }
  bool more = false;
  for (std::string_view value :
       SplitOutsideQuotes(piece.substr(equals + 1), ',', kVCardMaxParameters, more)) {
    AddParameter(content, upper, ParameterValueOf(value));
  }
  if (more) content.tooManyParameters = true;
}

const VCardParameter* FindParameter(const std::vector<VCardParameter>& parameters,
                                    std::string_view name) {
  for (const VCardParameter& parameter : parameters) {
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

enum class HeaderRead { kRead, kNoColon, kNoName };

// The group, name and parameters of a content line, up to its value.
HeaderRead ReadHeader(std::string_view line, ContentLine& content, size_t& valueStart) {
  const size_t colon = ValueColon(line);
  if (colon == std::string_view::npos) return HeaderRead::kNoColon;
  const std::string_view head = line.substr(0, colon);
  const size_t nameEnd = std::min(head.find(';'), head.size());
  std::string_view name = TrimmedBlanks(head.substr(0, nameEnd));
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    content.property.group = std::string(name.substr(0, dot));
    name = name.substr(dot + 1);
    if (!IsName(content.property.group)) return HeaderRead::kNoName;
  }
  if (!IsName(name)) return HeaderRead::kNoName;
  content.property.name = UpperCased(name);
  if (nameEnd < head.size()) {
    bool more = false;
    for (std::string_view piece :
         SplitOutsideQuotes(head.substr(nameEnd + 1), ';', kVCardMaxParameters, more)) {
      ReadParameter(content, piece);
    }
    if (more) content.tooManyParameters = true;
  }
  valueStart = colon + 1;
  return HeaderRead::kRead;
}

struct ReadLine {
  LogicalLine line;
  HeaderRead header = HeaderRead::kNoColon;
  ContentLine content;
};

// One content line from `first` on: the lines folded onto it (a blank in
// front), and for its encoding the quoted-printable soft breaks (an `=` at
// the end) and, in a 2.1 card, the unindented BASE64 lines of old phones.
ReadLine ReadContentLine(LineSource& source, std::string_view first, bool version21) {
  ReadLine read;
  read.line.first = read.line.last = source.number;
  AppendPiece(read.line, first);
  const std::string_view* next;
  while ((next = NextLine(source)) != nullptr && StartsWithBlank(*next)) {
    AppendPiece(read.line, next->substr(1));
    TakeLine(source);
  }
  size_t valueStart = 0;
  read.header = ReadHeader(read.line.text, read.content, valueStart);
  if (read.header != HeaderRead::kRead) {
    read.line.last = source.number;
    return read;
  }
  const std::vector<VCardParameter>& parameters = read.content.property.parameters;
  if (IsQuotedPrintable(parameters)) {
    while ((next = NextLine(source)) != nullptr) {
      if (read.line.endsWithEquals && !next->empty() && !IsCardBoundary(*next)) {
        if (!read.line.cut && !read.line.text.empty()) read.line.text.pop_back();
        AppendPiece(read.line, *next);
      } else if (StartsWithBlank(*next)) {
        AppendPiece(read.line, next->substr(1));
      } else {
        break;
      }
      TakeLine(source);
    }
  } else if (version21 && IsBase64(parameters)) {
    while ((next = NextLine(source)) != nullptr && IsBase64Line(*next)) {
      AppendPiece(read.line, *next);
      TakeLine(source);
    }
  }
  read.line.last = source.number;

  VCardProperty& property = read.content.property;
  property.line = read.line.first;
  const std::string_view value = std::string_view(read.line.text).substr(valueStart);
  if (IsBase64(parameters)) {
    property.value = std::string(value);
  } else {
    const VCardParameter* charset = FindParameter(parameters, "CHARSET");
    const std::string_view charsetName = charset ? std::string_view(charset->values.front()) : "";
    if (source.input.fromUnicode && !IsQuotedPrintable(parameters)) {
      // Already decoded with the file; a charset named here is the one the
      // card had before it was saved as UTF-16 or UTF-32.
      property.value = std::string(value);
    } else {
      std::string decodedBytes;
      if (IsQuotedPrintable(parameters)) decodedBytes = QuotedPrintableDecoded(value);
      const std::string_view bytes = IsQuotedPrintable(parameters) ? decodedBytes : value;
      bool known = true;
      property.value = Utf8OfCharset(bytes, charsetName, known);
      if (!known) {
        read.content.unknownCharset = std::string(charsetName);
        read.content.unknownReadAs = UndeclaredCharsetOf(bytes);
      }
    }
  }
  return read;
}

bool IsCardLine(const ReadLine& read, std::string_view name) {
  return read.header == HeaderRead::kRead && read.content.property.group.empty() &&
         read.content.property.name == name &&
         EqualsIgnoringCase(TrimmedBlanks(read.content.property.value), "VCARD");
}

struct CardReading {
  CardReading(const VCardHandlers& handlers, int mostCards)
      : handlers(handlers), log{handlers.problem, {}, 0, 0, 0}, mostCards(mostCards) {}
  const VCardHandlers& handlers;
  ProblemLog log;
  int mostCards;
  int cardsRead = 0;
  std::optional<VCard> card;
  size_t cardStart = 0;     // where its BEGIN line is in the text
  bool cardTooLarge = false;  // said; its lines are read past, not kept
  std::set<std::string> unknownCharsetsSaid;  // name and what it was read as
  bool tooManyProperties = false;
  bool tooManyCards = false;
  int outsideLines = 0;
  int firstOutsideLine = 0;
  // What the empty lines after a line of the card belong to.
  enum class Last { kBegin, kVersion, kProperty } last = Last::kBegin;
};

void EndCard(CardReading& reading) {
  if (reading.cardTooLarge) {
    HandOnProblems(reading.log);
  } else if (reading.cardsRead < reading.mostCards) {
    ++reading.cardsRead;
    HandOnProblems(reading.log);
    reading.handlers.card(std::move(*reading.card));
  } else if (!reading.tooManyCards) {
    Report(reading.log, reading.card->line,
           "more than " + std::to_string(reading.mostCards) + " cards: the rest skipped");
    reading.tooManyCards = true;
  }
  reading.card.reset();
  reading.cardTooLarge = false;
  reading.tooManyProperties = false;
}

// A card is held whole only up to kVCardMaxCardBytes: past that it is said
// and the rest of it read past.
void CheckCardSize(CardReading& reading, size_t position) {
  if (!reading.card || reading.cardTooLarge ||
      position - reading.cardStart <= kVCardMaxCardBytes) {
    return;
  }
  Report(reading.log, reading.card->line,
         "card larger than " + std::to_string(kVCardMaxCardBytes >> 20) + " MiB: skipped");
  reading.cardTooLarge = true;
  const int line = reading.card->line;
  reading.card.emplace();  // what it held is let go now
  reading.card->line = line;
}

// A charset name as a message shows it: printable ASCII, not too long (it
// comes from the file and goes to a terminal).
std::string ShownCharsetName(std::string_view name) {
  constexpr size_t kShown = 60;
  std::string shown;
  for (char c : name.substr(0, kShown)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (name.size() > kShown) shown += "...";
  return shown;
}

// Once a file for each unknown name, in any case, and what it was read as.
void ReportUnknownCharset(CardReading& reading, const ContentLine& content, int line) {
  const std::string shown = ShownCharsetName(content.unknownCharset);
  std::string said = UpperCased(shown) + '\n' + std::string(content.unknownReadAs);
  if (static_cast<int>(reading.unknownCharsetsSaid.size()) < kVCardMaxProblems &&
      !reading.unknownCharsetsSaid.insert(std::move(said)).second) {
    return;
  }
  Report(reading.log, line,
         "unknown character set " + shown + "; read as " + std::string(content.unknownReadAs),
         true);
}

void TakeIntoCard(CardReading& reading, ReadLine& read) {
  ProblemLog& log = reading.log;
  const int line = read.line.first;
  if (read.header == HeaderRead::kNoColon) {
    Report(log, line, "line without ':' skipped");
    return;
  }
  if (read.header == HeaderRead::kNoName) {
    Report(log, line, "line without a property name skipped");
    return;
  }
  VCardProperty& property = read.content.property;
  if (read.line.cut) {
    Report(
        log, line,
        property.name + " longer than " + std::to_string(kVCardMaxLineBytes >> 20) + " MiB: cut");
  }
  if (read.content.tooManyParameters) {
    Report(log, line,
           property.name + " has more than " + std::to_string(kVCardMaxParameters) +
               " parameters or values: the rest skipped");
  }
  if (read.content.badParameterName) {
    Report(log, line, "parameter of " + property.name + " without a name skipped", true);
  }
  if (!read.content.unknownCharset.empty()) ReportUnknownCharset(reading, read.content, line);
  // A line that lost something is written anew, without what it lost; one
  // that was only odd stays as it was written.
  if (read.line.cut || read.content.tooManyParameters) property.raw.clear();
  // A line that began as a folded part of a blank one would join the line
  // written before it: it is written anew too.
  if (property.raw.starts_with(' ') || property.raw.starts_with('\t')) property.raw.clear();
  property.oddHeader = read.content.badParameterName;
  VCard& card = *reading.card;
  if (property.name == "VERSION" && property.group.empty()) {
    if (card.version.empty()) {
      card.version = std::string(TrimmedBlanks(property.value));
      card.rawVersion = std::move(property.raw);
      card.versionAt = card.properties.size();
      reading.last = CardReading::Last::kVersion;
    }
    return;
  }
  if (static_cast<int>(card.properties.size()) >= kVCardMaxProperties) {
    if (!reading.tooManyProperties) {
      Report(log, line,
             "card has more than " + std::to_string(kVCardMaxProperties) +
                 " properties: the rest skipped");
      reading.tooManyProperties = true;
    }
    return;
  }
  card.properties.push_back(std::move(property));
  reading.last = CardReading::Last::kProperty;
}

// An empty line inside a card stays with the line before it, so that a
// quoted-printable value ended by it is ended by it again.
void TakeEmptyLine(CardReading& reading, std::string_view bytes) {
  if (!reading.card) return;
  VCard& card = *reading.card;
  std::string* raw = reading.last == CardReading::Last::kBegin     ? &card.rawBegin
                     : reading.last == CardReading::Last::kVersion ? &card.rawVersion
                                                                    : &card.properties.back().raw;
  if (!raw->empty()) raw->append(bytes);
}

// ---- Structured values ----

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

// ---- Contacts of cards ----

void NoteIgnored(std::vector<std::string>& ignored, const std::string& name) {
  if (std::find(ignored.begin(), ignored.end(), name) != ignored.end()) return;
  if (static_cast<int>(ignored.size()) < kVCardMaxIgnoredNames) {
    ignored.push_back(name);
  } else if (static_cast<int>(ignored.size()) == kVCardMaxIgnoredNames) {
    ignored.push_back("...");
  }
}

// Properties about the card rather than the person: not worth a word.
bool IsAboutTheCard(std::string_view name) {
  for (const char* quiet : {"PRODID", "REV", "KIND", "SOURCE", "NAME", "PROFILE", "CLIENTPIDMAP",
                            "SORT-STRING", "CLASS"}) {
    if (name == quiet) return true;
  }
  return false;
}

const std::vector<std::string>& Component(const std::vector<std::vector<std::string>>& parts,
                                          size_t index) {
  static const std::vector<std::string> kNone;
  return index < parts.size() ? parts[index] : kNone;
}

// The values of a component (street lines, given names) as one text; the
// blanks a text starts with are kept, as a record keeps "  12 Main St".
std::string Joined(const std::vector<std::string>& values, std::string_view separator) {
  std::string out;
  for (const std::string& value : values) {
    const std::string_view text = TrimmedBlanks(value);
    if (text.empty()) continue;
    if (!out.empty()) {
      out += separator;
      out += text;
    } else {
      out = value.substr(0, value.find_last_not_of(" \t") + 1);
    }
  }
  return out;
}

// No real card gives a number or an address more than a few.
constexpr size_t kMostTypes = 20;

struct Typing {
  std::vector<std::string> types;
  int preference = 0;
};

// TYPE values lower case, "pref" among them (3.0, and 2.1's bare PREF)
// meaning preference 1 unless PREF says otherwise (4.0).
Typing TypingOf(const VCardProperty& property) {
  Typing typing;
  bool pref = false;
  if (const VCardParameter* type = FindParameter(property.parameters, "TYPE")) {
    for (const std::string& value : type->values) {
      bool more = false;
      for (std::string_view piece : SplitOutsideQuotes(value, ',', kVCardMaxParameters, more)) {
        const std::string lower = LowerAscii(TrimmedBlanks(piece));
        if (lower == "pref") {
          pref = true;
        } else if (!lower.empty() && typing.types.size() < kMostTypes &&
                   std::find(typing.types.begin(), typing.types.end(), lower) ==
                       typing.types.end()) {
          typing.types.push_back(lower);
        }
      }
    }
  }
  if (const VCardParameter* given = FindParameter(property.parameters, "PREF")) {
    const std::string_view digits = TrimmedBlanks(given->values.front());
    if (!digits.empty() && digits.size() <= 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int value = std::stoi(std::string(digits));
      if (value >= 1 && value <= 100) typing.preference = value;
    }
  }
  if (typing.preference == 0 && pref) typing.preference = 1;
  return typing;
}

// A tel: URI (4.0), after its "tel:", as the number it names, its extension
// kept in words so that it is not taken for a plain number:
// "+1-555-555-5555 ext. 55".
std::string NumberOfTelUri(std::string_view uri) {
  bool more = false;
  const std::vector<std::string_view> parts =
      SplitOutsideQuotes(uri, ';', kVCardMaxParameters, more);
  std::string number(TrimmedBlanks(parts.front()));
  if (number.empty()) return number;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (StartsWithIgnoringCase(parts[i], "ext=")) {
      const std::string_view extension = TrimmedBlanks(parts[i].substr(4));
      if (!extension.empty()) number += " ext. " + std::string(extension);
    }
  }
  return number;
}

void AddNotes(CardContact& contact, std::string_view value) {
  const std::vector<std::string> lines = NoteLines(value);
  contact.notes.insert(contact.notes.end(), lines.begin(), lines.end());
}

void AddAddress(CardContact& contact, const VCardProperty& property, int index) {
  const auto parts = StructuredValue(property.value);
  CardAddress address;
  address.poBox = Joined(Component(parts, 0), ", ");
  address.extended = Joined(Component(parts, 1), ", ");
  address.street = Joined(Component(parts, 2), ", ");
  address.city = Joined(Component(parts, 3), ", ");
  address.region = Joined(Component(parts, 4), ", ");
  address.postalCode = Joined(Component(parts, 5), ", ");
  address.country = Joined(Component(parts, 6), ", ");
  if ((address.poBox + address.extended + address.street + address.city + address.region +
       address.postalCode + address.country)
          .empty()) {
    return;
  }
  Typing typing = TypingOf(property);
  address.types = std::move(typing.types);
  address.preference = typing.preference;
  address.property = index;
  contact.addresses.push_back(std::move(address));
}

// Our own cards say which telephone field of a record a number is for
// where its place among the numbers would not: a number of Phone 2 alone.
constexpr char kRecordFieldParameter[] = "X-ADDRIBOX-PHONE";

void AddPhone(CardContact& contact, const VCardProperty& property, int index) {
  const std::string text = UnescapedText(property.value);
  const std::string_view value = TrimmedBlanks(text);
  CardPhone phone;
  std::string_view uri = value;
  while (StartsWithIgnoringCase(uri, "tel:")) uri = TrimmedBlanks(uri.substr(4));
  phone.number = uri.size() < value.size() ? NumberOfTelUri(uri) : std::string(value);
  if (phone.number.empty()) return;
  Typing typing = TypingOf(property);
  phone.types = std::move(typing.types);
  phone.preference = typing.preference;
  phone.property = index;
  if (const VCardParameter* field = FindParameter(property.parameters, kRecordFieldParameter)) {
    const std::string_view value = TrimmedBlanks(field->values.front());
    if (value == "1" || value == "2") phone.recordField = value[0] - '0';
  }
  contact.phones.push_back(std::move(phone));
}

// ---- Writing ----

void AddProperty(VCard& card, std::string name, std::vector<VCardParameter> parameters,
                 std::string value) {
  VCardProperty property;
  property.name = std::move(name);
  property.parameters = std::move(parameters);
  property.value = std::move(value);
  card.properties.push_back(std::move(property));
}

std::string Components(std::initializer_list<std::string_view> components) {
  std::string out;
  bool first = true;
  for (std::string_view component : components) {
    if (!first) out += ';';
    out += EscapedText(component);
    first = false;
  }
  return out;
}

// TYPE values without "pref", and the preference said as the version says it.
std::vector<VCardParameter> TypeParameters(const std::vector<std::string>& types, int preference,
                                           VCardVersion version) {
  std::vector<std::string> values;
  for (const std::string& type : types) {
    std::string value(TrimmedBlanks(type));
    std::erase_if(value, [](char c) { return c == '"' || c == '\r' || c == '\n'; });
    if (!value.empty() && !EqualsIgnoringCase(value, "pref")) values.push_back(value);
  }
  if (version != VCardVersion::k4 && preference == 1) values.push_back("pref");
  std::vector<VCardParameter> parameters;
  if (!values.empty()) parameters.push_back({"TYPE", std::move(values)});
  if (version == VCardVersion::k4 && preference > 0) {
    parameters.push_back({"PREF", {std::to_string(std::min(preference, 100))}});
  }
  return parameters;
}

std::string NonEmptyFormattedName(const CardContact& contact) {
  std::string name(TrimmedBlanks(contact.formattedName));
  if (name.empty()) name = Joined({contact.firstName, contact.lastName}, " ");
  if (name.empty()) name = std::string(TrimmedBlanks(contact.organization));
  if (name.empty()) name = std::string(TrimmedBlanks(contact.uid));
  for (const CardPhone& phone : contact.phones) {
    if (name.empty()) name = std::string(TrimmedBlanks(phone.number));
  }
  if (name.empty()) name = "(no name)";
  return name;
}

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
    if (static_cast<uint8_t>(value[i]) >= 0xC0) {
      length = std::min(platform::Utf8CharacterLength(value, i), value.size() - i);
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

const char* VersionText(VCardVersion version) {
  return version == VCardVersion::k4 ? "4.0" : version == VCardVersion::k21 ? "2.1" : "3.0";
}

bool ReadVCards(TextInput& input, const VCardHandlers& handlers, int mostCards) {
  CardReading reading(handlers, mostCards);
  LineSource source(input);
  ReadMoreText(input);
  source.position = source.keepFrom = input.base;
  for (;;) {
    // The window keeps the logical line from its start on, for its bytes.
    source.keepFrom = source.position;
    source.keptLost = false;
    DropTextBefore(input, source.position);
    const std::string_view* next = NextLine(source);
    if (next == nullptr) break;
    const std::string_view first = *next;
    const size_t start = source.position;
    TakeLine(source);
    if (TrimmedBlanks(first).empty()) {
      if (!reading.cardTooLarge && !source.peekedCut) {
        TakeEmptyLine(reading, TextBetween(input, start, source.position));
      }
      continue;
    }
    ReadLine line = ReadContentLine(source, first, reading.card && reading.card->version == "2.1");
    std::string raw;
    if (!source.keptLost) raw = std::string(TextBetween(input, start, source.position));
    if (IsCardLine(line, "BEGIN")) {
      if (reading.card) {
        if (!reading.cardTooLarge) Report(reading.log, reading.card->line, "card without END:VCARD");
        EndCard(reading);
      }
      reading.card.emplace();
      reading.card->line = line.line.first;
      reading.card->rawBegin = std::move(raw);
      reading.cardStart = start;
      reading.last = CardReading::Last::kBegin;
      CheckCardSize(reading, source.position);
    } else if (!reading.card) {
      if (reading.outsideLines == 0) reading.firstOutsideLine = line.line.first;
      reading.outsideLines += line.line.last - line.line.first + 1;
    } else if (IsCardLine(line, "END")) {
      reading.card->rawEnd = std::move(raw);
      EndCard(reading);
    } else if (!reading.cardTooLarge) {
      line.content.property.raw = std::move(raw);
      TakeIntoCard(reading, line);
      CheckCardSize(reading, source.position);
    }
  }
  if (reading.card) {
    if (!reading.cardTooLarge) Report(reading.log, reading.card->line, "card without END:VCARD");
    EndCard(reading);
  }
  if (reading.outsideLines > 0) {
    Report(reading.log, reading.firstOutsideLine,
           "text outside a card skipped (" + std::to_string(reading.outsideLines) +
               (reading.outsideLines == 1 ? " line)" : " lines)"));
  }
  return FinishProblems(reading.log);
}

VCardsRead ParseVCards(std::string_view bytes) {
  VCardsRead read;
  TextInput input = TextInputOf(bytes);
  const bool countsUnlisted = ReadVCards(
      input, {[&](VCard&& card) { read.cards.push_back(std::move(card)); },
              [&](ReadProblem&& problem) { read.problems.push_back(std::move(problem)); }},
      kVCardMaxCards);
  // In line order, as a file read whole; the count of those not listed last.
  std::stable_sort(read.problems.begin(), read.problems.end() - (countsUnlisted ? 1 : 0),
                   [](const ReadProblem& a, const ReadProblem& b) { return a.line < b.line; });
  return read;
}

std::vector<std::vector<std::string>> StructuredValue(std::string_view value) {
  std::vector<std::vector<std::string>> components(1);
  size_t start = 0;
  const auto endValue = [&](size_t end) {
    components.back().emplace_back();
    AppendUnescaped(components.back().back(), value.substr(start, end - start));
    start = end + 1;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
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

CardContact ContactOfCard(const VCard& card, std::vector<std::string>& ignored) {
  CardContact contact;
  contact.line = card.line;
  bool haveName = false;
  bool haveOrganization = false;
  for (const VCardProperty& property : card.properties) {
    const int index = static_cast<int>(&property - card.properties.data());
    const std::string& name = property.name;
    const bool field = name == "N" || name == "FN" || name == "ORG" || name == "ADR" ||
                       name == "TEL" || name == "NOTE" || name == "UID";
    if (field && IsBase64(property.parameters)) {
      NoteIgnored(ignored, name + " in BASE64");
    } else if (name == "N") {
      if (haveName) continue;
      const auto parts = StructuredValue(property.value);
      contact.lastName = Joined(Component(parts, 0), " ");
      std::vector<std::string> given = Component(parts, 1);
      const std::vector<std::string>& additional = Component(parts, 2);
      given.insert(given.end(), additional.begin(), additional.end());
      contact.firstName = Joined(given, " ");
      contact.title = Joined(Component(parts, 3), " ");
      contact.suffix = Joined(Component(parts, 4), " ");
      haveName = !(contact.lastName + contact.firstName + contact.title + contact.suffix).empty();
    } else if (name == "FN") {
      if (contact.formattedName.empty()) {
        contact.formattedName = std::string(TrimmedBlanks(UnescapedText(property.value)));
      }
    } else if (name == "ORG") {
      if (haveOrganization) continue;
      contact.organization = Joined(Component(StructuredValue(property.value), 0), ", ");
      haveOrganization = !contact.organization.empty();
    } else if (name == "ADR") {
      AddAddress(contact, property, index);
    } else if (name == "TEL") {
      AddPhone(contact, property, index);
    } else if (name == "NOTE") {
      AddNotes(contact, property.value);
    } else if (name == "UID") {
      if (contact.uid.empty()) contact.uid = std::string(TrimmedBlanks(UnescapedText(property.value)));
    } else if (name == "KIND" || name == "X-ABSHOWAS") {
      // A firm's card: 4.0 says KIND:org, Apple's X-ABShowAs:COMPANY.
      const std::string kind = LowerAscii(TrimmedBlanks(UnescapedText(property.value)));
      if (kind == "org" || kind == "organization" || kind == "company") contact.isCompany = true;
    } else if (!IsAboutTheCard(name)) {
      NoteIgnored(ignored, name);
    }
  }
  return contact;
}

std::vector<std::string> ReadVCardContactsFrom(TextInput& input, const ContactHandlers& handlers,
                                               int mostCards) {
  std::vector<std::string> ignored;
  ReadVCards(input,
             {[&](VCard&& card) { handlers.contact(ContactOfCard(card, ignored)); },
              handlers.problem},
             mostCards);
  return ignored;
}

ContactsRead ReadVCardContacts(std::string_view bytes) {
  ContactsRead read;
  const VCardsRead parsed = ParseVCards(bytes);
  read.problems = parsed.problems;
  read.contacts.reserve(parsed.cards.size());
  for (const VCard& card : parsed.cards) read.contacts.push_back(ContactOfCard(card, read.ignored));
  return read;
}

VCard CardOfContact(const CardContact& contact, VCardVersion version) {
  VCard card;
  card.version = VersionText(version);
  if (!TrimmedBlanks(contact.uid).empty()) AddProperty(card, "UID", {}, EscapedText(contact.uid));
  AddProperty(card, "FN", {}, EscapedText(NonEmptyFormattedName(contact)));
  AddProperty(card, "N", {},
              Components({contact.lastName, contact.firstName, "", contact.title, contact.suffix}));
  if (!TrimmedBlanks(contact.organization).empty()) {
    AddProperty(card, "ORG", {}, EscapedText(contact.organization));
  }
  for (const CardAddress& address : contact.addresses) {
    if ((address.poBox + address.extended + address.street + address.city + address.region +
         address.postalCode + address.country)
            .empty()) {
      continue;
    }
    const std::vector<std::string> types =
        address.types.empty() ? std::vector<std::string>{"home"} : address.types;
    AddProperty(card, "ADR", TypeParameters(types, address.preference, version),
                Components({address.poBox, address.extended, address.street, address.city,
                            address.region, address.postalCode, address.country}));
  }
  static const char* const kTypeOfPlace[] = {"home", "work"};
  int written = 0;
  for (const CardPhone& phone : contact.phones) {
    if (TrimmedBlanks(phone.number).empty()) continue;
    // A record's number is typed and preferred by its field, the others by their place.
    const bool ofField = phone.recordField == 1 || phone.recordField == 2;
    const int place = ofField ? phone.recordField - 1 : written;
    const std::vector<std::string> types = !phone.types.empty() ? phone.types
                                           : place < 2
                                               ? std::vector<std::string>{kTypeOfPlace[place]}
                                               : std::vector<std::string>{"voice"};
    std::vector<VCardParameter> parameters = TypeParameters(types, place == 0 ? 1 : 0, version);
    if (ofField && place != written) {
      parameters.push_back({kRecordFieldParameter, {std::to_string(phone.recordField)}});
    }
    AddProperty(card, "TEL", std::move(parameters), EscapedText(phone.number));
    ++written;
  }
  std::string notes;
  for (size_t i = 0; i < contact.notes.size(); ++i) {
    if (i > 0) notes += '\n';
    notes += contact.notes[i];
  }
  if (notes.find_first_not_of("\n \t") != std::string::npos) {
    AddProperty(card, "NOTE", {}, EscapedText(notes));
  }
  return card;
}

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
