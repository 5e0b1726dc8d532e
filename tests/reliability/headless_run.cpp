/*
 * Drives the whole program without a terminal and prepares the files it reads. Keys queued before
 * or during a run reach the console only when the program waits for one, and exceptions thrown out
 * of the program are turned into the run's result. The screen cells stay in the context
 * afterwards, so the error window can be read once the run is over. The contact helpers build
 * matching key and data files from a seeded generator.
 */
#include "reliability/headless_run.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "records/record_model.h"
#include "shell/startup.h"
#include "toolkit/screen.h"

namespace reliability {

namespace {
constexpr int kErrorRow = 12, kErrorNumberColumn = 24, kErrorPlaceColumn = 36;

// Reads digits from the given column until the first other character, so "61    " gives 6, then 6
// * 10 + 1 = 61. A blank first cell gives -1, which keeps "no number" apart from 0.
int NumberAt(const HeadlessRun& run, int row, int column) {
  const std::string text = run.ScreenText(row, column, 6);
  int value = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    any = true;
  }
  return any ? value : -1;
}
}  // namespace

platform::WakeReason WatchedFrame::GoToSleep(const std::string& swapFilePath) {
  // The hook runs before the base class handles the sleep, so a wake it queues can still serve
  // this same sleep.
  if (beforeSleep) beforeSleep();
  return HeadlessFrame::GoToSleep(swapFilePath);
}

HeadlessRun::HeadlessRun(const std::string& dir) : ctx(console, frame, printer), directory(dir) {
  ClearTextScreen(ctx.ui.screen);
  ctx.programDirectory = directory;
  // Both callbacks capture this, so the object must stay where it was built. A test that replaces
  // nextKey bypasses the script.
  nextKey = [this]() -> std::optional<platform::Key> {
    if (script.empty()) return std::nullopt;
    const platform::Key key = script.front();
    script.pop_front();
    return key;
  };
  console.onWait = [this](platform::HeadlessConsole& c) {
    // A key still queued must be taken first; otherwise beforeKey would run before the program had
    // handled it.
    if (!c.keys.empty()) return;
    if (beforeKey) beforeKey();
    if (std::optional<platform::Key> key = nextKey()) c.PressKey(*key, c.now);
  };
}

RunEnd HeadlessRun::Run(const std::vector<std::string>& arguments) {
  try {
    RunProgram(ctx, arguments, [](const std::string&) { return std::string(); });
    return RunEnd::kEnded;  // the syntax screen
  } catch (const platform::ProgramEnded&) {
    return RunEnd::kEnded;
  } catch (const platform::NoMorePopups&) {
    return RunEnd::kNoMorePopups;
  } catch (const platform::OutOfKeys&) {
    return RunEnd::kOutOfKeys;
  }
}

void HeadlessRun::Type(std::string_view text) {
  for (char c : text) script.push_back(platform::Key{static_cast<uint8_t>(c), 0});
}

void HeadlessRun::PressExtended(uint8_t scan) { script.push_back(platform::Key{0, scan}); }

std::string HeadlessRun::ScreenText(int row, int column, int length) const {
  std::string text;
  // Columns count from 1, and text running past the right edge comes back shorter than asked.
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text += static_cast<char>(ctx.ui.screen.cells[CellOffset(row, c)]);
  }
  return text;
}

bool HeadlessRun::ErrorScreenShown() const {
  return ScreenText(10, 16, 18) == " ADDRIBOX !ERROR! " && ScreenText(12, 17, 6) == "Error#";
}

int HeadlessRun::ErrorNumberShown() const { return NumberAt(*this, kErrorRow, kErrorNumberColumn); }
int HeadlessRun::ErrorPlaceShown() const { return NumberAt(*this, kErrorRow, kErrorPlaceColumn); }

NameRecord RecordOf(const Contact& contact) {
  NameRecord record;
  record.fill(' ');
  SetField(record, name_field::kFirstName, contact.first);
  SetField(record, name_field::kLastName, contact.last);
  SetField(record, name_field::kStreet, "1 Main Street");
  SetField(record, name_field::kCity, "Springfield");
  SetField(record, name_field::kState, "IL");
  SetField(record, name_field::kZip, "62701");
  SetField(record, name_field::kPhone1, contact.phone);
  return record;
}

void WriteContacts(const std::string& directory, const std::vector<Contact>& contacts) {
  KeyTable table;
  // This blank record also puts record 2 at offset kRecordSize, so entry and record numbers agree:
  // five contacts make six records.
  std::string data(kRecordSize, ' ');  // record 1 is never used
  int entry = 2;
  for (const Contact& contact : contacts) {
    const int recordNumber = entry;
    const NameRecord record = RecordOf(contact);
    table.SetEntry(entry++, *MakeKeyEntry(record, recordNumber, 'L'));
    data.append(record.data(), record.size());
  }
  std::ofstream(directory + "ADDRIBOX.KEY", std::ios::binary) << KeyFileBytes(table);
  std::ofstream(directory + "ADDRIBOX.DAT", std::ios::binary) << data;
}

std::vector<Contact> MadeUpContacts(int count, std::mt19937_64& random) {
  static constexpr const char* kFirst[] = {"Ann",         "Bob", "Cher",  "Dmitri", "Eve",
                                           "Fran\x87ois", "Gus", "Hanna", "Ivo",    "J\x81rgen"};
  static constexpr const char* kLast[] = {
      "Smith", "Jones",    "O'Brien", "M\x81ller", "Nguyen", "Richardson-Whitfield",
      "Lee",   "Kowalski", "",        "Zed"};
  std::vector<Contact> contacts;
  for (int i = 0; i < count; ++i) {
    Contact c;
    c.first = kFirst[random() % std::size(kFirst)];
    c.last = std::string(kLast[random() % std::size(kLast)]) +
             (i >= 10 ? " " + std::to_string(i) : std::string());
    // The sum runs from 2000000000 to 9999999998, so it has ten digits every time.
    c.phone = std::to_string(2000000000ULL + random() % 7999999999ULL);
    contacts.push_back(c);
  }
  return contacts;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace reliability
