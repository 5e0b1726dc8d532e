/*
 * Follows the files of the program from composing their names through opening, reading and saving
 * to closing, and checks the failures on the way. Each test builds its own TestProgram with a
 * directory of its own, sets user id, home or program directory where needed, and calls OpenFiles.
 * Afterwards it looks at both the context in memory and the files on disk. A descriptor of -1
 * stands for a closed file throughout. One test forks, so that a second process can meet files
 * that the first still holds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/errors.h"
#include "records/record_form.h"
#include "shell/error_screens.h"
#include "shell/loading.h"
#include "support/test_program.h"

namespace {

// Gives -1 when stat fails, so a missing file is told apart from an empty one, which gives 0.
long long SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Builds the 33 characters of a key entry: name padded to 20, phone to 10, record number
// right-aligned in 3, so 2 becomes two blanks and "2". The number must have at most three digits,
// since the unsigned subtraction would wrap for a fourth.
std::string EntryOf(std::string_view name, int number) {
  const std::string digits = std::to_string(number);
  return PadRight(name, 20) + PadRight("5551234567", 10) + std::string(3 - digits.size(), ' ') +
         digits;
}

// What the pop-up cycle does with an error of the opening.
int16_t OpenFilesUntilTheErrorScreen(TestProgram& p) {
  // Returns the number of the error only when the error screen also ended the program. An opening
  // without an error gives 0, and so does an error screen that returns, so a test expecting an
  // error number catches both.
  try {
    OpenFiles(p.ctx);
  } catch (const RuntimeError& error) {
    try {
      GeneralErrorScreen(p.ctx, error.number, error.place);
    } catch (const platform::ProgramEnded&) {
      return error.number;
    }
  }
  return 0;
}


}  // namespace

TEST(OneTimePreparations, BlankTableDottedFillFormLayoutAndTheBannerGone) {
  TestProgram p;
  WriteTextAt(p.ctx.ui, 3, 3, "before the banner");
  p.ctx.ui.screen.cursorRow = 7;
  p.ctx.ui.screen.cursorColumn = 9;
  // The saved screen has to be taken before the banner is written, cursor included, because the
  // preparations put this very state back.
  p.ctx.bannerScreen = SaveScreen(p.ctx.ui);
  const ScreenImage before = p.ctx.ui.screen.cells;
  WriteTextAt(p.ctx.ui, 10, 10, "the banner");
  // A used entry and an empty fill are planted so that the checks below prove a reset and not
  // merely an untouched fresh context.
  p.ctx.records.keys.SetEntry(2, EntryOf("Left over", 2));
  p.ctx.ui.editor.fieldFill.clear();

  OneTimePreparations(p.ctx);

  EXPECT_EQ(p.ctx.records.keys.block, KeyTable{}.block);
  EXPECT_EQ(p.ctx.ui.editor.fieldFill, std::string(80, '.'));
  for (size_t i = 0; i < p.ctx.formLayout.size(); ++i) {
    const FormField& got = p.ctx.formLayout[i];
    const FormField& want = kLayoutData[i];
    EXPECT_EQ(got.type, want.type) << i;
    EXPECT_EQ(got.length, want.length) << i;
    EXPECT_EQ(got.label, want.label) << i;
    EXPECT_EQ(got.row, want.row) << i;
    EXPECT_EQ(got.column, want.column) << i;
  }
  EXPECT_EQ(p.ctx.ui.screen.cells, before);
  EXPECT_EQ(p.ctx.ui.screen.cursorRow, 7);
  EXPECT_EQ(p.ctx.ui.screen.cursorColumn, 9);
}

TEST(FileNames, PerUserOrFixedNamesInTheDataDirectory) {
  struct Case {
    std::string userId, home, programDirectory;
    std::string directory, key, data, config;
  };
  // A home directory, when given, wins over the program directory, and a missing final slash is
  // added. The user id becomes the extension as it stands: ".." gives "ADDRKEYS...", an ordinary
  // name that stays inside the directory.
  const Case cases[] = {
      {"AB", "", "/opt/addribox/", "/opt/addribox/", "ADDRKEYS.AB", "ADDRDATA.AB", "ADDRCFG.AB"},
      {"", "/home/ann/data/", "/opt/addribox/", "/home/ann/data/", "ADDRIBOX.KEY",
       "ADDRIBOX.DAT", "ADDRIBOX.CFG"},
      {"X", "/home/ann/my data", "/opt/", "/home/ann/my data/", "ADDRKEYS.X", "ADDRDATA.X",
       "ADDRCFG.X"},
      {"", "", "/opt/addribox", "/opt/addribox/", "ADDRIBOX.KEY", "ADDRIBOX.DAT",
       "ADDRIBOX.CFG"},
      {"..", "", "/opt/", "/opt/", "ADDRKEYS...", "ADDRDATA...", "ADDRCFG..."},
  };
  for (const Case& c : cases) {
    TestProgram p;
    p.ctx.options.userId = c.userId;
    p.ctx.options.homeDirectory = c.home;
    p.ctx.programDirectory = c.programDirectory;
    const FileNames names = ComposeFileNames(p.ctx);
    EXPECT_EQ(names.dataDirectory, c.directory);
    EXPECT_EQ(names.keyFile, c.directory + c.key);
    EXPECT_EQ(names.dataFile, c.directory + c.data);
    EXPECT_EQ(names.configFile, c.directory + c.config);
  }
}

TEST(FileNames, AUserIdWithASlashIsABadFileName) {
  for (const char* userId : {"/", "A/", "../", "/.."}) {
    TestProgram p;
    // With this directory in place, the id "A/" gives a key name whose directory part exists, so a
    // missing directory is not what stops it.
    ASSERT_EQ(::mkdir(p.directory.File("ADDRKEYS.A").c_str(), 0700), 0);
    p.ctx.options.userId = userId;
    EXPECT_EQ(ErrorOf([&] { OpenFiles(p.ctx); }), kErrorBadFileName) << userId;
    EXPECT_FALSE(FileExists(p.directory.File("ADDRKEYS.A/ADDRDATA.A"))) << userId;
    EXPECT_EQ(p.ctx.records.dataFd.Get(), -1);
  }
}

TEST(Opening, FirstPopupInAnEmptyDirectory) {
  TestProgram p;
  p.ctx.options.homeDirectory = p.directory.path;
  // This directory does not exist, so the opening can succeed only by using the home directory.
  p.ctx.programDirectory = "/nonexistent/";
  ASSERT_TRUE(OpenFiles(p.ctx));

  EXPECT_EQ(p.Text(1, 1, 9), " Loading ");
  EXPECT_EQ(p.Attr(1, 1), AttributeOf(p.ctx.ui.colors.listTitle + p.ctx.ui.colors.blink,
                                      p.ctx.ui.colors.bright));
  EXPECT_EQ(p.Attr(1, 9), p.Attr(1, 1));
  EXPECT_EQ(p.Char(1, 10), ' ');
  EXPECT_EQ(p.Attr(1, 10), 7);

  const std::string key = p.directory.File("ADDRIBOX.KEY");
  const std::string data = p.directory.File("ADDRIBOX.DAT");
  const std::string config = p.directory.File("ADDRIBOX.CFG");
  // Opening creates the data and configuration files empty, but the key file first appears when
  // the table is saved.
  EXPECT_EQ(SizeOf(data), 0);
  EXPECT_EQ(SizeOf(config), 0);
  EXPECT_FALSE(FileExists(key));
  // Entries are counted from 2, so this means an empty table.
  EXPECT_EQ(FirstFreeEntry(p.ctx.records.keys), 2);
  EXPECT_EQ(p.ctx.config.record.ConfirmDelete(), 'Y');
  EXPECT_EQ(p.ctx.config.record.SortOn(), 'L');

  SaveAndCloseFiles(p.ctx);
  // The key table is written at its full size even with no names in it, while the other two files
  // stay empty.
  EXPECT_EQ(SizeOf(key), 26441);
  EXPECT_EQ(SizeOf(data), 0);
  EXPECT_EQ(SizeOf(config), 0);
  EXPECT_EQ(p.ctx.records.dataFd.Get(), -1);
  EXPECT_EQ(p.ctx.config.fd.Get(), -1);
  for (const std::string& file : {key, data, config}) {
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

TEST(Opening, EveryOpeningReadsTheFilesAfresh) {
  TestProgram p;
  ASSERT_TRUE(OpenFiles(p.ctx));
  p.ctx.records.keys.SetEntry(2, EntryOf("Saved", 2));
  // Byte 54 holds the delete confirmation and byte 55 the sort order, so "NF" sets N and F. The
  // file is written while the program has it open, and closing must leave these bytes alone.
  WriteWholeFile(p.directory.File("ADDRIBOX.CFG"), std::string(54, ' ') + "NF");
  SaveAndCloseFiles(p.ctx);

  // This entry is set after the save and exists in memory alone; the next opening has to drop it.
  p.ctx.records.keys.SetEntry(3, EntryOf("Never saved", 3));
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(p.ctx.records.keys.EntryText(2), EntryOf("Saved", 2));
  EXPECT_TRUE(IsFreeEntry(p.ctx.records.keys, 3));
  EXPECT_EQ(p.ctx.config.record.ConfirmDelete(), 'N');
  EXPECT_EQ(p.ctx.config.record.SortOn(), 'F');

  // A value set but not written is forgotten at the next opening.
  p.ctx.config.record.Set(config_field::kSortOn, "L");
  CloseAllFiles(p.ctx);
  // An emptied configuration file must bring back the defaults Y and L, not the N left in memory
  // or the F read before.
  WriteWholeFile(p.directory.File("ADDRIBOX.CFG"), "");
  p.ctx.config.record.Set(config_field::kConfirmDelete, "N");
  ASSERT_TRUE(OpenFiles(p.ctx));
  EXPECT_EQ(p.ctx.config.record.ConfirmDelete(), 'Y');
  EXPECT_EQ(p.ctx.config.record.SortOn(), 'L');
  CloseAllFiles(p.ctx);
}

TEST(Opening, TwoUserIdsNeverSeeEachOthersNames) {
  TempDirectory shared;
  // Each call is one whole run with a fresh context, so names can pass from one call to the next
  // only through the files in the shared directory.
  auto popUp = [&](const char* userId, const char* addName) {
    TestProgram p;
    p.ctx.programDirectory = shared.path;
    p.ctx.options.userId = userId;
    EXPECT_TRUE(OpenFiles(p.ctx));
    if (addName != nullptr) {
      p.ctx.records.keys.SetEntry(2, EntryOf(addName, 2));
      SetField(p.ctx.records.buffer, name_field::kLastName, addName);
      WriteRecord(p.ctx.records, 2);
    }
    std::string names;
    // The names stand without gaps from entry 2, and the first free entry ends the list.
    for (int k = 2; !IsFreeEntry(p.ctx.records.keys, k); ++k) {
      names += TrimRight(p.ctx.records.keys.EntryText(k).substr(0, 20)) + ";";
    }
    SaveAndCloseFiles(p.ctx);
    return names;
  };
  EXPECT_EQ(popUp("AB", "Alpha"), "Alpha;");
  EXPECT_EQ(popUp("CD", nullptr), "");
  EXPECT_EQ(popUp("CD", "Delta"), "Delta;");
  EXPECT_EQ(popUp("AB", nullptr), "Alpha;");
  EXPECT_EQ(popUp("", nullptr), "");
  EXPECT_TRUE(FileExists(shared.File("ADDRKEYS.AB")));
  EXPECT_TRUE(FileExists(shared.File("ADDRDATA.CD")));
  EXPECT_TRUE(FileExists(shared.File("ADDRCFG.CD")));
  // Record 2 starts at byte 295, after one whole record, and the last name lies 20 bytes into it.
  EXPECT_EQ(ReadWholeFile(shared.File("ADDRDATA.AB")).substr(295 + 20, 5), "Alpha");
}

TEST(Opening, HomeDirectoryThatIsGoneIsPathNotFound) {
  TestProgram p;
  p.ctx.options.homeDirectory = p.directory.File("gone/");
  EXPECT_EQ(ErrorOf([&] { OpenFiles(p.ctx); }), kErrorPathNotFound);
  EXPECT_FALSE(FileExists(p.directory.File("gone")));
}

TEST(Opening, ASecondCopyFindsTheFilesInUseAndTouchesNothing) {
  TestProgram first;
  ASSERT_TRUE(OpenFiles(first.ctx));
  first.ctx.records.keys.SetEntry(2, EntryOf("First copy", 2));
  SaveKeyTable(first.ctx.records, first.ctx.files.keyFile);  // a key file on disk
  WriteWholeFile(first.directory.File("ADDRIBOX.CFG"), std::string(54, ' ') + "NF");
  const std::string key = ReadWholeFile(first.directory.File("ADDRIBOX.KEY"));

  // Checks that fail in the child would not reach the test runner of the parent, so the child
  // collects its failures as text and sends them through this pipe. An empty text means that all
  // went well.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    platform::HeadlessConsole console;
    platform::HeadlessFrame frame;
    platform::RecordingPrinter printer;
    ProgramContext ctx(console, frame, printer);
    ClearTextScreen(ctx.ui.screen);
    ctx.programDirectory = first.directory.path;
    // The entry differs from the first copy's in name and number, so reading or overwriting the
    // key file by mistake would be noticed.
    ctx.records.keys.SetEntry(2, EntryOf("Second copy", 5));
    const KeyTable keysBefore = ctx.records.keys;
    console.Type("x", 1.0);  // ends the notice early
    std::string failures;
    // Starts as true so that an opening that throws is not taken for a proper refusal.
    bool opened = true;
    try {
      opened = OpenFiles(ctx);
    } catch (...) {
      failures += "OpenFiles raised an error; ";
    }
    if (opened) failures += "opened; ";
    if (ctx.records.keys.block != keysBefore.block) failures += "table changed; ";
    if (ctx.records.dataFd.Get() != -1 || ctx.config.fd.Get() != -1) failures += "a file left open; ";
    if (ctx.config.record.ConfirmDelete() == 'N') failures += "config read; ";
    if (console.pauses.size() != 1 ||
        TextOf(console.pauses[0].shown, 11, 22, 37) != "ADDRIBOX is in use in another window.") {
      failures += "no notice; ";
    }
    int alarms = 0;
    // Sounds are told apart by their number of tones alone.
    for (const auto& sound : console.sounds) alarms += sound.tones.size() == AlarmTones().size();
    if (alarms != 1) failures += "no alarm; ";
    if (console.pauses.size() != 1 || console.pauses[0].seconds != 3 ||
        !console.pauses[0].endedByKey) {
      failures += "no pause of up to 3 seconds; ";
    }
    if (console.KeyWaiting()) failures += "the key that ended the notice is left; ";
    if (TextOf(ctx.ui.screen.cells, 11, 22, 8) == "ADDRIBOX") failures += "notice not removed; ";
    SaveAndCloseFiles(ctx);  // must not write the other copy's key file
    const ssize_t ignored = ::write(report[1], failures.data(), failures.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  std::string failures;
  char chunk[256];
  // The reading ends when no write end of the pipe is open any more, which is why the parent
  // closes its own first. It also comes before waitpid, so that the child cannot block on a full
  // pipe while the parent waits for it.
  for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) failures.append(chunk, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, "");

  EXPECT_EQ(ReadWholeFile(first.directory.File("ADDRIBOX.KEY")), key);
  EXPECT_EQ(SizeOf(first.directory.File("ADDRIBOX.DAT")), 0);
  // The first copy goes on as before, and after it closes a new copy gets in.
  SaveAndCloseFiles(first.ctx);
  TestProgram later;
  later.ctx.programDirectory = first.directory.path;
  ASSERT_TRUE(OpenFiles(later.ctx));
  EXPECT_EQ(later.ctx.records.keys.EntryText(2), EntryOf("First copy", 2));
  CloseAllFiles(later.ctx);
}

TEST(Opening, AKeyFileThatIsNoKeyTableEndsInTheErrorWindowWithFiftyFour) {
  // Four ways to be no key table: a changed first byte, two entries sharing record 4, a record
  // number of 900 that fits its three columns but is out of range, and a file of just two bytes.
  KeyTable duplicate;
  duplicate.SetEntry(2, EntryOf("Adams", 4));
  duplicate.SetEntry(3, EntryOf("Baker", 4));
  KeyTable outOfRange;
  outOfRange.SetEntry(2, EntryOf("Adams", 900));
  std::string notMarked = KeyFileBytes(KeyTable{});
  notMarked[0] = 'K';
  for (const std::string& bytes :
       {notMarked, KeyFileBytes(duplicate), KeyFileBytes(outOfRange), std::string("\xFD\x01")}) {
    TestProgram p;
    const std::string key = p.directory.File("ADDRIBOX.KEY");
    WriteWholeFile(key, bytes);
    // Something has to be in memory beforehand to show that a refused key file replaces no part of
    // the table.
    p.ctx.records.keys.SetEntry(2, EntryOf("In memory", 2));
    const KeyTable before = p.ctx.records.keys;

    EXPECT_EQ(OpenFilesUntilTheErrorScreen(p), kErrorBadFileMode);
    EXPECT_EQ(p.Text(10, 16, 18), " ADDRIBOX !ERROR! ");
    EXPECT_EQ(p.Text(12, 17, 19), "Error# 54 Address# ");
    EXPECT_EQ(p.Attr(12, 24), AttributeOf(15, 0));
    EXPECT_EQ(p.frame.calls.back(), "EndProgram()");
    // The refused file must keep its bytes, so ending in the error window may not save the table
    // over it.
    EXPECT_EQ(ReadWholeFile(key), bytes);
    EXPECT_EQ(p.ctx.records.keys.block, before.block);
    EXPECT_EQ(p.ctx.records.dataFd.Get(), -1);
    EXPECT_EQ(p.ctx.config.fd.Get(), -1);
  }
}

TEST(Opening, AFailedOpeningHoldsNoFile) {
  // The configuration file cannot be opened (a directory has its name,
  // which is no file of records): the data file is let go again.
  TestProgram p;
  ASSERT_EQ(::mkdir(p.directory.File("ADDRIBOX.CFG").c_str(), 0700), 0);
  EXPECT_EQ(ErrorOf([&] { OpenFiles(p.ctx); }), kErrorBadFileMode);
  EXPECT_EQ(p.ctx.records.dataFd.Get(), -1);
  EXPECT_EQ(p.ctx.config.fd.Get(), -1);
  // With no file held after the failure, saving must do nothing, or a key file would appear for an
  // opening that never succeeded.
  SaveAndCloseFiles(p.ctx);
  EXPECT_FALSE(FileExists(p.directory.File("ADDRIBOX.KEY")));
}
