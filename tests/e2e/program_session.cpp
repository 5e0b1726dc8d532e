/*
 * Prepares data files for the end-to-end tests and drives the program through a PtySession by
 * typing keys and polling the emulated screen. Helpers that change something type first and then
 * wait for a screen that proves the result, while the const predicates only look at the current
 * screen and serve as the conditions of those waits. Void helpers stop at a failed ASSERT, which
 * leaves only the helper itself, so callers that must not go on need ASSERT_NO_FATAL_FAILURE.
 * Snapshots turn a screen into strings, so that two moments of one session can be compared.
 */
#include "e2e/program_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace e2e {

NameRecord RecordOf(const Contact& c) {
  NameRecord record;
  // Blanks come first, so that whatever SetField leaves unwritten holds spaces and not stray
  // bytes.
  record.fill(' ');
  SetField(record, name_field::kFirstName, c.first);
  SetField(record, name_field::kLastName, c.last);
  SetField(record, name_field::kTitle, c.title);
  SetField(record, name_field::kStreet, c.street);
  SetField(record, name_field::kSuite, c.suite);
  SetField(record, name_field::kCity, c.city);
  SetField(record, name_field::kState, c.state);
  SetField(record, name_field::kZip, c.zip);
  SetField(record, name_field::kPhone1, c.phone1);
  SetField(record, name_field::kPhone2, c.phone2);
  SetField(record, name_field::kNotes1, c.notes1);
  SetField(record, name_field::kNotes2, c.notes2);
  return record;
}

Contact Person(const std::string& first, const std::string& last, const std::string& phone) {
  Contact contact;
  contact.first = first;
  contact.last = last;
  contact.phone1 = phone;
  return contact;
}

// The directory is joined to the file names as it stands, so it must end in a slash. Entry and
// record numbers run together from 2: three contacts get records 2, 3 and 4, with key entries of
// the same numbers, in the order given.
void WriteContactFiles(const std::string& directory, const std::vector<Contact>& contacts) {
  TestProgram p;
  ASSERT_TRUE(OpenDataFile(p.ctx.records, directory + "ADDRIBOX.DAT"));
  int entry = 2;
  for (const Contact& contact : contacts) {
    const int recordNumber = entry;
    p.ctx.records.buffer = RecordOf(contact);
    WriteRecord(p.ctx.records, recordNumber);
    p.ctx.records.keys.SetEntry(entry, *MakeKeyEntry(p.ctx.records.buffer, recordNumber, 'L'));
    ++entry;
  }
  SaveKeyTable(p.ctx.records, directory + "ADDRIBOX.KEY");
  CloseDataFile(p.ctx.records);
}

// False means that the banner never appeared. True does not promise that it has gone, since the
// key may still be on its way: callers wait for the next screen themselves.
bool PassBanner(PtySession& session) {
  if (!session.WaitForText(7, 17, "ADDRIBOX:")) return false;
  // The first five seconds do not count; a key after them ends the banner.
  // Nothing on the screen marks their end: the test lets them pass (a
  // terminal in between, tmux, may write meanwhile). On a loaded machine
  // the banner may end by itself first (after its ten seconds): then there
  // is nothing left to end.
  session.ReadFor(5300);
  if (session.Text(7, 17, 9) != "ADDRIBOX:") return true;
  session.Type(" ");
  return true;
}

void AddName(PtySession& session, const std::string& first, const std::string& last) {
  session.Type(keys::kInsert);
  ASSERT_TRUE(session.WaitForTextAnywhere(" [Name Details] ")) << session.Dump();
  session.Type(first + "\r\r" + last + "\r");
  // Nine fields follow the last name, and each of the two telephone fields takes two Enters: 9 + 2
  // = 11.
  for (int i = 0; i < 11; ++i) session.Type("\r");
  ASSERT_TRUE(session.WaitUntil([&] { return FormGoneWith(session, last + ", " + first); }))
      << session.Dump();
}

// Either mark of the form makes this false, even when the name was already found on a higher row,
// so a name still being entered does not count as listed.
bool FormGoneWith(const PtySession& session, const std::string& listed) {
  bool shown = false;
  for (int row = 1; row <= session.Rows(); ++row) {
    const std::string text = session.Row(row);
    if (text.find(" [Name Details] ") != std::string::npos) return false;
    if (text.find("<Esc>=Cancel") != std::string::npos) return false;
    if (text.find(listed) != std::string::npos) shown = true;
  }
  return shown;
}

// A failed wait is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value; the session comes back even then.
std::unique_ptr<PtySession> StartListWithoutResidence(const std::string& directory,
                                                      std::vector<std::string> moreArguments) {
  PtyOptions options;
  options.arguments = {"/NOTSR", "/HOME=" + directory};
  options.arguments.insert(options.arguments.end(), moreArguments.begin(), moreArguments.end());
  options.workingDirectory = directory;
  auto session = std::make_unique<PtySession>(options);
  EXPECT_TRUE(PassBanner(*session)) << session->Dump();
  EXPECT_TRUE(session->WaitForText(5, 22, " [Contact's Name] ")) << session->Dump();
  return session;
}

// A default colour and an indexed one give different words ("default", "#0"), so snapshots tell
// them apart even where they look alike.
std::string Describe(const Cell& cell) {
  std::ostringstream out;
  const auto color = [](const CellColor& c) {
    if (c.isDefault) return std::string("default");
    if (c.indexed) return "#" + std::to_string(c.index);
    return "rgb(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue) + ")";
  };
  out << "'" << cell.text << "' " << color(cell.foreground) << " on " << color(cell.background)
      << (cell.bold ? " bold" : "") << (cell.blink ? " blink" : "")
      << (cell.reverse ? " reverse" : "") << (cell.underline ? " underline" : "");
  return out.str();
}

// Cells go in row by row, the order from which Difference works out its positions.
Snapshot Take(const PtySession& session) {
  Snapshot snapshot;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      snapshot.cells.push_back(Describe(session.CellAt(row, column)));
    }
  }
  snapshot.cursorRow = session.CursorRow();
  snapshot.cursorColumn = session.CursorColumn();
  snapshot.cursorVisible = session.CursorVisible();
  return snapshot;
}

// Gives only the first difference, cells before size before cursor. With 80 columns, index 85 is
// reported as row 2 (85 / 80 + 1), column 6 (85 % 80 + 1).
std::string Difference(const Snapshot& before, const Snapshot& after, int columns) {
  for (size_t i = 0; i < before.cells.size() && i < after.cells.size(); ++i) {
    if (before.cells[i] != after.cells[i]) {
      return "row " + std::to_string(i / columns + 1) + " column " +
             std::to_string(i % columns + 1) + ": " + before.cells[i] + " became " + after.cells[i];
    }
  }
  if (before.cells.size() != after.cells.size()) return "the screen changed its size";
  if (before.cursorRow != after.cursorRow || before.cursorColumn != after.cursorColumn) {
    return "cursor " + std::to_string(before.cursorRow) + ";" +
           std::to_string(before.cursorColumn) + " became " + std::to_string(after.cursorRow) +
           ";" + std::to_string(after.cursorColumn);
  }
  if (before.cursorVisible != after.cursorVisible) return "cursor visibility changed";
  return "";
}

bool WaitForSnapshot(PtySession& session, const Snapshot& wanted, int timeoutMs) {
  return session.WaitUntil(
      [&] { return Difference(wanted, Take(session), session.Columns()).empty(); }, timeoutMs);
}

// The session is handed out through the reference because ASSERT needs a void function. It is set
// before the first check, so the caller holds it even after a failure.
void StartResident(std::unique_ptr<PtySession>& started, const PtyOptions& options) {
  started = std::make_unique<PtySession>(options);
  ASSERT_TRUE(started->Started());
  ASSERT_TRUE(started->WaitForText(15, 17, kInstallMessage)) << started->Dump();
  ASSERT_TRUE(PassBanner(*started)) << started->Dump();
  ASSERT_TRUE(started->WaitForText(1, 1, kPrompt)) << started->Dump();
  ASSERT_TRUE(started->WaitForCursor(1, 5)) << started->Dump();
}

bool AtFreshPrompt(const PtySession& session) {
  return session.CursorColumn() == 5 && session.Text(session.CursorRow(), 1, 4) == kPrompt;
}

// The mark is the output size from before the command was typed. Without it the old prompt, not
// yet echoed over, would pass for the new one.
bool PromptAfterCommand(const PtySession& session, size_t mark) {
  // The echo of the line's first key takes the cursor off the prompt it
  // was typed at; only the shell's next prompt brings it back to one. (The
  // bytes differ in tmux, which draws only what changed: it may not write
  // again a prompt that is on the screen already.)
  return session.Output().size() > mark && AtFreshPrompt(session);
}

void RunInShell(PtySession& session, const std::string& command) {
  const size_t mark = session.Output().size();
  session.Type(command + "\r");
  ASSERT_TRUE(session.WaitUntil([&] { return PromptAfterCommand(session, mark); }))
      << session.Dump();
}

// Dark grey on black, both as palette indexes; a cell in the terminal's default colours is no
// shadow.
bool IsShadow(const Cell& cell) {
  return cell.background.indexed && cell.background.index == 0 && cell.foreground.indexed &&
         cell.foreground.index == 8;
}

// Looks at the title, the bottom right corner and the shadow below it, so a window drawn only in
// part does not pass.
bool ListWindowWhole(const PtySession& session) {
  return session.Text(5, 22, 18) == kListTitle && session.Text(22, 61, 1) == "╛" &&
         IsShadow(session.CellAt(23, kListShadowEnd));
}

bool FormWindowWhole(const PtySession& session) {
  return session.Row(20).find("<Esc>=Cancel") != std::string::npos && session.CursorRow() == 9 &&
         session.CursorColumn() == 24 && session.CursorVisible();
}

bool OptionsMenuWhole(const PtySession& session) {
  // The prompt's 17 characters start at column 29, which puts the waiting cursor at 29 + 17 = 46.
  return session.Text(17, 29, 17) == "Enter an option# " && session.CursorRow() == 17 &&
         session.CursorColumn() == 46;
}

void PopUp(PtySession& session) {
  session.Type(keys::kAltT);
  ASSERT_TRUE(session.WaitUntil([&] { return ListWindowWhole(session); })) << session.Dump();
}

// Title and shadow lie at opposite ends of the window; waiting for both to go keeps a
// half-restored screen from passing as closed.
void CloseWindow(PtySession& session) {
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitUntil([&] {
    return session.Text(5, 22, 18) != kListTitle && !IsShadow(session.CellAt(23, kListShadowEnd));
  })) << session.Dump();
}

}  // namespace e2e
