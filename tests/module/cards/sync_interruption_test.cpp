// A sync stopped at any system call that writes, renames, removes or
// flushes (killed there, or failed there as a full disk or a broken disk
// fails it) leaves the program's files as before or as after, every key
// entry naming its own record; the next sync then ends in step, with
// nothing lost and nothing doubled on either side, and no file left over.
// strace stops or fails the Nth call of one system call at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "contacts/contact_record.h"
#include "formats/vcard_contact.h"
#include "records/record_model.h"
#include "support/cards_fixture.h"

namespace {

constexpr int kContacts = 24;

Fields Person(int i) {
  const std::string n = std::to_string(i);
  return {"First" + n, "Last" + n, "", n + " Main St", "", "Springfield", "IL", "62701",
          "212555" + std::string(4 - n.size(), '0') + n, "", "", ""};
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// What each card of the vdir makes as a record.
std::vector<std::string> CardRecords(const std::string& vdir) {
  std::vector<std::string> texts;
  for (const std::string& name : FileNamesIn(vdir)) {
    if (name.starts_with('.')) continue;
    const ContactsRead read = ReadVCardContacts(ReadWholeFile(vdir + name));
    for (const CardContact& contact : read.contacts) {
      const NameRecord record = RecordOfContact(contact).record;
      texts.emplace_back(record.data(), name_field::kTextBytes);
    }
  }
  return Sorted(texts);
}

// Every used entry's name columns are those its record makes.
void ExpectEntriesNameTheirRecords(const std::string& home, const std::string& when) {
  RecordStore store;
  ASSERT_TRUE(OpenDataFile(store, home + "ADDRIBOX.DAT"));
  LoadKeyTable(store, home + "ADDRIBOX.KEY");
  for (int k = 2; k <= kTableEntries && !IsFreeEntry(store.keys, k); ++k) {
    const int number = RecordNumberOf(store.keys, k);
    ReadRecord(store, number);
    const std::optional<std::string> entry = MakeKeyEntry(store.buffer, number, 'L');
    EXPECT_TRUE(entry && entry->substr(0, 30) == store.keys.EntryText(k).substr(0, 30))
        << when << ": entry " << k << " '" << store.keys.EntryText(k) << "' names record "
        << number << " '" << std::string(store.buffer.data(), 60) << "'";
  }
  CloseDataFile(store);
}

std::vector<std::string> LeftOver(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : FileNamesIn(directory)) {
    if (name.find(".tmp-") != std::string::npos || name.find(".new-") != std::string::npos ||
        name.ends_with(".pending")) {
      found.push_back(name);
    }
  }
  return found;
}

// The program's files and a vdir in step, then changed on both sides the
// way people change them: cards renamed, deleted and added there, records
// changed, deleted and added here. Kept as a copy that every run starts from.
struct ChangedOnBothSides : ::testing::Test {
  TempDirectory home, vdir, saved;
  std::vector<std::string> before;  // the records before the sync
  std::vector<std::string> after;   // the records after it, and what the cards make

  void SetUp() override {
    if (!HasProgram("strace")) GTEST_SKIP() << "needs strace";
    std::vector<Fields> people;
    for (int i = 0; i < kContacts; ++i) people.push_back(Person(i));
    WriteTable(home.path, people);
    ASSERT_EQ(Sync().exitStatus, 0);
    for (int i = 0; i < 5; ++i) RenameCardOf(i, "Renamed" + std::to_string(i));
    for (int i = 5; i < 8; ++i) ::unlink(vdir.File(CardFileOf(i)).c_str());
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      WriteWholeFile(vdir.File("phone-" + n + ".vcf"),
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-" + n + "\r\nN:Phoned" + n +
                         ";Pat;;;\r\nFN:Pat Phoned" + n + "\r\nTEL;TYPE=CELL:(312) 555-010" + n +
                         "\r\nEMAIL:pat" + n + "@example.org\r\nEND:VCARD\r\n");
    }
    for (int i = 10; i < 13; ++i) {
      Fields changed = Person(i);
      changed[10] = "changed here";
      EditRecord(home.path, "Last" + std::to_string(i), changed);
    }
    for (int i = 13; i < 15; ++i) DeleteName(home.path, "Last" + std::to_string(i));
    for (int i = 100; i < 102; ++i) AddName(home.path, Person(i));
    before = Sorted(TableRecords(home.path));
    Save();
    const CommandResult clean = Sync();
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    after = Sorted(TableRecords(home.path));
    ASSERT_EQ(CardRecords(vdir.path), after);
    ASSERT_NE(before, after);
  }

  CommandResult Sync(const std::vector<std::string>& strace = {}) const {
    std::vector<std::string> arguments = strace;
    arguments.insert(arguments.end(), {kCards, "sync", "--home", home.path, vdir.path});
    CommandInput input;
    input.environment = {{"HOME", std::nullopt}, {"USERID", std::nullopt}};
#if defined(__SANITIZE_ADDRESS__)
    // The leak check stops the command's threads through ptrace, which a
    // command strace already traces cannot take; the untraced runs check it.
    if (!strace.empty()) {
      const char* options = std::getenv("ASAN_OPTIONS");
      input.environment["ASAN_OPTIONS"] = std::string(options ? options : "") + ":detect_leaks=0";
    }
#endif
    return RunCommand(arguments, input);
  }

  std::string CardFileOf(int i) const {
    for (const std::string& name : FileNamesIn(vdir.path)) {
      if (ReadWholeFile(vdir.File(name)).find("N:Last" + std::to_string(i) + ";") !=
          std::string::npos) {
        return name;
      }
    }
    ADD_FAILURE() << "no card of Last" << i;
    return "none";
  }
  void RenameCardOf(int i, const std::string& name) const {
    const std::string file = vdir.File(CardFileOf(i));
    std::string card = ReadWholeFile(file);
    const std::string old = "Last" + std::to_string(i);
    for (size_t at; (at = card.find(old)) != std::string::npos;) card.replace(at, old.size(), name);
    WriteWholeFile(file, card);
  }

  // Both folders as they were before the sync, times and modes kept.
  void Save() const {
    for (const TempDirectory* from : {&home, &vdir}) {
      const std::string copy = saved.File(from == &home ? "home" : "vdir");
      ASSERT_EQ(RunCommand({"cp", "-a", from->path, copy}).exitStatus, 0);
    }
  }
  void Restore() const {
    for (const TempDirectory* to : {&home, &vdir}) {
      ASSERT_EQ(RunCommand({"find", to->path, "-mindepth", "1", "-delete"}).exitStatus, 0);
      const std::string copy = saved.File(to == &home ? "home" : "vdir") + "/.";
      ASSERT_EQ(RunCommand({"cp", "-a", copy, to->path}).exitStatus, 0);
    }
  }

  // How often the sync calls `syscall`.
  int CallsOf(const std::string& syscall) const {
    Restore();
    const std::string log = saved.File("calls");
    const CommandResult traced = Sync({"strace", "-qq", "-o", log, "-e", "trace=" + syscall});
    EXPECT_EQ(traced.exitStatus, 0) << traced.err;
    int calls = 0;
    const std::string text = ReadWholeFile(log);
    for (size_t at = 0; (at = text.find(syscall + "(", at)) != std::string::npos; ++at) {
      if (at == 0 || text[at - 1] == '\n') ++calls;
    }
    return calls;
  }

  // The files after the stopped run, and after the next sync.
  void ExpectWholeAndThenInStep(const std::string& when, const CommandResult& stopped) {
    ExpectEntriesNameTheirRecords(home.path, when);
    const std::vector<std::string> records = Sorted(TableRecords(home.path));
    EXPECT_TRUE(records == before || records == after) << when << ": neither before nor after\n"
                                                       << stopped.err;
    const CommandResult next = Sync();
    EXPECT_LE(next.exitStatus, 1) << when << "\n" << next.err;
    const CommandResult check = Sync();
    EXPECT_EQ(check.exitStatus, 0) << when << "\n" << check.err;
    EXPECT_NE(check.err.find("in step: nothing to do"), std::string::npos)
        << when << ": after the next sync\n" << next.err << "then\n" << check.err;
    EXPECT_EQ(Sorted(TableRecords(home.path)), after) << when << "\n" << next.err;
    EXPECT_EQ(CardRecords(vdir.path), after) << when << "\n" << next.err;
    EXPECT_EQ(LeftOver(home.path), std::vector<std::string>{}) << when;
    EXPECT_EQ(LeftOver(vdir.path), std::vector<std::string>{}) << when;
  }

  // Each call of each system call in turn, with `what` done to it.
  void StopAtEveryCall(const std::vector<std::string>& syscalls, const std::string& what) {
    int runs = 0;
    for (const std::string& syscall : syscalls) {
      const int calls = CallsOf(syscall);
      RecordProperty(syscall, calls);
      for (int n = 1; n <= calls; ++n) {
        Restore();
        const std::string when = what + " at " + syscall + " " + std::to_string(n);
        const CommandResult stopped =
            Sync({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                  "inject=" + syscall + ":" + what + ":when=" + std::to_string(n)});
        ExpectWholeAndThenInStep(when, stopped);
        ++runs;
        if (HasFailure()) return;
      }
    }
    EXPECT_GE(runs, 8) << what;
  }
};

TEST_F(ChangedOnBothSides, KilledAtAnyCallTheFilesAreWholeAndTheNextSyncEndsInStep) {
  StopAtEveryCall({"write", "pwrite64", "fsync", "rename", "renameat", "renameat2", "unlinkat",
                   "linkat"},
                  "signal=KILL");
}

TEST_F(ChangedOnBothSides, FailedAtAnyCallTheFilesAreWholeAndTheNextSyncEndsInStep) {
  StopAtEveryCall({"write", "pwrite64", "fsync"}, "error=ENOSPC");
  StopAtEveryCall({"rename", "renameat", "renameat2", "unlinkat"}, "error=EIO");
}

}  // namespace
