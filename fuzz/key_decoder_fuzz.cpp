// The terminal layer's key decoder on any bytes, fed in pieces as reads
// would bring them. It must always make progress: every decoded front takes
// at least one byte and no more than there are, nothing is held back once
// the short wait is over, and every key it gives is a key of the PC.
#include <cstdint>
#include <string_view>

#include "fuzz_program.h"
#include "terminal/terminal_keys.h"

namespace {

void RequireProgress(std::string_view bytes, bool utf8, bool noMoreComing) {
  const platform::DecodedKey d = platform::DecodeKey(bytes, utf8, noMoreComing);
  if (d.kind == platform::DecodedKey::kIncomplete) {
    fuzz::Require(!noMoreComing, "incomplete although no more bytes come");
    return;
  }
  fuzz::Require(d.length >= 1 && d.length <= bytes.size(),
                "decoded a front of " + std::to_string(d.length) + " of " +
                    std::to_string(bytes.size()) + " bytes");
  if (d.kind == platform::DecodedKey::kKey) {
    fuzz::Require(d.key.character != 0 || d.key.scan != 0, "a key of character 0 and scan 0");
  }
}

void DrainKeys(platform::KeyDecoder& decoder, size_t& keys) {
  while (decoder.HasKey()) {
    const platform::Key key = decoder.Pop();
    fuzz::Require(key.character != 0 || key.scan != 0, "a key of character 0 and scan 0");
    ++keys;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: UTF-8 or Latin-1, and the size of the pieces.
  const bool utf8 = (data[0] & 0x80) == 0;
  const size_t piece = 1 + (data[0] & 0x3F);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  RequireProgress(bytes, utf8, true);
  RequireProgress(bytes, utf8, false);

  platform::KeyDecoder decoder(utf8);
  size_t keys = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    DrainKeys(decoder, keys);
    // A second of quiet after every other piece: what waits is taken as it is.
    if ((at / piece) % 2 == 1) {
      decoder.Expire();
      fuzz::Require(!decoder.HoldsBack(), "bytes held back after the wait");
      DrainKeys(decoder, keys);
    }
  }
  decoder.Expire();
  fuzz::Require(!decoder.HoldsBack(), "bytes held back after the wait");
  DrainKeys(decoder, keys);
  fuzz::Require(keys <= bytes.size(), "more keys than bytes");
  return 0;
}
