// docs/OUTPUT_SEQUENCES.md says what the code does: its tables are read
// and each row compared with the tokenizer's table and the flood cut's
// classes; the sequences the scanner follows are found by trying every
// mode, control and escape sequence on it, and must be those the
// document lists as followed, no more and no fewer.
#include <gtest/gtest.h>

#include <compare>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resident/output_scanner.h"
#include "resident/output_tokens.h"
#include "scanner_trace.h"

namespace {

using platform::OutputAction;
using platform::OutputState;

using Row = std::vector<std::string>;

// Strips spaces only, no tabs. "  a b " has its first other character at 2 and its last at 4, so 4
// + 1 - 2 = 3 characters are kept. Text of spaces alone returns early, as substr would throw on
// npos.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// The rows of the tables of each "## " section, header and rule left out;
// each cell trimmed, its code quotes taken off.
std::map<std::string, std::vector<Row>> TablesOfDoc() {
  // A document that cannot be opened gives no lines and an empty map; the tests notice by
  // asserting that their section has rows.
  std::ifstream in(ADDRIBOX_SOURCE_DIR "/docs/OUTPUT_SEQUENCES.md");
  std::map<std::string, std::vector<Row>> tables;
  std::string section, line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      section = line.substr(3);
      header = true;
      continue;
    }
    // Any line outside a table arms `header` again, so a second table in the same section loses
    // its column names too, and its rows join those of the first.
    if (line.empty() || line[0] != '|') {
      header = true;
      continue;
    }
    // The rule must be written with no space after its first bar, or it is taken for a row.
    if (line.rfind("|---", 0) == 0) continue;
    if (header) {  // the first row of a table names its columns
      header = false;
      continue;
    }
    Row row;
    // Without the first bar there is no empty cell in front, and getline gives none after the
    // last: "| a | b |" makes two cells. A bar inside a cell would split it, so that byte has to
    // be written 0x7C.
    std::stringstream cells(line.substr(1));
    for (std::string cell; std::getline(cells, cell, '|');) {
      cell = Trim(cell);
      // The size check keeps a cell that is a lone backquote as it is.
      if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
        cell = cell.substr(1, cell.size() - 2);
      }
      row.push_back(cell);
    }
    tables[section].push_back(row);
  }
  return tables;
}

// A byte as the tables write it: itself, SP, or 0xNN.
char ByteOf(const std::string& token) {
  if (token == "SP") return ' ';
  if (token.size() == 4 && token.rfind("0x", 0) == 0) {
    return static_cast<char>(std::stoi(token.substr(2), nullptr, 16));
  }
  // A token of another length fails the test, but reading goes on with its first character.
  EXPECT_EQ(token.size(), 1u) << token;
  return token.empty() ? '\0' : token[0];
}

// Splits at runs of white space, which is why the tables must write a space byte as SP.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::stringstream in(text);
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// A sequence: its leader, intermediate and final (0: none).
struct Sequence {
  char leader = 0, intermediate = 0, final = 0;
  // Gives the order that std::set and std::map need, and the equality used to compare whole sets.
  auto operator<=>(const Sequence&) const = default;
};

Sequence CsiOf(const std::string& text) {
  const std::vector<std::string> tokens = Tokens(text);
  EXPECT_GE(tokens.size(), 2u) << text;
  EXPECT_EQ(tokens.front(), "CSI") << text;
  Sequence sequence;
  sequence.final = ByteOf(tokens.back());
  // The bytes between CSI and the final are told apart by range: "CSI ? h" gives leader '?' and
  // final 'h', "CSI ! p" gives intermediate '!' and final 'p'. Of two bytes of the same sort the
  // last is kept.
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    const char byte = ByteOf(tokens[i]);
    (byte >= 0x3C && byte <= 0x3F ? sequence.leader : sequence.intermediate) = byte;
  }
  return sequence;
}

// The words must match the third column of the control sequence table letter for letter.
const char* KindName(platform::CsiKind kind) {
  switch (kind) {
    case platform::CsiKind::kPen:
      return "pen";
    case platform::CsiKind::kInPlace:
      return "in place";
    case platform::CsiKind::kUpward:
      return "upward";
    case platform::CsiKind::kOther:
      return "other";
  }
  return "?";
}

// No leader, then the four bytes that CsiOf takes for one, 0x3C to 0x3F.
constexpr char kLeaders[] = {0, '<', '=', '>', '?'};

// What the scanner leaves after `bytes`, modes and all.
std::string ModesAfter(const std::string& bytes) {
  // Should the trace hold no "|i", substr throws and the test fails, rather than two empty strings
  // comparing equal.
  const std::string trace = output_streams::ScannerTrace(bytes);
  return trace.substr(trace.rfind("|i"));  // after the bytes, the modes
}

// The prefixes the scanner is tried after: its defaults, and a G0, shift,
// origin mode and insert mode other than them.
const std::string kPrefixes[] = {"", "\x1b(0\x0e\x1b[?6h\x1b[4h"};
// What saves the modes is seen when they are changed and restored after it.
const std::string kChangeAndRestore = "\x1b(B\x0f\x1b[?6l\x1b[4l\x1b" "8";

// Whether `sequence` changes what the scanner follows, at once or when the
// modes it may have saved are restored; `undo` is written after it for the
// second try, before the restore.
bool Followed(const std::string& sequence, const std::string& restore = kChangeAndRestore) {
  for (const std::string& prefix : kPrefixes) {
    // Each sequence is compared with the same input without it. Setting a mode to the value it
    // already has shows nothing, so CSI 4 l needs the second prefix, which turned insert mode on,
    // and CSI 4 h the first.
    if (ModesAfter(prefix + sequence) != ModesAfter(prefix)) return true;
    // A sequence that only saves changes nothing at once. With `restore` after it, the modes come
    // back as it saved them, where the input without it brings back something else.
    if (ModesAfter(prefix + sequence + restore) != ModesAfter(prefix + restore)) return true;
  }
  return false;
}

// Only a cell that is exactly the dash means not followed; other text, even an empty cell, counts
// as listed.
bool Listed(const std::string& scannerColumn) { return scannerColumn != "—"; }

TEST(OutputSequencesDoc, EachControlSequenceIsCutAsTheDocumentSays) {
  const std::vector<Row> rows = TablesOfDoc()["Control sequences"];
  ASSERT_FALSE(rows.empty());
  std::set<Sequence> documented, followedInDoc;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 6u) << row[0];
    const Sequence s = CsiOf(row[0]);
    EXPECT_TRUE(documented.insert(s).second) << row[0] << " twice";
    // CsiKindOf is given no intermediate, so a sequence that has one is classed as other here
    // without asking it.
    const platform::CsiKind kind =
        s.intermediate != 0 ? platform::CsiKind::kOther : platform::CsiKindOf(s.leader, s.final);
    EXPECT_EQ(row[2], KindName(kind)) << row[0];
    if (Listed(row[5])) followedInDoc.insert(s);
  }
  std::set<Sequence> followed;
  for (const char leader : kLeaders) {
    // A row listed as followed with an intermediate not named here would fail below, because it is
    // never tried; such a byte has to be added to this list.
    for (const char intermediate : {'\0', ' ', '!', '"', '$', '\''}) {
      for (int final = 0x40; final <= 0x7E; ++final) {
        const Sequence s{leader, intermediate, static_cast<char>(final)};
        // The document must have a row for each sequence the flood cut puts in a class of its own;
        // those of kind other may be left out unless the scanner follows them.
        if (intermediate == 0 &&
            platform::CsiKindOf(leader, s.final) != platform::CsiKind::kOther) {
          EXPECT_EQ(documented.count(s), 1u) << "CSI " << leader << " " << s.final;
        }
        // One parameter string with an effect is enough to count the sequence as followed, since
        // many do nothing without the right number. A mode's final, for instance, needs a mode the
        // scanner knows.
        for (const std::string parameters : {"", "2", "4", "5", "7", "3;20"}) {
          // The parts must come in this order to be one sequence: leader '?', parameters "5",
          // intermediate '$' and final 'p' make ESC [ ? 5 $ p.
          std::string sequence = "\x1b[";
          if (leader != 0) sequence += leader;
          sequence += parameters;
          if (intermediate != 0) sequence += intermediate;
          sequence += s.final;
          if (Followed(sequence)) followed.insert(s);
        }
      }
    }
  }
  // Both directions are checked row by row, not by comparing the sets, so that a failure names the
  // sequence and the side it is absent from.
  for (const Sequence& s : followed) {
    EXPECT_EQ(followedInDoc.count(s), 1u)
        << "followed, not in the document: CSI " << s.leader << " " << s.intermediate << " "
        << s.final;
  }
  for (const Sequence& s : followedInDoc) {
    EXPECT_EQ(followed.count(s), 1u)
        << "in the document, not followed: CSI " << s.leader << " " << s.intermediate << " "
        << s.final;
  }
}

TEST(OutputSequencesDoc, TheModesFollowedAreThoseTheDocumentLists) {
  const std::vector<Row> rows = TablesOfDoc()["Modes"];
  ASSERT_FALSE(rows.empty());
  std::set<std::string> documented, followed;
  for (const Row& row : rows) documented.insert(row[0]);
  for (const std::string leader : {"", "?"}) {
    // A documented mode above this limit would be reported as not followed, so the limit has to
    // grow with the table.
    for (int mode = 0; mode <= 2200; ++mode) {
      const std::string number = leader + std::to_string(mode);
      const std::string set = "\x1b[" + number + "h", reset = "\x1b[" + number + "l";
      // The third try is for a mode that saves when set and restores when reset: the modes are
      // changed between the two, and the reset comes last, so what it brings back is what shows.
      if (Followed(set) || Followed(reset) || Followed(set, kChangeAndRestore + reset)) {
        followed.insert(number);
      }
    }
  }
  // Compared as text, so the table must write a mode as built above: the leader directly before
  // the number, no leading zeros.
  EXPECT_EQ(followed, documented);
}

TEST(OutputSequencesDoc, EachEscapeSequenceIsReadAsTheDocumentSays) {
  const std::vector<Row> rows = TablesOfDoc()["Escape sequences"];
  ASSERT_FALSE(rows.empty());
  std::map<Sequence, Row> documented;
  std::set<Sequence> followedInDoc;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    const std::vector<std::string> tokens = Tokens(row[0]);
    ASSERT_TRUE(tokens.size() == 2 || tokens.size() == 3) << row[0];
    ASSERT_EQ(tokens[0], "ESC");
    const char intermediate = tokens.size() == 3 ? ByteOf(tokens[1]) : 0;
    // A row whose last token is "any" stands for all 79 finals from 0x30 to 0x7E; another row
    // gives one. If two rows cover the same sequence, the later one is kept in `documented`.
    for (int final = 0x30; final <= 0x7E; ++final) {
      if (tokens.back() != "any" && ByteOf(tokens.back()) != final) continue;
      const Sequence s{0, intermediate, static_cast<char>(final)};
      documented[s] = row;
      if (Listed(row[4])) followedInDoc.insert(s);
    }
  }
  std::set<Sequence> followed;
  for (const char intermediate : {'\0', ' ', '#', '%', '(', ')', '*', '+'}) {
    for (int final = 0x30; final <= 0x7E; ++final) {
      const Sequence s{0, intermediate, static_cast<char>(final)};
      std::string sequence = "\x1b";
      if (intermediate != 0) sequence += intermediate;
      sequence += s.final;
      // Only the byte directly after ESC can open something longer, so the tokenizer's own table
      // is asked for these alone.
      if (intermediate == 0) {
        const OutputAction action =
            platform::NextOutputTransition(OutputState::kEscape, static_cast<uint8_t>(final))
                .action;
        const char* reader = action == OutputAction::kCsiEnter             ? "control sequence"
                             : action == OutputAction::kStringStart        ? "string"
                             : action == OutputAction::kIgnoredStringStart ? "ignored string"
                                                                           : "final";
        // Looked up with find, as operator[] would add an empty row for each sequence the document
        // leaves out.
        const auto row = documented.find(s);
        if (row != documented.end()) {
          EXPECT_EQ(row->second[2], reader) << row->second[0];
        } else {
          // A sequence may be left out of the document only if it ends here; those that open a
          // control sequence or a string need a row.
          EXPECT_STREQ(reader, "final") << "not in the document: ESC " << s.final;
        }
        // An opener such as ESC [ is not yet a whole sequence, so what it leaves in the scanner is
        // no answer; control sequences have their own test.
        if (action != OutputAction::kEscapeDispatch) continue;  // opens more
      }
      if (Followed(sequence)) followed.insert(s);
    }
  }
  EXPECT_EQ(followed, followedInDoc);
}

TEST(OutputSequencesDoc, EachStringEndsAsTheDocumentSays) {
  const std::vector<Row> rows = TablesOfDoc()["Strings"];
  ASSERT_FALSE(rows.empty());
  std::set<char> documented;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 4u) << row[0];
    const std::vector<std::string> opener = Tokens(row[1]);
    ASSERT_EQ(opener.size(), 2u) << row[1];
    const char byte = ByteOf(opener[1]);
    documented.insert(byte);
    // The state entered after the opener tells which kind of string it is, and the checks on BEL
    // and on being left out both start from it.
    const OutputState string =
        platform::NextOutputTransition(OutputState::kEscape, static_cast<uint8_t>(byte)).next;
    ASSERT_TRUE(string == OutputState::kString || string == OutputState::kIgnoredString) << row[0];
    const bool bellEnds =
        platform::NextOutputTransition(string, 0x07).action == OutputAction::kStringEnd;
    EXPECT_EQ(row[2], bellEnds ? "BEL, ST" : "ST") << row[0];
    const bool leftOut = string == OutputState::kIgnoredString;
    // Holds in both directions: an ignored string must be described as left out, and a string that
    // is read must not be.
    EXPECT_EQ(row[3].rfind("left out", 0) == 0, leftOut) << row[0];
  }
  // The reverse check: each byte that opens a string after ESC must have a row, and a byte that
  // opens none must not.
  for (int byte = 0x20; byte <= 0x7E; ++byte) {
    const OutputAction action =
        platform::NextOutputTransition(OutputState::kEscape, static_cast<uint8_t>(byte)).action;
    const bool opens =
        action == OutputAction::kStringStart || action == OutputAction::kIgnoredStringStart;
    EXPECT_EQ(documented.count(static_cast<char>(byte)), opens ? 1u : 0u)
        << "ESC " << static_cast<char>(byte);
  }
}

TEST(OutputSequencesDoc, TheControlsFollowedAreThoseTheDocumentLists) {
  const std::vector<Row> rows = TablesOfDoc()["Controls"];
  ASSERT_FALSE(rows.empty());
  std::set<char> followedInDoc, followed;
  for (const Row& row : rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    if (Listed(row[2])) followedInDoc.insert(ByteOf(row[0]));
  }
  for (int byte = 0; byte <= 0x7F; ++byte) {
    // ESC is skipped because it opens sequences, and the printable bytes because they are no
    // controls. 0x7F is tried, which makes 32 bytes in all.
    if (byte == 0x1B || (byte >= 0x20 && byte < 0x7F)) continue;
    // The second try puts the control between ESC [ and m. It tells something only while ESC [ m
    // by itself changes nothing the scanner follows; otherwise each control would count as
    // followed.
    const std::string control(1, static_cast<char>(byte));
    // Also inside a control sequence, where it is executed at once.
    if (Followed(control) || Followed("\x1b[" + control + "m")) followed.insert(control[0]);
  }
  EXPECT_EQ(followed, followedInDoc);
}

}  // namespace
