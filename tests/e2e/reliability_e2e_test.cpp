// The real program under abuse, in pseudo-terminals: two copies adding
// names at once, names holding every byte value, invalid UTF-8 and random
// escape sequences typed at the list and the form, and resizes to tiny and
// huge terminals while a window is up.
//
// The tests named ...Resident... pop the window up over a shell, so they
// need the resident frame; the others run without residence (/NOTSR).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "e2e/program_session.h"
#include "reliability/table_invariants.h"
#include "support/test_program.h"
#include "terminal/terminal_keys.h"

namespace {

using e2e::AddName;
using e2e::kListTitle;
using e2e::PtyOptions;
using e2e::PtySession;
namespace keys = e2e::keys;

constexpr const char* kFormTitle = " [Name Details] ";
constexpr const char* kMenuTitle = " [ Options Menu ] ";
constexpr const char* kInUse = "ADDRIBOX is in use in another window.";

std::vector<e2e::Contact> ThreeContacts() {
  return {e2e::Person("Carol", "Carter", "2125550101"), e2e::Person("Dave", "Dunn", "2125550102"),
          e2e::Person("Erin", "Ellis", "2125550103")};
}

PtyOptions WithoutResidence(const std::string& directory) {
  PtyOptions options;
  options.arguments = {"/NOTSR", "/HOME=" + directory};
  options.workingDirectory = directory;
  options.environment["ADDRIBOX_PRINTER"] = directory + "printer.out";
  return options;
}

PtyOptions Resident(const std::string& directory) {
  PtyOptions options;
  options.arguments = {"/HOME=" + directory};
  options.workingDirectory = directory;
  options.environment["ADDRIBOX_PRINTER"] = directory + "printer.out";
  options.environment["PS1"] = "SHELL> ";
  return options;
}

// The names of a key file, in table order ("" when the file is no key table).
std::vector<std::string> NamesInKeyFile(const std::string& path) {
  KeyTable table;
  if (!reliability::BrokenKeyFile(ReadWholeFile(path), &table).empty()) return {};
  std::vector<std::string> names;
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(table, k); ++k) {
    std::string name(table.EntryText(k).substr(0, key_column::kName.width));
    name.erase(name.find_last_not_of(' ') + 1);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What the program wrote that a terminal could take for anything but text
// and its own few sequences: a control byte other than BEL, CR and LF, an
// escape that does not start a whole CSI sequence, DEL, a C1 control, or
// bytes that are no UTF-8. Empty when there is none.
std::string ForbiddenOutput(const std::string& out) {
  for (size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    auto at = [&](const std::string& what) {
      return what + " at output byte " + std::to_string(i);
    };
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') return at("an escape that starts no CSI");
      size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3F) ++j;
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2F) ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E) return at("a broken CSI sequence");
      i = j + 1;
    } else if (b < 0x20) {
      if (b != '\a' && b != '\r' && b != '\n') return at("control byte " + std::to_string(b));
      ++i;
    } else if (b == 0x7F) {
      return at("DEL");
    } else if (b < 0x80) {
      ++i;
    } else {
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
      if (length == 0 || i + length > out.size()) return at("a byte that is no UTF-8");
      char32_t c = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(out[i + k]);
        if ((next & 0xC0) != 0x80) return at("a byte that is no UTF-8");
        c = (c << 6) | (next & 0x3F);
      }
      if (c >= 0x80 && c <= 0x9F) return at("a C1 control");
      i += length;
    }
  }
  return "";
}

bool SameGlyph(const e2e::Cell& cell, uint8_t byte) {
  const char32_t wanted = platform::Cp437ToUnicode(byte);
  if (wanted == U' ') return cell.codepoint == 0 || cell.codepoint == U' ';
  return cell.codepoint == wanted;
}

std::vector<std::string> Rows(const PtySession& session, int first, int last) {
  std::vector<std::string> rows;
  for (int r = first; r <= last; ++r) rows.push_back(session.Text(r, 1, 80));
  return rows;
}

// ---------------------------------------------------------------------------
// Two copies at once.

// A copy started together with one whose banner has been passed is past its
// own first five seconds too: a key ends its banner.
void EndBannerStartedAlongside(PtySession& session) {
  ASSERT_TRUE(session.WaitForText(7, 17, "ADDRIBOX:")) << session.Dump();
  session.Type(" ");
}

TEST(TwoCopies, SecondRunGetsTheInUseNoticeAndNoNameIsLost) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  PtySession first(WithoutResidence(dir.path));
  PtySession second(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(first)) << first.Dump();
  ASSERT_TRUE(first.WaitForText(5, 22, kListTitle)) << first.Dump();
  EndBannerStartedAlongside(second);

  // The first copy holds the files: the second says so and ends, touching nothing.
  ASSERT_TRUE(second.WaitForText(11, 22, kInUse)) << second.Dump();
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_EQ(second.ExitCode(), 0);

  AddName(first, "Alpha", "Able");
  first.Type(keys::kEsc);
  ASSERT_TRUE(first.WaitForExit());
  EXPECT_EQ(first.ExitCode(), 0);

  // Tried again, once the first is closed, the second copy adds its name.
  PtySession again(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(again)) << again.Dump();
  ASSERT_TRUE(again.WaitForText(5, 22, kListTitle)) << again.Dump();
  AddName(again, "Bravo", "Baker");
  again.Type(keys::kEsc);
  ASSERT_TRUE(again.WaitForExit());

  const std::vector<std::string> expected = {"Able, Alpha", "Baker, Bravo", "Carter, Carol",
                                             "Dunn, Dave", "Ellis, Erin"};
  EXPECT_EQ(NamesInKeyFile(dir.File("ADDRIBOX.KEY")), expected);
  EXPECT_EQ(FileNamesIn(dir.path),
            (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

// Needs the resident frame: the resident copy popped up holds the files;
// asleep it holds nothing, and at its next pop-up it reads what the other
// copy saved, so neither copy's names are lost.
TEST(TwoCopies, ResidentCopyAndRunWithoutResidenceLoseNoName) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  PtySession resident(Resident(dir.path));
  PtySession second(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(resident)) << resident.Dump();
  ASSERT_TRUE(resident.WaitForTextAnywhere("SHELL> ")) << resident.Dump();
  resident.Type(keys::kAltT);
  ASSERT_TRUE(resident.WaitForText(5, 22, kListTitle)) << resident.Dump();

  EndBannerStartedAlongside(second);
  ASSERT_TRUE(second.WaitForText(11, 22, kInUse)) << second.Dump();
  ASSERT_TRUE(second.WaitForExit());

  AddName(resident, "Alpha", "Able");
  resident.Type(keys::kEsc);  // closing: the key file is saved
  ASSERT_TRUE(resident.WaitUntil([&] {
    return resident.Row(5).find(kListTitle) == std::string::npos;
  })) << resident.Dump();

  PtySession again(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(again)) << again.Dump();
  ASSERT_TRUE(again.WaitForText(5, 22, kListTitle)) << again.Dump();
  AddName(again, "Bravo", "Baker");
  again.Type(keys::kEsc);
  ASSERT_TRUE(again.WaitForExit());

  resident.Type(keys::kAltT);
  ASSERT_TRUE(resident.WaitForText(5, 22, kListTitle)) << resident.Dump();
  EXPECT_TRUE(resident.WaitForTextAnywhere("Baker, Bravo")) << resident.Dump();
  resident.Type(keys::kEsc);
  ASSERT_TRUE(
      resident.WaitUntil([&] { return resident.Row(5).find(kListTitle) == std::string::npos; }));

  const std::vector<std::string> expected = {"Able, Alpha", "Baker, Bravo", "Carter, Carol",
                                             "Dunn, Dave", "Ellis, Erin"};
  EXPECT_EQ(NamesInKeyFile(dir.File("ADDRIBOX.KEY")), expected);
  resident.Kill();
}

// ---------------------------------------------------------------------------
// Every byte value in the names and the records.

constexpr int kByteNames = 14;     // 14 x 19 bytes cover all 256 values
constexpr int kBytesPerName = 19;  // after the letter that fixes the order

uint8_t NameByte(int name, int column) {  // column 1-19
  return static_cast<uint8_t>((name * kBytesPerName + column - 1) % 256);
}

void WriteNamesOfEveryByte(const std::string& directory) {
  KeyTable table;
  std::string data(kRecordSize, ' ');  // record 1 is never used
  for (int i = 0; i < kByteNames; ++i) {
    const int entry = 2 + i, recordNumber = 2 + i;
    std::string key(1, static_cast<char>('A' + i));
    for (int c = 1; c <= kBytesPerName; ++c) key += static_cast<char>(NameByte(i, c));
    key += "2125550100";
    key += (recordNumber < 10 ? "  " : " ") + std::to_string(recordNumber);
    table.SetEntry(entry, key);
    std::string record(kRecordSize, ' ');
    for (int b = 0; b < name_field::kTextBytes; ++b)
      record[b] = static_cast<char>((b + 37 * i) % 256);
    data += record;
  }
  WriteWholeFile(directory + "ADDRIBOX.KEY", KeyFileBytes(table));
  WriteWholeFile(directory + "ADDRIBOX.DAT", data);
}

TEST(TerminalAbuse, NamesHoldingEveryByteReachTheTerminalOnlyAsGlyphs) {
  TempDirectory dir;
  WriteNamesOfEveryByte(dir.path);
  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitUntil([&] { return e2e::ListWindowWhole(session); })) << session.Dump();

  for (int i = 0; i < kByteNames; ++i) {
    const int row = 6 + i;
    EXPECT_EQ(session.Text(row, 22, 1), std::string(1, static_cast<char>('A' + i)));
    for (int c = 1; c <= kBytesPerName; ++c) {
      const uint8_t byte = NameByte(i, c);
      EXPECT_TRUE(SameGlyph(session.CellAt(row, 22 + c), byte))
          << "byte " << int(byte) << " at row " << row << " shows U+" << std::hex
          << uint32_t(session.CellAt(row, 22 + c).codepoint);
    }
  }
  EXPECT_EQ(ForbiddenOutput(session.Output()), "");

  // The form shows a record of every byte too.
  session.Type(keys::kEnter);
  ASSERT_TRUE(session.WaitForText(7, 11, kFormTitle)) << session.Dump();
  ASSERT_TRUE(session.WaitUntil([&] { return e2e::FormWindowWhole(session); })) << session.Dump();
  EXPECT_EQ(ForbiddenOutput(session.Output()), "");
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char32_t c = session.CellAt(row, column).codepoint;
      EXPECT_TRUE(c == 0 || platform::UnicodeToCp437(c).has_value())
          << "row " << row << " column " << column << " shows U+" << std::hex << uint32_t(c);
    }
  }
  session.Type(keys::kEsc);
  ASSERT_TRUE(
      session.WaitUntil([&] { return session.Row(7).find(kFormTitle) == std::string::npos; }));
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_EQ(ForbiddenOutput(session.Output()), "");
}

// ---------------------------------------------------------------------------
// Invalid UTF-8 and random escape sequences typed at the list and the form.

std::string RandomJunk(std::mt19937_64& random) {
  static const char* const kBadUtf8[] = {"\x80",
                                         "\xbf",
                                         "\xc0\xaf",
                                         "\xc3",
                                         "\xe2\x82",
                                         "\xe0\x80\xaf",
                                         "\xed\xa0\x80",
                                         "\xf4\x90\x80\x80",
                                         "\xf8\x88\x80\x80\x80",
                                         "\xfe",
                                         "\xff"};
  auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
  auto number = [&] { return std::to_string(random() % (random() % 2 ? 30 : 70000)); };
  std::string junk;
  const int parts = 1 + static_cast<int>(random() % 4);
  for (int p = 0; p < parts; ++p) {
    switch (random() % 9) {
      case 0:
        junk += kBadUtf8[random() % std::size(kBadUtf8)];
        break;
      case 1: {  // a CSI sequence of random parameters, intermediates and final
        junk += "\x1b[";
        for (int n = static_cast<int>(random() % 12); n > 0; --n) junk += pick("0123456789;:<=>?");
        if (random() % 4 == 0) junk += pick(" !\"#$%&'()*+,-./");
        junk += static_cast<char>(0x40 + random() % 0x3F);
        break;
      }
      case 2:
        junk += std::string("\x1bO") + static_cast<char>(random() % 256);
        break;
      case 3:
        junk += std::string("\x1b") + static_cast<char>(random() % 256);
        break;
      case 4:
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
          junk += static_cast<char>(0x80 + random() % 128);
        break;
      case 5:
        junk += random() % 2 ? "\x1b[M" + std::string(1, char(32 + random() % 200)) + "!!"
                             : "\x1b[<" + number() + ";" + number() + ";" + number() +
                                   (random() % 2 ? "M" : "m");
        break;
      case 6:
        junk += "\x1b[200~" + std::string(1, char(random() % 256)) + "\x1b[201~";
        break;
      case 7:
        junk += "\x1b[" + number() + ";" + number() + (random() % 2 ? ":" + number() : "") + "u";
        break;
      default:  // longer than any key a terminal sends
        junk += "\x1b[";
        for (int n = 0; n < 100; ++n) junk += pick("0123456789;");
        junk += '~';
    }
  }
  return junk;
}

// Junk whose keys (as the terminal layer decodes them) keep the dialog up:
// none of `refused` comes out of it. It ends on a whole sequence, so that
// what follows it cannot change what it means, however the reads split it.
std::string JunkWithout(std::mt19937_64& random, const std::vector<platform::Key>& refused) {
  for (;;) {
    const std::string junk = RandomJunk(random);
    platform::KeyDecoder decoder(true);
    decoder.Feed(junk);
    if (decoder.HoldsBack()) continue;
    bool keeps = true;
    while (decoder.HasKey()) {
      const platform::Key key = decoder.Pop();
      keeps = keeps && std::find(refused.begin(), refused.end(), key) == refused.end();
    }
    if (keeps) return junk;
  }
}

constexpr int kJunkPerDialog = 60;

TEST(TerminalAbuse, InvalidUtf8AndRandomEscapeSequencesNeverCrashOrHangIt) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  const std::string keyFileBefore = ReadWholeFile(dir.File("ADDRIBOX.KEY"));
  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  std::mt19937_64 random(1987);

  // At the list: everything but Esc, Enter, Ins, Del and F10, which would leave it.
  const std::vector<platform::Key> leaveTheList = {{27, 0}, {13, 0}, {0, 82}, {0, 83}, {0, 68}};
  for (int i = 0; i < kJunkPerDialog; ++i) {
    session.Type(JunkWithout(random, leaveTheList));
    ASSERT_TRUE(session.WaitForQuiet(40, 3000)) << "no rest after junk " << i;
    ASSERT_FALSE(session.Exited()) << "ended by junk " << i << "\n" << session.Dump();
  }
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();

  // At the form: everything but Esc and Enter.
  session.Type(keys::kEnter);
  ASSERT_TRUE(session.WaitForText(7, 11, kFormTitle)) << "the list no longer answers\n"
                                                      << session.Dump();
  for (int i = 0; i < kJunkPerDialog; ++i) {
    session.Type(JunkWithout(random, {{27, 0}, {13, 0}}));
    ASSERT_TRUE(session.WaitForQuiet(40, 3000)) << "no rest after junk " << i;
    ASSERT_FALSE(session.Exited()) << "ended by junk " << i << "\n" << session.Dump();
  }
  ASSERT_TRUE(session.WaitForText(7, 11, kFormTitle)) << session.Dump();

  // It still answers: Esc cancels the form, Esc closes the list.
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitUntil([&] {
    return session.Row(7).find(kFormTitle) == std::string::npos;
  })) << session.Dump();
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_TRUE(session.TerminalInCanonicalMode());
  EXPECT_EQ(ForbiddenOutput(session.Output()), "");
  EXPECT_EQ(ReadWholeFile(dir.File("ADDRIBOX.KEY")), keyFileBefore)
      << "the cancelled form changed a name";
}

// ---------------------------------------------------------------------------
// The terminal closed (SIGHUP) or the program told to stop (SIGTERM).

// During the banner nothing is open yet: the program ends at once, the
// terminal given back as it was.
TEST(TerminalAbuse, StopSignalDuringTheBannerEndsTheProgramCleanly) {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    TempDirectory dir;
    PtySession session(WithoutResidence(dir.path));
    ASSERT_TRUE(session.WaitForText(7, 17, "ADDRIBOX:")) << session.Dump();
    session.Signal(signalNumber);
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.TermSignal(), 0) << "ended by signal " << session.TermSignal();
    EXPECT_EQ(session.ExitCode(), 0);
    EXPECT_FALSE(session.AlternateScreen());
    EXPECT_TRUE(session.TerminalInCanonicalMode());
    EXPECT_FALSE(FileExists(dir.File("ADDRIBOX.KEY")));
  }
}

// With the window up, the name just added is saved before the program ends.
TEST(TerminalAbuse, TerminalClosedAtTheListKeepsTheNameJustAdded) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  AddName(session, "Alpha", "Able");
  session.Signal(SIGHUP);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.TermSignal(), 0);
  const std::vector<std::string> expected = {"Able, Alpha", "Carter, Carol", "Dunn, Dave",
                                             "Ellis, Erin"};
  EXPECT_EQ(NamesInKeyFile(dir.File("ADDRIBOX.KEY")), expected);
}

// A FIFO where the key file's new copy used to be written would have held
// the closing in its open, waiting for a reader, beyond any signal. The new
// copy goes under a name of its own: the closing saves and the program ends.
TEST(FileAbuse, FifoBesideTheKeyFileNeitherHoldsTheClosingNorStopsTheSave) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  const std::string fifo = dir.File("ADDRIBOX.KEY.new");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  AddName(session, "Alpha", "Able");
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit()) << "the closing hangs\n" << session.Dump();
  EXPECT_EQ(session.TermSignal(), 0);
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_TRUE(session.TerminalInCanonicalMode());
  const std::vector<std::string> expected = {"Able, Alpha", "Carter, Carol", "Dunn, Dave",
                                             "Ellis, Erin"};
  EXPECT_EQ(NamesInKeyFile(dir.File("ADDRIBOX.KEY")), expected);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FileNamesIn(dir.path), (std::vector<std::string>{"ADDRIBOX.CFG", "ADDRIBOX.DAT",
                                                             "ADDRIBOX.KEY", "ADDRIBOX.KEY.new"}));
}

// A directory everybody may write in, where another user made the data
// file (their own, readable by all): the user's names never go into it.
// The opening shows the general error window with 70 at the data file's
// opening, and the file is left exactly as it was.
TEST(FileAbuse, AnotherUsersDataFileGivesErrorSeventyAndIsLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can play the other user";
  TempDirectory dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  const std::string data = dir.File("ADDRIBOX.DAT");
  const std::string bytes = ReadWholeFile(data);
  ASSERT_EQ(unlink(data.c_str()), 0);
  ASSERT_TRUE(AsUser(kOtherUser, [&] { return MakeFileWithMode(data, bytes, 0666); }));
  struct stat before;
  ASSERT_EQ(stat(data.c_str(), &before), 0);

  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(12, 17, "Error# 70 Address# 120")) << session.Dump();
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  struct stat after;
  ASSERT_EQ(stat(data.c_str(), &after), 0);
  EXPECT_EQ(ReadWholeFile(data), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_uid, kOtherUser);
  EXPECT_EQ(FileNamesIn(dir.path), (std::vector<std::string>{"ADDRIBOX.DAT", "ADDRIBOX.KEY"}));
}

// The files kept in a directory of the user's own, with links to them in
// the program's directory: the closing saves the key file where its link
// leads, the links stay links, and key file and data file stay in step.
TEST(FileAbuse, FilesKeptElsewhereThroughLinksAreSavedThereAndTheLinksStay) {
  TempDirectory dir;
  const std::string elsewhere = dir.File("elsewhere/");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  e2e::WriteContactFiles(elsewhere, ThreeContacts());
  const char* const names[] = {"ADDRIBOX.CFG", "ADDRIBOX.DAT", "ADDRIBOX.KEY"};
  for (const char* name : names) {
    ASSERT_EQ(symlink((elsewhere + name).c_str(), dir.File(name).c_str()), 0);
  }

  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  AddName(session, "Alpha", "Able");
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);

  for (const char* name : names) {
    struct stat st;
    ASSERT_EQ(lstat(dir.File(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is no longer a link";
  }
  const std::vector<std::string> expected = {"Able, Alpha", "Carter, Carol", "Dunn, Dave",
                                             "Ellis, Erin"};
  EXPECT_EQ(NamesInKeyFile(elsewhere + "ADDRIBOX.KEY"), expected);
  KeyTable table;
  ASSERT_EQ(reliability::BrokenKeyFile(ReadWholeFile(elsewhere + "ADDRIBOX.KEY"), &table), "");
  EXPECT_EQ(reliability::BrokenRecords(table, ReadWholeFile(elsewhere + "ADDRIBOX.DAT")), "");
  EXPECT_EQ(FileNamesIn(elsewhere), (std::vector<std::string>(std::begin(names), std::end(names))));
}

// ---------------------------------------------------------------------------
// Resizes while a window is up.

struct Size {
  int rows, columns;
};
constexpr Size kAbusiveSizes[] = {{1, 1},      {3, 20},  {24, 80}, {25, 79},
                                  {300, 1000}, {2, 500}, {25, 80}};

// Every size in turn, from the window `drawn` whole; the program stays up,
// and at 80 x 25 (and more) the window is drawn again exactly as it was.
void ResizeThroughAbusiveSizes(PtySession& session, int firstRow, int lastRow,
                               const std::function<bool()>& drawn) {
  ASSERT_TRUE(session.WaitUntil(drawn)) << session.Dump();
  const std::vector<std::string> before = Rows(session, firstRow, lastRow);
  for (const Size& size : kAbusiveSizes) {
    const size_t mark = session.Output().size();
    session.Resize(size.rows, size.columns);
    if (size.rows >= 25 && size.columns >= 80) {
      EXPECT_TRUE(session.WaitUntil([&] {
        return session.Output().size() > mark && Rows(session, firstRow, lastRow) == before;
      })) << "at " << size.rows << " x " << size.columns << "\n"
          << session.Dump();
    } else {
      // At a size it cannot use there may be nothing to draw: the test is
      // that the program comes to rest, quiet, and stays up.
      ASSERT_TRUE(session.WaitForQuiet(150, 5000)) << size.rows << " x " << size.columns;
    }
    ASSERT_FALSE(session.Exited()) << "ended at " << size.rows << " x " << size.columns;
  }
}

TEST(TerminalAbuse, ResizesToTinyAndHugeWhileTheWindowsAreUp) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  PtySession session(WithoutResidence(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  ResizeThroughAbusiveSizes(session, 5, 23, [&] { return e2e::ListWindowWhole(session); });

  session.Type(keys::kEnter);
  ASSERT_TRUE(session.WaitForText(7, 11, kFormTitle)) << session.Dump();
  ResizeThroughAbusiveSizes(session, 5, 23, [&] { return e2e::FormWindowWhole(session); });
  session.Type(keys::kEsc);
  ASSERT_TRUE(
      session.WaitUntil([&] { return session.Row(7).find(kFormTitle) == std::string::npos; }));

  session.Type(keys::kF10);
  ASSERT_TRUE(session.WaitForTextAnywhere(kMenuTitle)) << session.Dump();
  ResizeThroughAbusiveSizes(session, 5, 23, [&] { return e2e::OptionsMenuWhole(session); });
  session.Type(keys::kEsc);
  ASSERT_TRUE(
      session.WaitUntil([&] { return session.Row(9).find(kMenuTitle) == std::string::npos; }));
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.ExitCode(), 0);
  EXPECT_EQ(ForbiddenOutput(session.Output()), "");
}

// Needs the resident frame: popped up over a shell, resized to tiny and
// huge sizes, closed; the window is gone and the shell still answers.
TEST(TerminalAbuse, ResidentResizesWhilePoppedUpLeaveTheShellWorking) {
  TempDirectory dir;
  e2e::WriteContactFiles(dir.path, ThreeContacts());
  PtySession session(Resident(dir.path));
  ASSERT_TRUE(e2e::PassBanner(session)) << session.Dump();
  ASSERT_TRUE(session.WaitForTextAnywhere("SHELL> ")) << session.Dump();

  session.Type(keys::kAltT);
  ASSERT_TRUE(session.WaitForText(5, 22, kListTitle)) << session.Dump();
  ResizeThroughAbusiveSizes(session, 5, 23, [&] { return e2e::ListWindowWhole(session); });
  session.Type(keys::kEsc);
  ASSERT_TRUE(session.WaitUntil([&] {
    for (int row = 1; row <= 25; ++row) {
      if (session.Row(row).find("\u2552") != std::string::npos) return false;  // the frame's corner
    }
    return true;
  })) << session.Dump();
  session.Type("echo shell-still-here\r");
  EXPECT_TRUE(session.WaitForTextAnywhere("shell-still-here")) << session.Dump();
  session.Kill();
}

}  // namespace
