// The key table's hot paths: sorting 799 names, loading and saving the
// key file. Run: build-bench/bench/key_table_bench
#include <benchmark/benchmark.h>

#include <random>

#include "records/name_ordering.h"
#include "records/record_model.h"
#include "support/test_program.h"

namespace {

// 799 names in a random order, with record numbers 2-800.
KeyTable ShuffledFullTable(unsigned seed) {
  std::mt19937 random(seed);
  KeyTable table;
  for (int k = 2; k <= kTableEntries; ++k) {
    std::string name;
    const int length = 3 + static_cast<int>(random() % 17);
    for (int i = 0; i < length; ++i) {
      const char c = static_cast<char>('a' + random() % 26);
      name += i == 0 ? static_cast<char>(c - 32) : c;
    }
    char number[4];
    std::snprintf(number, sizeof number, "%3d", k);
    table.SetEntry(k, PadRight(name, 20) + "3125551234" + number);
  }
  return table;
}

void SortShuffled(benchmark::State& state) {
  const KeyTable shuffled = ShuffledFullTable(1);
  for (auto _ : state) {
    KeyTable table = shuffled;
    SortNames(table);
    benchmark::DoNotOptimize(table.block.data());
  }
}
BENCHMARK(SortShuffled);

void SortAlreadySorted(benchmark::State& state) {
  KeyTable table = ShuffledFullTable(2);
  SortNames(table);
  for (auto _ : state) {
    SortNames(table);
    benchmark::DoNotOptimize(table.block.data());
  }
}
BENCHMARK(SortAlreadySorted);

void LoadKeyFile(benchmark::State& state) {
  TestProgram p;
  p.ctx.records.keys = ShuffledFullTable(3);
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  SaveKeyTable(p.ctx.records, path);
  for (auto _ : state) {
    LoadKeyTable(p.ctx.records, path);
    benchmark::DoNotOptimize(p.ctx.records.keys.block.data());
  }
}
BENCHMARK(LoadKeyFile);

// Includes the flush to disk that keeps the old file whole on a crash.
void SaveKeyFile(benchmark::State& state) {
  TestProgram p;
  p.ctx.records.keys = ShuffledFullTable(4);
  const std::string path = p.directory.File("ADDRIBOX.KEY");
  for (auto _ : state) SaveKeyTable(p.ctx.records, path);
}
BENCHMARK(SaveKeyFile)->Unit(benchmark::kMicrosecond);

}  // namespace
