// addribox-cards on a full table of 799 contacts, as a user runs it (the
// real binary, its start included), beside abook and python3-vobject
// reading the same cards. Run: build-bench/bench/cards_bench
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "records/record_model.h"
#include "support/run_command.h"
#include "support/test_program.h"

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

void Run(benchmark::State& state, const std::vector<std::string>& argv, const CommandInput& input = {}) {
  for (auto _ : state) {
    const CommandResult result = RunCommand(argv, input);
    if (result.exitStatus != 0) state.SkipWithError(result.err.c_str());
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
    if (result.exitStatus != 0) state.SkipWithError(result.err.c_str());
  }
}
void ImportVCard(benchmark::State& state) { Import(state, Shared().vcard); }
BENCHMARK(ImportVCard)->Unit(benchmark::kMillisecond);
void ImportCsv(benchmark::State& state) { Import(state, Shared().csv); }
BENCHMARK(ImportCsv)->Unit(benchmark::kMillisecond);

// The peers, on the same 799 cards.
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

}  // namespace
