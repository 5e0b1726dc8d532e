// addribox-cards on a full table of 799 contacts, as a user runs it (the
// real binary, its start included), beside abook and python3-vobject
// reading the same cards; and its sync of that table with a vdir of 799
// cards. Run: build-bench/bench/cards_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/run_command.h"
#include "support/test_program.h"
#include "toolkit/screen.h"

namespace {

const std::string kCards = ADDRIBOX_CARDS_BINARY;

// 799 contacts using every field, with code page 437 letters.
void WriteFullTable(const std::string& home) {
  RecordStore store;
  if (!OpenDataFile(store, home + "ADDRIBOX.DAT")) std::abort();
  for (int i = 0; i < kTableEntries - 1; ++i) {
    const std::string n = std::to_string(1000 + i);
    const std::optional<Allocation> place = AllocateEntry(store.keys);
    store.buffer.fill(' ');
    SetField(store.buffer, name_field::kFirstName, "Fran\x87ois " + n);
    SetField(store.buffer, name_field::kLastName, "M\x81ller-Lef\x82vre " + n);
    SetField(store.buffer, name_field::kTitle, "Dr");
    SetField(store.buffer, name_field::kStreet, n + " Rue de l'\x90glise, back door");
    SetField(store.buffer, name_field::kSuite, "Suite " + n);
    SetField(store.buffer, name_field::kCity, "Z\x81rich");
    SetField(store.buffer, name_field::kState, "NY");
    SetField(store.buffer, name_field::kZip, "10001" + n);
    SetField(store.buffer, name_field::kPhone1, "212555" + n);
    SetField(store.buffer, name_field::kPhone2, "   555" + n);
    SetField(store.buffer, name_field::kNotes1, "Met at the conference; likes tea " + n);
    SetField(store.buffer, name_field::kNotes2, "Second line of notes " + n);
    WriteRecord(store, place->recordNumber);
    store.keys.SetEntry(place->entry, *MakeKeyEntry(store.buffer, place->recordNumber, 'L'));
  }
  SaveKeyTable(store, home + "ADDRIBOX.KEY");
  CloseDataFile(store);
}

struct Fixture {
  TempDirectory home;
  std::string vcard, csv;
  Fixture() {
    WriteFullTable(home.path);
    vcard = home.File("all.vcf");
    csv = home.File("all.csv");
    RunCommand({kCards, "export", "--home", home.path, "--output", vcard});
    RunCommand({kCards, "export", "--format", "csv", "--home", home.path, "--output", csv});
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// A failure's message on one line, so that it stays one row of the CSV.
void Fail(benchmark::State& state, const std::string& message) {
  std::string line = message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  state.SkipWithError(line.c_str());
}

void Run(benchmark::State& state, const std::vector<std::string>& argv, const CommandInput& input = {}) {
  for (auto _ : state) {
    const CommandResult result = RunCommand(argv, input);
    if (result.exitStatus != 0) Fail(state, result.err);
  }
}

void ExportVCard(benchmark::State& state) {
  Run(state, {kCards, "export", "--home", Shared().home.path, "--output", Shared().home.File("out.vcf")});
}
BENCHMARK(ExportVCard)->Unit(benchmark::kMillisecond);

void ExportCsv(benchmark::State& state) {
  Run(state, {kCards, "export", "--format", "csv", "--home", Shared().home.path, "--output",
              Shared().home.File("out.csv")});
}
BENCHMARK(ExportCsv)->Unit(benchmark::kMillisecond);

// Each import goes into an empty home, so that all 799 are added.
void Import(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    state.PauseTiming();
    TempDirectory empty;
    state.ResumeTiming();
    const CommandResult result = RunCommand({kCards, "import", "--home", empty.path, file});
    if (result.exitStatus != 0) Fail(state, result.err);
  }
}
void ImportVCard(benchmark::State& state) { Import(state, Shared().vcard); }
BENCHMARK(ImportVCard)->Unit(benchmark::kMillisecond);
void ImportCsv(benchmark::State& state) { Import(state, Shared().csv); }
BENCHMARK(ImportCsv)->Unit(benchmark::kMillisecond);

// The peers, on the same 799 cards. abook writes no file that is there
// already, so it writes on its standard output.
void AbookReadsTheCards(benchmark::State& state) {
  CommandInput input;
  input.environment["HOME"] = Shared().home.path;
  Run(state, {"abook", "--convert", "--informat", "vcard", "--infile", Shared().vcard, "--outformat",
              "abook", "--outfile", "-"},
      input);
}
BENCHMARK(AbookReadsTheCards)->Unit(benchmark::kMillisecond);

void VobjectReadsTheCards(benchmark::State& state) {
  Run(state, {"/usr/bin/python3", "-c",
              "import sys, vobject\n"
              "n = sum(1 for _ in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read()))\n"
              "assert n == 799",
              Shared().vcard});
}
BENCHMARK(VobjectReadsTheCards)->Unit(benchmark::kMillisecond);

// The full table and a vdir made from it by a first sync; each contact's
// card file and record found by its number (the n of WriteFullTable).
struct SyncFixture {
  TempDirectory home;
  TempDirectory peer;
  std::string vdir = peer.File("vdir/");
  std::string failure;  // why the first sync did not make the vdir
  std::map<int, std::string> cardOf;
  std::map<int, int> entryOf;
  SyncFixture() {
    WriteFullTable(home.path);
    ::mkdir(vdir.c_str(), 0700);
    const CommandResult first = RunCommand({kCards, "sync", "--home", home.path, vdir});
    if (first.exitStatus != 0) failure = "the first sync: " + first.err;
    for (const std::string& name : FileNamesIn(vdir)) {
      const std::string card = ReadWholeFile(vdir + name);
      const size_t family = card.find("Lef\xc3\xa9vre ");
      if (family != std::string::npos) cardOf[std::stoi(card.substr(family + 9, 4))] = vdir + name;
    }
    RecordStore store;
    if (!OpenDataFile(store, home.File("ADDRIBOX.DAT"))) std::abort();
    LoadKeyTable(store, home.File("ADDRIBOX.KEY"));
    for (int k = 2; k <= kTableEntries && !IsFreeEntry(store.keys, k); ++k) {
      ReadRecord(store, RecordNumberOf(store.keys, k));
      entryOf[std::stoi(TrimRight(GetField(store.buffer, name_field::kLastName)).substr(15))] = k;
    }
    CloseDataFile(store);
    if (failure.empty() && cardOf.size() != 799) failure = "the first sync made too few cards";
  }
};

SyncFixture& SharedSync() {
  static SyncFixture fixture;
  return fixture;
}

void SyncOnce(benchmark::State& state, const SyncFixture& fixture) {
  const CommandResult result =
      RunCommand({kCards, "sync", "--home", fixture.home.path, fixture.vdir});
  if (result.exitStatus != 0) Fail(state, result.err);
}

void SyncUnchanged(benchmark::State& state) {
  SyncFixture& fixture = SharedSync();
  if (!fixture.failure.empty()) return Fail(state, fixture.failure);
  for (auto _ : state) SyncOnce(state, fixture);
}
BENCHMARK(SyncUnchanged)->Unit(benchmark::kMillisecond);

// Another number each round, the same for the card and the record forms.
std::string RoundNumber(int round, int contact) {
  char line[5];
  std::snprintf(line, sizeof line, "%04d", (round * 20 + contact) % 10000);
  return line;
}

// The card's first telephone number replaced, as another program rewrites it.
void RewriteCardNumber(const std::string& path, const std::string& line) {
  std::string card = ReadWholeFile(path);
  size_t start = 0;
  while (start < card.size() && card.compare(start, 3, "TEL") != 0) {
    const size_t end = card.find('\n', start);
    start = end == std::string::npos ? card.size() : end + 1;
  }
  if (start == card.size()) std::abort();  // every card of the table has a number
  const size_t value = card.find(':', start) + 1;
  card.replace(value, card.find_first_of("\r\n", value) - value, "(313) 555-" + line);
  WriteWholeFile(path, card);
}

// Ten cards rewritten with another number in the vdir, ten other contacts
// given another number in the program's files, then the sync.
void SyncTenChangedOnEachSide(benchmark::State& state) {
  SyncFixture& fixture = SharedSync();
  if (!fixture.failure.empty()) return Fail(state, fixture.failure);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (int i = 0; i < 10; ++i) {
      RewriteCardNumber(fixture.cardOf.at(1000 + i), RoundNumber(round, i));
    }
    RecordStore store;
    if (!OpenDataFile(store, fixture.home.File("ADDRIBOX.DAT"))) std::abort();
    LoadKeyTable(store, fixture.home.File("ADDRIBOX.KEY"));
    for (int i = 0; i < 10; ++i) {
      const int entry = fixture.entryOf.at(1100 + i);
      const int recordNumber = RecordNumberOf(store.keys, entry);
      ReadRecord(store, recordNumber);
      SetField(store.buffer, name_field::kPhone1, "313555" + RoundNumber(round, 10 + i));
      WriteRecord(store, recordNumber);
      store.keys.SetEntry(entry, *MakeKeyEntry(store.buffer, recordNumber, 'L'));
    }
    SaveKeyTable(store, fixture.home.File("ADDRIBOX.KEY"));
    CloseDataFile(store);
    state.ResumeTiming();
    SyncOnce(state, fixture);
  }
}
BENCHMARK(SyncTenChangedOnEachSide)->Unit(benchmark::kMillisecond);

// The largest resident size of a command's run, in KiB (wait4's figure);
// -1 when it did not end with status 0 or 1.
long PeakKilobytesOf(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
  return usage.ru_maxrss;
}

// A sync of a vdir of 100,000 cards into an empty home: 799 are taken, the
// rest find the table full. The cards are held one at a time, so the peak
// memory is that of the table and a line per card file.
void SyncOfManyCardsPeakMemory(benchmark::State& state) {
  static TempDirectory place;
  static const std::string vdir = place.File("vdir/");
  static const bool made = [] {
    ::mkdir(vdir.c_str(), 0700);
    for (int i = 0; i < 100000; ++i) {
      const std::string n = std::to_string(i);
      WriteWholeFile(vdir + "card-" + n + ".vcf",
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:card-" + n + "\r\nN:Many" + n +
                         ";Pat;;;\r\nFN:Pat Many" + n + "\r\nTEL;TYPE=CELL:(312) 555-0100\r\n"
                         "EMAIL:pat" + n + "@example.org\r\nEND:VCARD\r\n");
    }
    return true;
  }();
  (void)made;
  for (auto _ : state) {
    TempDirectory home;
    const long peak = PeakKilobytesOf({kCards, "sync", "--home", home.path, vdir});
    if (peak < 0) return Fail(state, "the sync of 100,000 cards failed");
    state.SetLabel("peak " + std::to_string((peak + 512) / 1024) + " MiB");
  }
}
BENCHMARK(SyncOfManyCardsPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Looking one contact up among 799, the way a mail program asks: the real
// binary, its start and the reading of the files included, beside abook's
// --mutt-query and khard's email on the same contacts. The cards of a synced
// vdir each get an e-mail address; abook's address book is made from them.
struct FindFixture {
  TempDirectory home;
  TempDirectory peer;
  std::string vdir = peer.File("vdir/");
  std::string abookFile = peer.File("addressbook");
  std::string khardConfig = peer.File("khard.conf");
  std::string failure;
  FindFixture() {
    WriteFullTable(home.path);
    ::mkdir(vdir.c_str(), 0700);
    const CommandResult sync = RunCommand({kCards, "sync", "--home", home.path, vdir});
    if (sync.exitStatus != 0) failure = "the first sync: " + sync.err;
    std::string all;
    int n = 0;
    for (const std::string& name : FileNamesIn(vdir)) {
      std::string card = ReadWholeFile(vdir + name);
      card.insert(card.find("END:VCARD"),
                  "EMAIL;TYPE=work:person" + std::to_string(n++) + "@example.org\r\n");
      WriteWholeFile(vdir + name, card);
      all += card;
    }
    WriteWholeFile(peer.File("all.vcf"), all);
    CommandInput input;
    input.environment["HOME"] = peer.path;
    const CommandResult converted =
        RunCommand({"abook", "--convert", "--informat", "vcard", "--infile", peer.File("all.vcf"),
                    "--outformat", "abook", "--outfile", abookFile},
                   input);
    if (failure.empty() && converted.exitStatus != 0) failure = "abook --convert: " + converted.err;
    WriteWholeFile(khardConfig, "[addressbooks]\n[[all]]\npath = " + vdir +
                                    "\n[general]\ndefault_action = list\n");
  }
};

FindFixture& SharedFind() {
  static FindFixture fixture;
  return fixture;
}

struct Lookup {
  const char* name;
  std::vector<std::string> argv;
  CommandInput input;
};

std::vector<Lookup> Lookups() {
  FindFixture& f = SharedFind();
  CommandInput peerHome;
  peerHome.environment["HOME"] = f.peer.path;
  peerHome.environment["XDG_CONFIG_HOME"] = f.peer.path;
  return {
      {"find of a name (text)", {kCards, "find", "--home", f.home.path, "m\xc3\xbcller", "1500"}, {}},
      {"find of a number (text)", {kCards, "find", "--home", f.home.path, "(212) 555-1500"}, {}},
      {"find --format mutt", {kCards, "find", "--format", "mutt", "--home", f.home.path, "1500"}, {}},
      {"find --format json of all", {kCards, "find", "--format", "json", "--home", f.home.path, ""}, {}},
      {"abook --mutt-query", {"abook", "--datafile", f.abookFile, "--mutt-query", "1500"}, peerHome},
      {"khard email --parsable", {"khard", "-c", f.khardConfig, "email", "--parsable", "1500"}, peerHome},
  };
}

// Each lookup 50 times, taken in turns so that the load falls alike on all;
// the median wall time of each, and its ratio to find's.
void FindBesideThePeers(benchmark::State& state) {
  if (!SharedFind().failure.empty()) return Fail(state, SharedFind().failure);
  const std::vector<Lookup> lookups = Lookups();
  std::vector<std::vector<double>> times(lookups.size());
  for (auto _ : state) {
    for (int round = 0; round < 50; ++round) {
      for (size_t i = 0; i < lookups.size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const CommandResult result = RunCommand(lookups[i].argv, lookups[i].input);
        const auto end = std::chrono::steady_clock::now();
        if (result.exitStatus != 0) {
          return Fail(state, std::string(lookups[i].name) + " ended with " +
                                 std::to_string(result.exitStatus) + ": " + result.err);
        }
        times[i].push_back(std::chrono::duration<double, std::milli>(end - start).count());
      }
    }
  }
  std::string label;
  std::vector<double> medians;
  for (size_t i = 0; i < lookups.size(); ++i) {
    std::sort(times[i].begin(), times[i].end());
    medians.push_back(times[i][times[i].size() / 2]);
    char line[160];
    std::snprintf(line, sizeof line, "\n    %-28s %8.2f ms  max %8.2f ms  %6.1fx find of a name",
                  lookups[i].name, medians[i], times[i].back(), medians[i] / medians[0]);
    label += line;
  }
  state.SetLabel(label);
}
BENCHMARK(FindBesideThePeers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
