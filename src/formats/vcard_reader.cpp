// vCard reading. The reader takes what phones, mail clients and
// other address books write, of every version, and never gives up on a
// file: a line it cannot read is a problem at its line. Everything it does
// is one pass over the bytes, and it keeps no more than the limits in
// vcard_reader.h of anything hostile input could make huge.
#include "formats/vcard_reader.h"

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

}  // namespace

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
