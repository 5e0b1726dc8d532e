// Chunked reading of contact files, with the unicode forms decoded as they
// come: a unit cut by a chunk's end waits for the next chunk.
#include "formats/text_input.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "formats/charset.h"

namespace {

// Bytes from the file until `atLeast` were read or it ended; false at its end.
bool ReadBytesInto(TextInput& input, std::string& bytes, size_t atLeast) {
  const size_t before = bytes.size();
  while (bytes.size() - before < atLeast) {
    const size_t want = std::max(atLeast - (bytes.size() - before), kTextChunkBytes);
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const size_t got = input.read(bytes.data() + at, want);
    bytes.resize(at + got);
    if (got == 0) {
      input.ended = true;
      break;
    }
  }
  return bytes.size() > before;
}

// The byte order mark that begins `bytes`, and the size of its units.
void FindMark(TextInput& input, std::string& bytes) {
  const std::string_view start(bytes);
  // UTF-32LE's mark begins with UTF-16LE's, so it is looked for first.
  for (const auto& [mark, unit] :
       {std::pair{std::string_view("\xFF\xFE\0\0", 4), size_t{4}},
        std::pair{std::string_view("\0\0\xFE\xFF", 4), size_t{4}},
        std::pair{std::string_view("\xFF\xFE"), size_t{2}},
        std::pair{std::string_view("\xFE\xFF"), size_t{2}}}) {
    if (!start.starts_with(mark)) continue;
    input.mark = mark;
    input.unitBytes = unit;
    input.fromUnicode = true;
    bytes.erase(0, mark.size());
    return;
  }
  if (start.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
}

// Whether the last whole unit of UTF-16 `bytes` opens a surrogate pair.
bool EndsWithHighSurrogate(const TextInput& input, std::string_view bytes) {
  if (input.unitBytes != 2 || bytes.size() < 2) return false;
  const bool bigEndian = input.mark == "\xFE\xFF";
  const auto high = static_cast<uint8_t>(bytes[bytes.size() - (bigEndian ? 2 : 1)]);
  return high >= 0xD8 && high <= 0xDB;
}

void AppendDecoded(TextInput& input, std::string& bytes) {
  if (!input.fromUnicode) {
    input.text.append(bytes);
    return;
  }
  std::string units = std::move(input.undecoded);
  units.append(bytes);
  size_t whole = input.ended ? units.size() : units.size() - units.size() % input.unitBytes;
  if (!input.ended && EndsWithHighSurrogate(input, std::string_view(units).substr(0, whole))) {
    whole -= 2;
  }
  input.undecoded = units.substr(whole);
  units.resize(whole);
  units.insert(0, input.mark);
  if (std::optional<std::string> decoded = Utf8OfUnicodeWithBom(units)) input.text.append(*decoded);
}

}  // namespace

TextInput TextInputOf(ReadBytes read) {
  TextInput input;
  input.read = std::move(read);
  return input;
}

TextInput TextInputOf(std::string_view bytes) {
  return TextInputOf([bytes, at = size_t{0}](char* into, size_t room) mutable {
    const size_t taken = std::min(room, bytes.size() - at);
    std::copy_n(bytes.data() + at, taken, into);
    at += taken;
    return taken;
  });
}

bool ReadMoreText(TextInput& input, size_t atLeast) {
  // Dropped text goes here, a chunk at a time, not at each row or card.
  const size_t dropped = std::min(input.keepFrom, TextEnd(input)) - input.base;
  input.text.erase(0, dropped);
  input.base += dropped;
  const size_t before = input.text.size();
  while (!input.ended && input.text.size() - before < atLeast) {
    std::string bytes;
    if (!input.started) {
      // The longest mark is four bytes.
      input.started = true;
      ReadBytesInto(input, bytes, 4);
      FindMark(input, bytes);
    }
    if (!input.ended) ReadBytesInto(input, bytes, atLeast);
    AppendDecoded(input, bytes);
  }
  return input.text.size() > before;
}

void DropTextBefore(TextInput& input, size_t position) {
  input.keepFrom = std::max(input.keepFrom, position);
}
