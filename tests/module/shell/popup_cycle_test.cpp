/*
 * Runs the pop-up cycle and the install steps against a headless frame and console, then checks
 * what they leave behind: recorded frame calls, screen, sounds, queued keystrokes and the files in
 * a temporary home. A test first sets options, writes the key and data files and queues wakes and
 * keys; only then does it start the cycle. The cycle works on the fixture's own context and leaves
 * by an exception, which RunCycle turns into an Outcome. The console's onWait and onSound
 * callbacks look at or change that shared state in the middle of a run.
 */
#include <cstdint>

#include "shell/popup_cycle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "browser/name_list.h"
#include "records/record_model.h"
#include "shell/loading.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

using platform::RequestWords;
using platform::WakeReason;

constexpr uint8_t kScanF10 = 68, kScanIns = 82, kScanDel = 83;
// Compared whole with the teletype output, line end included, and its length also gives the number
// of attributes expected.
const std::string kAlreadyInstalled = "ERROR! ADDRIBOX Already installed.  Use <ALT> + T to Popup\n";
const WakeReason kHotKey{false, {}};
// Carries the same two words that InstallSteps sends as its request, so this wake stands for
// another copy being started.
const WakeReason kSecondStart{true, {0xC000, 0x00FB}};

// One value for each exception that RunCycle catches.
enum class Outcome { Ended, Asleep, OutOfKeys };

// Members are initialised in the order they stand: ctx refers into program, and the file paths are
// built from home, so program must come first and home before the paths. File names are appended
// to home directly, which relies on the directory path ending in a slash.
struct CycleTest : ::testing::Test {
  TestProgram program;
  ProgramContext& ctx = program.ctx;
  std::string home = program.directory.path;
  std::string keyFile = home + "ADDRIBOX.KEY";
  std::string dataFile = home + "ADDRIBOX.DAT";
  std::string configFile = home + "ADDRIBOX.CFG";
  std::string swapFile = home + "ADDRIBOX.$$$";
  SavedScreen interrupted;

  void SetUp() override {
    ctx.options.homeDirectory = home;
    // Runs once per fixture, before the cycle, because PopupCycle itself is entered with the
    // context already prepared.
    OneTimePreparations(ctx);
    ClearTextScreen(ctx.ui.screen);
    // The interrupted program's screen, and the cursor after its prompt.
    SetColor(ctx.ui, 14, 1);
    WriteTextAt(ctx.ui, 1, 1, "user@host:~$ addribox");
    WriteTextAt(ctx.ui, 3, 1, "user@host:~$ ");
    // Taken last, so that the picture holds both prompt lines and the cursor position that
    // ScreenIsInterrupted compares later.
    interrupted = SaveScreen(ctx.ui);
  }

  // The cycle has no normal way out, so a plain return is recorded as a failure. An exception of
  // another type is not caught here and reaches the test framework.
  Outcome RunCycle() {
    try {
      PopupCycle(ctx);
    } catch (const platform::ProgramEnded&) {
      return Outcome::Ended;
    } catch (const platform::NoMorePopups&) {
      return Outcome::Asleep;
    } catch (const platform::OutOfKeys&) {
      return Outcome::OutOfKeys;
    }
    ADD_FAILURE() << "the cycle returned";
    // The tests here expect Ended or Asleep, so this value fails their comparison as well.
    return Outcome::OutOfKeys;
  }

  // A key file and data records for the names, in this entry order.
  void StoreNames(const std::vector<std::string>& names) {
    KeyTable table;
    std::string data;
    for (size_t i = 0; i < names.size(); ++i) {
      // Records count from 1 while names start at table entry 2. For {"Zeta", "Adams"}, Zeta gets
      // record 1 and entry 2, and Adams gets record 2 and entry 3.
      const int recordNumber = static_cast<int>(i) + 1;
      NameRecord record;
      // Fields that are not set below must read as blanks.
      record.fill(' ');
      SetField(record, name_field::kLastName, names[i]);
      SetField(record, name_field::kStreet, std::to_string(recordNumber) + " Elm Street");
      data.append(record.data(), record.size());
      std::string number = std::to_string(recordNumber);
      // An entry is 20 characters of name, 10 of phone number and the record number right-aligned
      // in 3, so record 2 ends in "  2". The padding is an unsigned subtraction, so the list must
      // stay within 999 names.
      table.SetEntry(recordNumber + 1, PadRight(names[i], 20) + "2125551234" +
                                           std::string(3 - number.size(), ' ') + number);
    }
    WriteWholeFile(keyFile, KeyFileBytes(table));
    WriteWholeFile(dataFile, data);
  }
  KeyTable SavedTable() const {
    KeyTable table;
    const std::string bytes = ReadWholeFile(keyFile);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kKeyFileSize));
    // The block is copied only from a file of the full size, since a shorter one would be read
    // past its end. Otherwise the failure is already recorded and an untouched table is returned.
    if (bytes.size() == static_cast<size_t>(kKeyFileSize)) {
      std::memcpy(table.block.data(), bytes.data() + kKeyFileHeaderSize, kKeyBlockSize);
    }
    return table;
  }
  // Takes a table entry number, so the first name is at 2. An entry with a blank name gives an
  // empty string.
  std::string SavedName(int k) const { return TrimRight(SavedTable().EntryText(k).substr(0, 20)); }
  bool ScreenIsInterrupted() const {
    // The cursor counts as part of the screen: the right cells with the cursor elsewhere are not a
    // full restoration.
    return ctx.ui.screen.cells == interrupted.image && ctx.ui.screen.cursorRow == interrupted.row &&
           ctx.ui.screen.cursorColumn == interrupted.column;
  }
  // Recognises the list by two single cells, so it does not depend on which names are stored.
  bool ListShown() const { return program.Char(5, 20) == 213 && program.Char(6, 61) == 31; }
  bool ScreenHolds(const std::string& text) const {
    for (int row = 1; row <= kScreenRows; ++row) {
      // Rows are searched one at a time, so a text that runs over a row's end is not found.
      if (program.Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> Calls() const { return program.frame.calls; }
};

// ---- Install steps

struct InstallCase {
  // Names the case in failure messages.
  const char* what;
  // The words found after the request was sent, or nothing when there was no answer.
  std::optional<RequestWords> answer;
  bool goesOn;
};

class InstallStepsTest : public CycleTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallStepsTest, GoOnUnlessAResidentCopyAnswered) {
  const InstallCase& c = GetParam();
  program.frame.residentAnswer = c.answer;
  // A false result means that a resident copy replied and this one must not install itself.
  EXPECT_EQ(InstallSteps(ctx), c.goesOn) << c.what;
  // The same three calls are expected in each case, so the answer decides only the result. The
  // reply can be read only after the request words have been set and sent.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "SetHotKey(08,14,73)", "SetPopupRequest(C000,00FB)",
                         "SendPopupRequest(C000,00FB)"}));
  // The copy being started prints nothing itself. The "already installed" message comes from the
  // sleeping copy when it is woken by a second start.
  EXPECT_TRUE(program.console.teletype.empty());
}

// The words sent are C000 and 00FB, and only an answer in which both have changed counts as a
// reply. C001,00FC stops the installation, while 0000,00FB, C001,00FB and C000,00FC each leave one
// word as it was and let it go on.
INSTANTIATE_TEST_SUITE_P(
    Answers, InstallStepsTest,
    ::testing::Values(InstallCase{"no resident copy", std::nullopt, true},
                      InstallCase{"a resident copy replied", RequestWords{0xC001, 0x00FC}, false},
                      InstallCase{"a busy resident copy", RequestWords{0, 0x00FB}, true},
                      InstallCase{"only the first word changed", RequestWords{0xC001, 0x00FB}, true},
                      InstallCase{"only the second word changed", RequestWords{0xC000, 0x00FC}, true}));

// ---- Sleeping and answering

TEST_F(CycleTest, ASecondStartGetsTheAlarmAndTheMessageAndTheCycleSleepsAgain) {
  // One wake is queued, so the cycle sleeps, answers, and sleeps again; with no wake left, the
  // second sleep ends the run as Asleep.
  program.frame.wakes.push_back(kSecondStart);
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  EXPECT_EQ(program.CountSounds(AlarmTones()), 1);
  EXPECT_EQ(program.console.teletype, kAlreadyInstalled);
  // One attribute per character, in the colours that SetUp gave the interrupted screen.
  EXPECT_EQ(program.console.teletypeAttributes,
            std::vector<uint8_t>(kAlreadyInstalled.size(), AttributeOf(14, 1)));
  const std::string sleep = "GoToSleep(" + swapFile + ")";
  // Memory is trimmed once, but the reply words are set again before each sleep. They are the
  // request words with one added to each, so both differ from what a second start sends.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"TrimMemory(50000)", "SetPopupReply(C001,00FC)", sleep,
                                               "SetPopupReply(C001,00FC)", sleep}));
  // A second start opens no window, so the console is not attached and the files below are not
  // created.
  EXPECT_EQ(program.console.attaches, 0);
  EXPECT_TRUE(ScreenIsInterrupted()) << "the requester's screen is not drawn on";
  EXPECT_FALSE(FileExists(keyFile));
  EXPECT_FALSE(FileExists(dataFile));
}

TEST_F(CycleTest, WithoutAHomeDirectoryTheSwapFileIsInTheRuntimeDirectory) {
  ctx.options.homeDirectory.clear();
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the pointer from getenv may no longer hold the old value once the
  // environment is changed.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  const std::string runtime = home + "run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  ::unsetenv("XDG_RUNTIME_DIR");
  const char* temporary = std::getenv("TMPDIR");
  const std::optional<std::string> savedTemporary =
      temporary ? std::optional<std::string>(temporary) : std::nullopt;
  ::unsetenv("TMPDIR");  // the temporary directory is /tmp
  const std::string privateDirectory = "/tmp/addribox-" + std::to_string(::getuid()) + "/";
  struct stat st;
  // Notes whether the folder was missing before the second run, so that the cleanup removes only
  // what this test caused to be made.
  const bool madeHere = ::stat(privateDirectory.c_str(), &st) != 0;
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  // The environment is put back before the assertions, because a failing ASSERT leaves the test at
  // once and would pass the changed variables on to later tests. A variable that was not set
  // before simply stays unset.
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  if (savedTemporary) ::setenv("TMPDIR", savedTemporary->c_str(), 1);

  // No wakes were queued, so each of the two runs went to sleep exactly once.
  ASSERT_EQ(program.frame.swapPaths.size(), 2u);
  EXPECT_EQ(program.frame.swapPaths[0], runtime + "/ADDRIBOX.$$$");
  EXPECT_EQ(program.frame.swapPaths[1], privateDirectory + "ADDRIBOX.$$$");
  ASSERT_EQ(::stat(privateDirectory.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  // Outside the test's own folders: left as it was found (a real copy may
  // have put its socket there meanwhile, and then it stays).
  if (madeHere) ::rmdir(privateDirectory.c_str());
}

// ---- One pop-up

TEST_F(CycleTest, TheOpeningLoadsResetsTheKeyboardAndGivesTheScreenBack) {
  StoreNames({"Zeta", "Adams"});
  // The insert state, the shown insert value and the scroll lock start away from their reset
  // values, otherwise the checks for a reset would pass even if nothing were done.
  ctx.ui.editor.insertState = true;
  ctx.ui.editor.shownInsert = 99;
  program.console.locks.scrollLock = true;
  program.frame.wakes.push_back(kHotKey);
  struct AtFirstWait {
    bool attached, filesExist, insertOff, insertShownReset, scrollLockOff, interruptedAround;
    int tripleTones, detaches;
    std::string firstName;
  };
  std::optional<AtFirstWait> seen;
  program.console.onWait = [&](platform::HeadlessConsole& console) {
    // Only the first wait is recorded, which is the moment when the opening is finished and no key
    // has been handled yet.
    if (seen) return;
    seen = AtFirstWait{console.attached,
                       FileExists(dataFile) && FileExists(configFile),
                       !ctx.ui.editor.insertState,
                       ctx.ui.editor.shownInsert == 0,
                       !console.locks.scrollLock,
                       program.Text(1, 1, 21) == "user@host:~$ addribox" &&
                           program.Attr(1, 1) == AttributeOf(14, 1),
                       program.CountSounds(TripleTones()),
                       console.detaches,
                       TrimRight(program.Text(6, 22, 20))};
  };
  program.console.Type("\x1b");
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->attached);
  EXPECT_TRUE(seen->filesExist);
  EXPECT_TRUE(seen->insertOff);
  EXPECT_TRUE(seen->insertShownReset);
  EXPECT_TRUE(seen->scrollLockOff);
  EXPECT_TRUE(seen->interruptedAround) << "the loading notice is gone before the list";
  EXPECT_EQ(seen->tripleTones, 1);
  EXPECT_EQ(seen->detaches, 0);
  // Adams was stored second, so finding it in the first row of the list needs both the loading and
  // the sorting.
  EXPECT_EQ(seen->firstName, "Adams") << "the key file was loaded and sorted";
  EXPECT_EQ(program.console.attaches, 1);
  EXPECT_EQ(program.console.toggleResets, 1);
}

TEST_F(CycleTest, TheClosingRestoresSavesFlushesClosesAndSleepsAgain) {
  StoreNames({"Zeta", "Adams"});
  program.frame.wakes.push_back(kHotKey);
  // The literal is split because a, b and c are hexadecimal digits: written together, they would
  // be read as part of the \x escape.
  program.console.Type("\x1b" "abc");  // keys after Esc are discarded
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  EXPECT_TRUE(ScreenIsInterrupted());
  // The sorted order reaches the file too: Zeta was written at entry 2 and Adams at 3, and the
  // closing saves them the other way round.
  EXPECT_EQ(SavedName(2), "Adams");
  EXPECT_EQ(SavedName(3), "Zeta");
  EXPECT_EQ(ReadWholeFile(keyFile), KeyFileBytes(ctx.records.keys));
  EXPECT_TRUE(program.console.keys.empty());
  // A descriptor of -1 means that the data file is closed while the program sleeps.
  EXPECT_EQ(ctx.records.dataFd.Get(), -1);
  EXPECT_EQ(program.console.attaches, 1);
  EXPECT_EQ(program.console.detaches, 1);
  EXPECT_FALSE(program.console.keptOnScreen);
  const std::string sleep = "GoToSleep(" + swapFile + ")";
  EXPECT_EQ(Calls(), (std::vector<std::string>{"TrimMemory(50000)", "SetPopupReply(C001,00FC)", sleep,
                                               "SetPopupReply(C001,00FC)", sleep}));
  // An Enter is queued for the shell only when the program leaves, not when it goes back to sleep.
  EXPECT_TRUE(program.frame.queuedKeystrokes.empty());
}

TEST_F(CycleTest, EveryPopupReadsTheKeyFileAfresh) {
  StoreNames({"Adams"});
  program.frame.wakes = {kHotKey, kHotKey};
  std::vector<std::string> firstRows;
  program.console.onWait = [&](platform::HeadlessConsole&) {
    firstRows.push_back(TrimRight(program.Text(6, 22, 20)));
    // Changes the file behind the open window. The closing then writes the table held in memory,
    // with Adams, over Baker, and that is what the second opening reads.
    if (firstRows.size() == 1) StoreNames({"Baker"});  // changed while the window is up
  };
  program.console.Type("\x1b");
  // Meant for the second pop-up. It has to be queued later than the first Esc, because the closing
  // discards keys that are already waiting.
  program.console.Type("\x1b", 100);
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  EXPECT_EQ(firstRows, (std::vector<std::string>{"Adams", "Adams"}))
      << "the closing wrote the table of the first pop-up, the second read it back";
  EXPECT_EQ(program.console.attaches, 2);
  EXPECT_EQ(program.console.detaches, 2);
}

// The state of the screen at each wait for a key, repeats left out.
std::vector<std::string> States(const std::vector<std::string>& seen) {
  std::vector<std::string> states;
  for (const std::string& s : seen) {
    // Only neighbours are merged, so a return to an earlier state still shows: list, list, add,
    // list becomes list, add, list.
    if (states.empty() || states.back() != s) states.push_back(s);
  }
  return states;
}

TEST_F(CycleTest, AddAndEditCodesOpenTheRecordFormAndComeBackToTheList) {
  StoreNames({"Adams", "Baker"});
  program.frame.wakes.push_back(kHotKey);
  std::vector<std::string> seen;
  program.console.onWait = [&](platform::HeadlessConsole&) {
    // The form is looked for before the list, so a screen on which both can be found counts as the
    // form. "2 Elm Street" is the street StoreNames gave Baker's record, which tells editing that
    // record from an empty form.
    if (ScreenHolds(" [Name Details] ")) {
      seen.push_back(ScreenHolds("2 Elm Street") ? "edit Baker" : "add");
    } else if (ListShown()) {
      seen.push_back("list");
    } else {
      // Anything unexpected gets a name of its own and so breaks the comparison of states below.
      seen.push_back("other");
    }
  };
  program.console.PressExtended(kScanIns, 0);
  program.console.Type("\x1b", 10);  // leaves the form
  program.console.PressExtended(80, 20);  // Down to Baker
  program.console.Type("\r", 30);
  program.console.Type("\x1b", 40);
  program.console.Type("\x1b", 50);  // closes the list
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  // Ins opens the empty form and Esc returns to the list; Down keeps the list up and adds no
  // state; Enter opens Baker and Esc returns once more. The last Esc closes the list, so no wait
  // follows it.
  EXPECT_EQ(States(seen), (std::vector<std::string>{"list", "add", "list", "edit Baker", "list"}));
  EXPECT_EQ(SavedName(2), "Adams");
  EXPECT_EQ(SavedName(3), "Baker");
}

TEST_F(CycleTest, DeleteCodeDeletesThatEntry) {
  StoreNames({"Adams", "Baker", "Carter"});
  program.frame.wakes.push_back(kHotKey);
  program.console.PressExtended(80, 0);  // Down to Baker
  program.console.PressExtended(kScanDel, 0);
  program.console.Type("y", 10);          // the confirmation
  program.console.Type("\x1b", 20);
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  EXPECT_EQ(SavedName(2), "Adams");
  // The entries close up after a deletion: Carter moves from 4 to 3, and 4 becomes blank.
  EXPECT_EQ(SavedName(3), "Carter");
  EXPECT_EQ(SavedName(4), "");
  const std::string data = ReadWholeFile(dataFile);
  // Keeps the substr below within the data, since it throws when its start lies past the end.
  ASSERT_GE(data.size(), static_cast<size_t>(2 * kRecordSize));
  // Baker is record 2, which starts one record size into the file. The text of the deleted record
  // is overwritten with blanks.
  EXPECT_EQ(data.substr(kRecordSize, name_field::kTextBytes), std::string(name_field::kTextBytes, ' '));
}

TEST_F(CycleTest, RemovalClosesAndEndsWithOneEnterForTheShell) {
  StoreNames({"Zeta", "Adams"});
  program.frame.wakes.push_back(kHotKey);
  program.console.PressExtended(kScanF10, 0);
  program.console.Type("u", 10);
  EXPECT_EQ(RunCycle(), Outcome::Ended);
  EXPECT_EQ(program.frame.queuedKeystrokes, "\r");
  const std::vector<std::string> calls = Calls();
  // Without two calls, the index size() - 2 below would wrap round to a huge number.
  ASSERT_GE(calls.size(), 2u);
  // The Enter must be queued before EndProgram, which is the last call the program makes.
  EXPECT_EQ(calls[calls.size() - 2], "QueueKeystrokes(1)");
  EXPECT_EQ(calls.back(), "EndProgram()");
  EXPECT_EQ(SavedName(2), "Adams");
  EXPECT_TRUE(ScreenIsInterrupted());
  EXPECT_EQ(program.console.detaches, 1);
  EXPECT_EQ(ctx.records.dataFd.Get(), -1);
}

TEST_F(CycleTest, WithoutResidenceOneRunAndNoEnterQueued) {
  ctx.options.noResident = true;
  StoreNames({"Zeta", "Adams"});
  program.console.Type("\x1b");
  EXPECT_EQ(RunCycle(), Outcome::Ended);
  // No wake is queued, because this run opens the window directly: no reply words are set and it
  // never goes to sleep.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"TrimMemory(50000)", "EndProgram()"}));
  EXPECT_TRUE(program.frame.queuedKeystrokes.empty());
  EXPECT_EQ(program.console.attaches, 0) << "start-up attached for the banner";
  EXPECT_EQ(program.console.detaches, 1);
  EXPECT_EQ(program.CountSounds(TripleTones()), 1);
  EXPECT_EQ(SavedName(2), "Adams");
  EXPECT_FALSE(FileExists(swapFile));
}

// ---- Files held by another copy, errors, stopping

struct HeldFiles {
  // A flock lock belongs to the open file, not to the process, so this separate open can play
  // another copy within one test program. LOCK_NB makes a failed lock show up as a test failure
  // instead of a hang, and O_CREAT allows holding a data file that does not exist yet.
  explicit HeldFiles(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the descriptor also releases the lock, so the files are held for exactly as long as
  // this object lives.
  ~HeldFiles() { ::close(fd); }
  int fd;
};

TEST_F(CycleTest, FilesHeldElsewhereEndThePopupWithoutSavingAnything) {
  StoreNames({"Adams"});
  const std::string keyBytes = ReadWholeFile(keyFile);
  HeldFiles held(dataFile);
  program.frame.wakes.push_back(kHotKey);
  EXPECT_EQ(RunCycle(), Outcome::Asleep);
  EXPECT_EQ(ReadWholeFile(keyFile), keyBytes);
  EXPECT_TRUE(ScreenIsInterrupted());
  EXPECT_EQ(program.console.attaches, 1);
  EXPECT_EQ(program.console.detaches, 1);
  // The opening sounds these tones once when it succeeds, so none here shows that it was given up
  // before that.
  EXPECT_EQ(program.CountSounds(TripleTones()), 0);
  EXPECT_EQ(program.frame.swapPaths.size(), 2u) << "asleep again";
}

TEST_F(CycleTest, FilesHeldElsewhereEndARunWithoutResidence) {
  ctx.options.noResident = true;
  HeldFiles held(dataFile);
  EXPECT_EQ(RunCycle(), Outcome::Ended);
  // No names were stored here, so the key file did not exist beforehand; a copy that is refused
  // must not create one either.
  EXPECT_FALSE(FileExists(keyFile));
  EXPECT_TRUE(program.frame.queuedKeystrokes.empty());
  EXPECT_EQ(program.console.detaches, 1);
}

TEST_F(CycleTest, ARunTimeErrorGoesToTheGeneralErrorScreen) {
  WriteWholeFile(keyFile, "this is no key table");
  program.frame.wakes.push_back(kHotKey);
  EXPECT_EQ(RunCycle(), Outcome::Ended);
  EXPECT_EQ(program.Text(12, 17, 6), "Error#");
  // "Error# " takes 7 columns from column 17, which puts the number at column 24.
  EXPECT_EQ(program.Text(12, 24, 2), "54");
  // The unreadable file keeps its contents: the error path must not save the table in memory over
  // it.
  EXPECT_EQ(ReadWholeFile(keyFile), "this is no key table");
  EXPECT_EQ(Calls().back(), "EndProgram()");
}

// The general error window ends the program also when a stop comes while
// it sounds its alarm; a resident copy gives the shell an Enter, as the
// removal does, so that its prompt comes back below the window.
struct GeneralErrorCase {
  const char* what;
  bool noResident;
  bool stopDuringAlarm;
  const char* queued;
};

// The test framework finds this function by the type of its argument and uses it to print a case
// by name instead of as raw bytes.
void PrintTo(const GeneralErrorCase& c, std::ostream* out) { *out << c.what; }

class GeneralErrorEndTest : public CycleTest,
                            public ::testing::WithParamInterface<GeneralErrorCase> {};

TEST_P(GeneralErrorEndTest, TheWindowIsFinishedAndTheProgramEnds) {
  const GeneralErrorCase& c = GetParam();
  ctx.options.noResident = c.noResident;
  WriteWholeFile(keyFile, "this is no key table");
  if (!c.noResident) program.frame.wakes.push_back(kHotKey);
  program.console.onSound = [&](platform::HeadlessConsole& console) {
    // The stop is raised only once the error window's title is on the shown screen, so sounds made
    // earlier in the cycle do not trigger it.
    if (c.stopDuringAlarm && TextOf(console.shown, 10, 16, 18) == " ADDRIBOX !ERROR! ") {
      console.stopped = true;
    }
  };
  EXPECT_EQ(RunCycle(), Outcome::Ended) << c.what;
  // The whole line is expected even when the stop comes during the alarm, so the stop must not cut
  // the drawing short.
  EXPECT_EQ(program.Text(12, 17, 19), "Error# 54 Address# ") << c.what;
  EXPECT_EQ(program.frame.queuedKeystrokes, c.queued) << c.what;
  // The error window has to stay readable after the program ends, whereas an ordinary closing
  // leaves this flag false.
  EXPECT_TRUE(program.console.keptOnScreen) << c.what;
  EXPECT_EQ(ReadWholeFile(keyFile), "this is no key table") << c.what;
  EXPECT_EQ(ctx.records.dataFd.Get(), -1) << c.what;
  EXPECT_EQ(Calls().back(), "EndProgram()") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralErrorEndTest,
    ::testing::Values(GeneralErrorCase{"resident", false, false, "\r"},
                      GeneralErrorCase{"resident, a stop in the alarm", false, true, "\r"},
                      GeneralErrorCase{"without residence", true, false, ""},
                      GeneralErrorCase{"without residence, a stop in the alarm", true, true, ""}));

// Through the cycle, a copy that finds the files held by another never
// writes the key file: not when the in-use notice runs out, and not when a
// stop during the notice runs the closing.
TEST_F(CycleTest, ACopyThatDoesNotHoldTheFilesNeverWritesTheKeyFile) {
  for (const bool stopDuringNotice : {false, true}) {
    SCOPED_TRACE(stopDuringNotice ? "a stop during the notice" : "the notice runs out");
    // Each round gets a new copy with its own console and frame, pointed at the fixture's home so
    // that it meets the stored files and the lock.
    TestProgram copy;
    copy.ctx.options.homeDirectory = home;
    OneTimePreparations(copy.ctx);
    StoreNames({"Adams"});
    const std::string keyBytes = ReadWholeFile(keyFile);
    HeldFiles held(dataFile);
    // Puts a name in memory that the file does not have, so any saving of this table would change
    // the bytes compared below.
    copy.ctx.records.keys.SetEntry(3, PadRight("Never saved", 20) + "2125551234" + "  9");
    copy.frame.wakes.push_back(kHotKey);
    copy.console.onSound = [&](platform::HeadlessConsole& console) {
      if (stopDuringNotice) console.stopped = true;
    };
    bool ended = false;
    try {
      PopupCycle(copy.ctx);
    } catch (const platform::ProgramEnded&) {
      // The stop ends the program, while a notice that runs out only sends the copy back to sleep;
      // the two rounds must end differently.
      ended = true;
    } catch (const platform::NoMorePopups&) {
    }
    EXPECT_EQ(ended, stopDuringNotice);
    EXPECT_EQ(ReadWholeFile(keyFile), keyBytes);
    EXPECT_EQ(copy.ctx.records.dataFd.Get(), -1);
    EXPECT_EQ(copy.console.detaches, 1);
  }
}

TEST_F(CycleTest, AStopWhileTheWindowIsUpSavesTheNamesAndEnds) {
  StoreNames({"Zeta", "Adams"});
  program.frame.wakes.push_back(kHotKey);
  program.console.onWait = [&](platform::HeadlessConsole&) {
    // A name added in this pop-up, then the terminal goes away.
    ctx.records.keys.SetEntry(4, PadRight("Carter", 20) + "2125551234" + "  3");
    throw StopRequested();
  };
  EXPECT_EQ(RunCycle(), Outcome::Ended);
  EXPECT_EQ(SavedName(4), "Carter");
  EXPECT_EQ(ctx.records.dataFd.Get(), -1);
  EXPECT_EQ(program.console.detaches, 1);
  // Unlike a removal, a stop queues no Enter for the shell.
  EXPECT_TRUE(program.frame.queuedKeystrokes.empty());
  EXPECT_EQ(Calls().back(), "EndProgram()");
  EXPECT_TRUE(ScreenIsInterrupted());
}

}  // namespace
