// Text cut at each separator, empty pieces kept: "a;;b" gives "a", "", "b".
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace platform {

inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(separator, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace platform
