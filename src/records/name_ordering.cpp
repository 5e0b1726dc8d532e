// Keeping the key table in list order: the entries are sorted on their
// 20-character listed names with only a-z folded to capitals.
#include "records/name_ordering.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "records/record_model.h"
#include "records/records_context.h"

namespace {

// Columns 1-5 all spaces end the names that are sorted.
constexpr int kRangeEndColumns = 5;

// The folded 20-byte key as three big-endian words, so that comparing the
// words in order is comparing the bytes in order.
struct SortItem {
  uint64_t high;   // bytes 1-8
  uint64_t middle; // bytes 9-16
  uint32_t low;    // bytes 17-20
  int16_t entry;
};
static_assert(key_column::kName.width == 20);

bool StartsBlank(const KeyTable& table, int k) {
  const char* entry = table.Entry(k) + key_column::kName.offset;
  return std::all_of(entry, entry + kRangeEndColumns, [](char c) { return c == ' '; });
}

bool NameIsBlank(const KeyTable& table, int k) {
  const char* entry = table.Entry(k) + key_column::kName.offset;
  return std::all_of(entry, entry + key_column::kName.width, [](char c) { return c == ' '; });
}

// One past the last entry to sort: the first entry from 2 on whose first
// five columns are spaces, or 801 when there is none.
int RangeEnd(const KeyTable& table) {
  for (int k = 2; k <= kTableEntries; ++k) {
    if (StartsBlank(table, k)) return k;
  }
  return kTableEntries + 1;
}

// A word of big-endian bytes.
uint64_t BigEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
}
uint32_t BigEndian32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
}

SortItem ItemOf(const KeyTable& table, int k) {
  const char* name = table.Entry(k) + key_column::kName.offset;
  uint8_t folded[key_column::kName.width];
  for (int i = 0; i < key_column::kName.width; ++i) {
    folded[i] = FoldAsciiLetter(static_cast<uint8_t>(name[i]));
  }
  return SortItem{BigEndian64(folded), BigEndian64(folded + 8), BigEndian32(folded + 16),
                  static_cast<int16_t>(k)};
}

bool KeyLess(const SortItem& a, const SortItem& b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.middle != b.middle) return a.middle < b.middle;
  return a.low < b.low;
}

}  // namespace

void SortKeyTable(RecordsContext& ctx) {
  if (ctx.noSort) return;
  SortNames(ctx.records.keys);
}

void SortNames(KeyTable& table) {
  const int end = RangeEnd(table);
  // The blank sentinel keeps entry 1 even against a name that holds bytes
  // below the space, which would otherwise take its place and be hidden.
  const int first = NameIsBlank(table, 1) ? 2 : 1;
  if (end - first < 2) return;

  std::vector<SortItem> items(static_cast<size_t>(end - first));
  for (int k = first; k < end; ++k) {
    items[static_cast<size_t>(k - first)] = ItemOf(table, k);
  }
  // The list opens on a table that is usually in order already.
  if (std::is_sorted(items.begin(), items.end(), KeyLess)) return;
  std::stable_sort(items.begin(), items.end(), KeyLess);

  // Only whole 33-byte entries move; each carries its own record number.
  std::vector<char> sorted(items.size() * kKeyEntrySize);
  for (size_t i = 0; i < items.size(); ++i) {
    std::memcpy(sorted.data() + i * kKeyEntrySize, table.Entry(items[i].entry), kKeyEntrySize);
  }
  std::memcpy(table.Entry(first), sorted.data(), sorted.size());
}
