/*
 * Two one-pass readers of the same parameter grammar: one builds every parameter with its
 * sub-parameters, the other keeps a single number and builds no vectors. Both must treat digits,
 * separators and the cap alike.
 */
#include "base/escape_sequence.h"

#include <algorithm>

namespace platform {

SequenceParameters ReadSequenceParameters(std::string_view text, int largest) {
  SequenceParameters parameters;
  parameters.values.emplace_back(1, -1);
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      int& number = parameters.values.back().back();
      // The first digit replaces the -1. Capping at each digit keeps a long run from overflowing:
      // with largest 99, "123" goes 1, 12, 99.
      number = std::min((number < 0 ? 0 : number) * 10 + (c - '0'), largest);
    } else if (c == ':') {
      parameters.values.back().push_back(-1);
    } else if (c == ';') {
      parameters.values.emplace_back(1, -1);
    }
  }
  return parameters;
}

int SequenceParameterAt(std::string_view text, size_t index, int largest) {
  size_t parameter = 0;
  bool inSub = false;
  int number = -1;
  for (const char c : text) {
    if (c == ';') {
      if (parameter == index) return number;
      ++parameter;
      inSub = false;
    } else if (parameter != index) {
      continue;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      number = std::min((number < 0 ? 0 : number) * 10 + (c - '0'), largest);
    }
  }
  // The last parameter has no ';' after it, so its number is returned here.
  return parameter == index ? number : -1;
}

}  // namespace platform
