// Random keys at the whole program: resident, popped up again and again,
// over a table of names. After every key the key table keeps its
// invariants, every name's record is readable, and the files on disk are
// valid; after every closing the key file is the table, whole; a name
// leaves the table only by a deletion, which blanks its record.
//
// Seeded: a failure names its seed and key, and replays with
//   ADDRIBOX_SOAK_SEED=<seed> ADDRIBOX_SOAK_KEYS=<keys> reliability_tests
//       --gtest_filter='RandomKeys*'
// ADDRIBOX_SOAK_KEYS alone makes a longer soak (keys per starting table).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/headless_run.h"
#include "reliability/table_invariants.h"
#include "support/test_program.h"

namespace {

using platform::Key;
using reliability::HeadlessRun;
using reliability::RunEnd;

constexpr int kDefaultKeys = 1500;   // per starting table: a few seconds in all
constexpr int kClosingEscapes = 40;  // enough to back out of any dialog

int EnvironmentNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The keys, weighted toward those the program uses.
struct KeyKind {
  int weight;
  enum { kFixed, kLetter, kDigit, kMenuLetter, kAnyByte, kAnyScan } kind;
  Key key;
};
constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr uint8_t kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83, kF10 = 68;
constexpr KeyKind kKeyKinds[] = {
    {14, KeyKind::kFixed, {13, 0}},  // Enter
    {4, KeyKind::kFixed, {27, 0}},   // Esc
    {5, KeyKind::kFixed, {0, kIns}},   {4, KeyKind::kFixed, {0, kDel}},
    {3, KeyKind::kFixed, {0, kF10}},   {6, KeyKind::kFixed, {0, kUp}},
    {6, KeyKind::kFixed, {0, kDown}},  {2, KeyKind::kFixed, {0, kPgUp}},
    {2, KeyKind::kFixed, {0, kPgDn}},  {2, KeyKind::kFixed, {0, kHome}},
    {2, KeyKind::kFixed, {0, kEnd}},   {2, KeyKind::kFixed, {0, kLeft}},
    {2, KeyKind::kFixed, {0, kRight}}, {3, KeyKind::kFixed, {8, 0}},  // Backspace
    {3, KeyKind::kFixed, {' ', 0}},    {3, KeyKind::kFixed, {'Y', 0}},
    {2, KeyKind::kFixed, {'N', 0}},    {16, KeyKind::kLetter, {}},
    {6, KeyKind::kDigit, {}},          {5, KeyKind::kMenuLetter, {}},
    {2, KeyKind::kAnyByte, {}},        {1, KeyKind::kAnyScan, {}},
};

class KeyMaker {
 public:
  explicit KeyMaker(uint64_t seed) : random_(seed) {
    for (const KeyKind& k : kKeyKinds) total_ += k.weight;
  }
  Key Next() {
    if (macro_.empty() && random_() % kMacroOneIn == 0) QueueMacro();
    if (!macro_.empty()) {
      const Key key = macro_.front();
      macro_.pop_front();
      return key;
    }
    return RandomKey();
  }
  std::mt19937_64& Random() { return random_; }

 private:
  static constexpr int kMacroOneIn = 12;

  // Now and then the keys of a whole task, so that names are really added,
  // changed and deleted among the random keys.
  void QueueMacro() {
    auto letters = [this](int most) {
      const int count = 1 + static_cast<int>(random_() % most);
      for (int i = 0; i < count; ++i) {
        macro_.push_back(Key{static_cast<uint8_t>('a' + random_() % 26), 0});
      }
    };
    auto enters = [this](int count) {
      for (int i = 0; i < count; ++i) macro_.push_back(Key{13, 0});
    };
    // Esc first: out of a form or the menu to the list, or from the list
    // closed and popped up again, at the list in either case.
    macro_.push_back(Key{27, 0});
    switch (random_() % 3) {
      case 0:  // add: first name, title, last name, and Enter through the rest
        macro_.push_back(Key{0, kIns});  // (each telephone field takes two)
        letters(8);
        enters(2);
        letters(12);
        enters(12);
        break;
      case 1:  // change the highlighted name
        enters(1);
        letters(4);
        enters(14);
        break;
      default:  // delete it
        macro_.push_back(Key{0, kDel});
        macro_.push_back(Key{'Y', 0});
        break;
    }
  }

  Key RandomKey() {
    int pick = static_cast<int>(random_() % total_);
    for (const KeyKind& k : kKeyKinds) {
      if ((pick -= k.weight) >= 0) continue;
      switch (k.kind) {
        case KeyKind::kFixed:
          return k.key;
        case KeyKind::kLetter: {
          const uint8_t letter = static_cast<uint8_t>('A' + random_() % 26);
          return Key{static_cast<uint8_t>(random_() % 2 ? letter : letter + 32), 0};
        }
        case KeyKind::kDigit:
          return Key{static_cast<uint8_t>('0' + random_() % 10), 0};
        case KeyKind::kMenuLetter:
          return Key{static_cast<uint8_t>("SLPU12R"[random_() % 7]), 0};
        case KeyKind::kAnyByte:
          return Key{static_cast<uint8_t>(1 + random_() % 255), 0};
        case KeyKind::kAnyScan:
          return Key{0, static_cast<uint8_t>(1 + random_() % 255)};
      }
    }
    return Key{27, 0};
  }

  std::mt19937_64 random_;
  std::deque<Key> macro_;
  int total_ = 0;
};

std::string ShowKey(Key key) {
  if (key.character != 0) return "char " + std::to_string(key.character);
  return "scan " + std::to_string(key.scan);
}

struct Figures {
  long keys = 0;
  int popups = 0;
  int runs = 0;
  int added = 0;
  int deleted = 0;
};

// One soak: the program started (and started again after a removal) over
// a directory, until the keys are spent.
class Soak {
 public:
  Soak(uint64_t seed, int keyBudget, int startingNames)
      : seed_(seed), budget_(keyBudget), keys_(seed) {
    reliability::WriteContacts(dir_.path,
                               reliability::MadeUpContacts(startingNames, keys_.Random()));
  }

  void Run() {
    while (failure_.empty() && (sent_ < budget_ || escapes_ > 0)) {
      HeadlessRun run(dir_.path);
      run_ = &run;
      ++figures_.runs;
      run.frame.beforeSleep = [this] { OnSleep(); };
      run.beforeKey = [this] { CheckAfterKey(); };
      run.nextKey = [this] { return NextKey(); };
      const RunEnd end = run.Run({"/HOME=" + dir_.path});
      run_ = nullptr;
      if (!failure_.empty()) break;
      if (end == RunEnd::kOutOfKeys) Fail("the window did not close after many Esc");
      if (end == RunEnd::kEnded && run.ErrorScreenShown()) {
        Fail("error screen " + std::to_string(run.ErrorNumberShown()) + " at " +
             std::to_string(run.ErrorPlaceShown()));
      }
      if (end == RunEnd::kEnded) CheckSavedFiles(run);  // removed: the closing ran
    }
  }

  const std::string& Failure() const { return failure_; }
  const Figures& Result() const { return figures_; }

 private:
  std::string File(const char* name) const { return dir_.path + name; }

  void Fail(const std::string& what) {
    if (!failure_.empty()) return;
    std::ostringstream out;
    out << what << "\n  seed " << seed_ << ", after key " << sent_
        << "; replay: ADDRIBOX_SOAK_SEED=" << seed_ << " ADDRIBOX_SOAK_KEYS=" << budget_
        << "\n  last keys:";
    for (Key k : recent_) out << " " << ShowKey(k);
    failure_ = out.str();
    // Stop the program: no more keys, no more pop-ups.
    budget_ = sent_;
    escapes_ = 0;
  }

  std::optional<Key> NextKey() {
    if (!failure_.empty()) return std::nullopt;
    Key key;
    if (sent_ < budget_) {
      key = keys_.Next();
    } else if (escapes_ > 0) {
      --escapes_;
      key = Key{27, 0};
    } else {
      return std::nullopt;
    }
    ++sent_;
    ++figures_.keys;
    recent_.push_back(key);
    if (recent_.size() > 24) recent_.pop_front();
    return key;
  }

  // The state after the last key, before the next one.
  void CheckAfterKey() {
    const KeyTable& keys = run_->ctx.records.keys;
    const std::string data = reliability::ReadFileBytes(File("ADDRIBOX.DAT"));
    std::string broken = reliability::BrokenTableInvariant(keys);
    if (broken.empty()) broken = reliability::BrokenRecords(keys, data);
    if (broken.empty() && data.size() % kRecordSize != 0) {
      broken = "data file of " + std::to_string(data.size()) + " bytes";
    }
    if (broken.empty() && reliability::PathExists(File("ADDRIBOX.KEY"))) {
      broken = reliability::BrokenKeyFile(reliability::ReadFileBytes(File("ADDRIBOX.KEY")));
    }
    const size_t configSize = reliability::ReadFileBytes(File("ADDRIBOX.CFG")).size();
    if (broken.empty() && configSize != 0 && configSize != kConfigRecordSize) {
      broken = "configuration file of " + std::to_string(configSize) + " bytes";
    }
    if (broken.empty()) broken = CheckNamesLeftOnlyByDeletion(keys, data);
    if (!broken.empty()) Fail(broken);
  }

  std::string CheckNamesLeftOnlyByDeletion(const KeyTable& keys, const std::string& data) {
    std::set<int> now;
    for (int k = 2; k <= kTableEntries && !IsFreeEntry(keys, k); ++k)
      now.insert(RecordNumberOf(keys, k));
    std::string broken;
    if (known_) {
      for (int n : names_) {
        if (now.count(n)) continue;
        ++figures_.deleted;
        const NameRecord record = reliability::RecordOfDataFile(data, n);
        if (std::string(record.data(), name_field::kTextBytes) !=
            std::string(name_field::kTextBytes, ' ')) {
          broken = "record " + std::to_string(n) + " left the table without being deleted";
        }
      }
      for (int n : now) figures_.added += names_.count(n) ? 0 : 1;
    }
    names_ = now;
    known_ = true;
    return broken;
  }

  // After a closing: the key file is the table, whole, and its names' records are there.
  void OnSleep() {
    HeadlessRun& run = *run_;
    if (run.ctx.files.keyFile.empty()) {  // the first sleep: no pop-up yet
      QueuePopup(run);
      return;
    }
    const std::string saved = reliability::ReadFileBytes(File("ADDRIBOX.KEY"));
    KeyTable table;
    std::string broken = reliability::BrokenKeyFile(saved, &table);
    if (broken.empty() && saved != KeyFileBytes(run.ctx.records.keys)) {
      broken = "the key file is not the table that was closed";
    }
    if (broken.empty())
      broken = reliability::BrokenRecords(table, reliability::ReadFileBytes(File("ADDRIBOX.DAT")));
    if (!broken.empty()) Fail("after a closing: " + broken);
    QueuePopup(run);
  }

  void CheckSavedFiles(HeadlessRun& run) {
    const std::string saved = reliability::ReadFileBytes(File("ADDRIBOX.KEY"));
    if (saved != KeyFileBytes(run.ctx.records.keys))
      Fail("after removal the key file is not the table");
  }

  void QueuePopup(HeadlessRun& run) {
    if (failure_.empty() && (sent_ < budget_ || escapes_ > 0)) {
      run.frame.wakes.push_back(platform::WakeReason{});
      ++figures_.popups;
    }
  }

  uint64_t seed_;
  long budget_;
  KeyMaker keys_;
  TempDirectory dir_;
  HeadlessRun* run_ = nullptr;
  long sent_ = 0;
  int escapes_ = kClosingEscapes;
  std::deque<Key> recent_;
  std::set<int> names_;
  bool known_ = false;
  Figures figures_;
  std::string failure_;
};

struct SoakCase {
  int startingNames;
  uint64_t seed;
};

void PrintTo(const SoakCase& c, std::ostream* out) {
  *out << c.startingNames << " names, seed " << c.seed;
}

class RandomKeys : public testing::TestWithParam<SoakCase> {};

TEST_P(RandomKeys, TableAndFilesStayValidAfterEveryKey) {
  const SoakCase& c = GetParam();
  const uint64_t seed =
      static_cast<uint64_t>(EnvironmentNumber("ADDRIBOX_SOAK_SEED", static_cast<int>(c.seed)));
  const int keys = EnvironmentNumber("ADDRIBOX_SOAK_KEYS", kDefaultKeys);
  Soak soak(seed, keys, c.startingNames);
  soak.Run();
  ASSERT_EQ(soak.Failure(), "");
  const Figures& f = soak.Result();
  std::printf(
      "random keys: %d names at the start, seed %llu: %ld keys, %d pop-ups, %d runs, "
      "%d names added, %d deleted, nothing lost\n",
      c.startingNames, static_cast<unsigned long long>(seed), f.keys, f.popups, f.runs, f.added,
      f.deleted);
  EXPECT_GT(f.popups, 1);
}

// An empty table, an ordinary one, and one a few names short of full.
INSTANTIATE_TEST_SUITE_P(StartingTables, RandomKeys,
                         testing::Values(SoakCase{0, 1}, SoakCase{60, 2}, SoakCase{797, 3}),
                         [](const testing::TestParamInfo<SoakCase>& info) {
                           return std::to_string(info.param.startingNames) + "Names";
                         });

}  // namespace
