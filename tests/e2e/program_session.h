// Running the whole program in a pseudo-terminal: files made by the test,
// a run without residence with the banner passed, a run resident behind a
// shell, what the terminal shows, and key names.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"
#include "records/record_model.h"
#include "support/test_program.h"

namespace e2e {

// Bytes a terminal sends for the keys the program uses.
namespace keys {
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kInsert = "\x1b[2~";
constexpr const char* kDelete = "\x1b[3~";
constexpr const char* kF10 = "\x1b[21~";
constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";
constexpr const char* kAltT = "\x1bt";
}  // namespace keys

// One contact for a test's files, in the form's words.
struct Contact {
  // Each one given, so that a contact may name only the fields it uses.
  std::string first{}, last{}, title{}, street{}, suite{}, city{}, state{}, zip{}, phone1{},
      phone2{}, notes1{}, notes2{};
};

// The record bytes the program stores for a contact (zip and telephones
// already in their stored forms).
NameRecord RecordOf(const Contact& contact);

// A contact with a name and its first telephone number.
Contact Person(const std::string& first, const std::string& last,
               const std::string& phone = "2125551234");

// Writes the key file and data file of `contacts` into `directory`
// (record numbers 2, 3, ... in the order given, listed last name first).
void WriteContactFiles(const std::string& directory, const std::vector<Contact>& contacts);

// Starts "addribox /NOTSR /HOME=directory" and waits until the list is up
// (the banner's five seconds passed with a key).
std::unique_ptr<PtySession> StartListWithoutResidence(const std::string& directory,
                                                      std::vector<std::string> moreArguments = {});

// Waits for the banner's first pause, then ends the banner with a key.
bool PassBanner(PtySession& session);

// With the list up: adds a name through the form (first name, title, last
// name, then Enter through the other fields, each telephone field taking
// two) and waits until the list shows it.
void AddName(PtySession& session, const std::string& first, const std::string& last);
// The form's window is gone from the screen (title and bottom border) and
// the list shows `listed`.
bool FormGoneWith(const PtySession& session, const std::string& listed);

// Everything a person sees: every cell (character, colours, attributes)
// row by row, and the cursor.
struct Snapshot {
  std::vector<std::string> cells;
  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;
};
// A cell as the terminal shows it: character, colours and attributes.
std::string Describe(const Cell& cell);
Snapshot Take(const PtySession& session);
// The first difference, or "" when the screens are the same.
std::string Difference(const Snapshot& before, const Snapshot& after, int columns);
// Until the screen is `wanted` again, cell for cell, with the cursor.
bool WaitForSnapshot(PtySession& session, const Snapshot& wanted,
                     int timeoutMs = kDefaultTimeoutMs);

// The program resident behind the user's shell, whose prompt is kPrompt.
constexpr const char* kPrompt = "sh$ ";
constexpr const char* kInstallMessage = "  Installed.        Press <ALT>+T to activate. ";
constexpr const char* kListTitle = " [Contact's Name] ";

// Starts the program without "/NOTSR" in a terminal of its own (its options
// should set PS1 to kPrompt): the banner with the install message, then the
// shell's first prompt.
void StartResident(std::unique_ptr<PtySession>& started, const PtyOptions& options);
// The row the cursor is on holds the prompt and nothing after it.
bool AtFreshPrompt(const PtySession& session);
// A fresh prompt again after output since `mark` (Output().size() before a
// command line was typed): the prompt after the command's output.
bool PromptAfterCommand(const PtySession& session, size_t mark);
// Types a command line and waits for the prompt after its output.
void RunInShell(PtySession& session, const std::string& command);
// A cell of a window's shadow (dark grey on black) as the program's
// colours draw it.
bool IsShadow(const Cell& cell);
// The list's window drawn to its last cell: the title, the bottom border,
// and the shadow's end on row 23, which the program draws last.
constexpr int kListShadowEnd = 62;
bool ListWindowWhole(const PtySession& session);
// The form's window drawn to its end: the bottom border, then the cursor
// shown in the first field.
bool FormWindowWhole(const PtySession& session);
// The options menu drawn to its end: its prompt, the cursor after it.
bool OptionsMenuWhole(const PtySession& session);
// Alt+T, and the list is up whole; Esc, and it is gone with its shadow.
void PopUp(PtySession& session);
void CloseWindow(PtySession& session);

}  // namespace e2e
