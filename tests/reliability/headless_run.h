// The whole program on the headless console, frame and printer, started
// as from the command line with its files in a given directory, and the
// files made and read for the reliability tests.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shell/program_context.h"
#include "support/headless_console.h"
#include "support/headless_frame.h"
#include "support/recording_printer.h"

namespace reliability {

// A headless frame that lets a test look at the files each time the
// program goes to sleep, that is after every closing.
class WatchedFrame : public platform::HeadlessFrame {
 public:
  platform::WakeReason GoToSleep(const std::string& swapFilePath) override;
  std::function<void()> beforeSleep;
};

// How a run ended.
enum class RunEnd {
  kEnded,         // EndProgram: removal, the end of a /NOTSR run, or an error screen
  kNoMorePopups,  // asleep with no further pop-up queued
  kOutOfKeys,     // waiting for a key when the test has none left
};

struct HeadlessRun {
  explicit HeadlessRun(const std::string& directory);
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  // Runs the program from its start with these arguments.
  RunEnd Run(const std::vector<std::string>& arguments);

  // Keys are handed over one at a time, when the program waits for one, as
  // a person types who watches the screen: a dialog that throws typed-ahead
  // keys away never sees them. By default they come from the script.
  void Type(std::string_view text);
  void PressExtended(uint8_t scan);
  std::deque<platform::Key> script;
  std::function<std::optional<platform::Key>()> nextKey;
  // Called at every wait for a key, before the next key is handed over.
  std::function<void()> beforeKey;

  // The general error window, if it is on the screen, and its numbers.
  bool ErrorScreenShown() const;
  int ErrorNumberShown() const;
  int ErrorPlaceShown() const;
  std::string ScreenText(int row, int column, int length) const;

  platform::HeadlessConsole console;
  WatchedFrame frame;
  platform::RecordingPrinter printer;
  ProgramContext ctx;
  std::string directory;  // ends with "/"
};

// Files of the program, written as the program itself would write them.
struct Contact {
  std::string first, last, phone;
};
NameRecord RecordOf(const Contact& contact);
// A key file and a data file holding these contacts (record numbers 2 on,
// in this order).
void WriteContacts(const std::string& directory, const std::vector<Contact>& contacts);
// Contacts with made-up names, drawn from `random`.
std::vector<Contact> MadeUpContacts(int count, std::mt19937_64& random);

std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);

}  // namespace reliability
