#include "base/escape_sequence.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// One parameter read alone is the one all of them read give.
TEST(SequenceParameterAt, IsWhatReadingThemAllGives) {
  for (const std::string_view text : {"", "5", ";7", "1;2", "38:2::255;4", "12;;3", "99999999;1",
                                      "?1;2", "1:2:3;4:5", ":4", ";", "3;", "a1b;2c"}) {
    const platform::SequenceParameters all = platform::ReadSequenceParameters(text, 100000);
    for (size_t index = 0; index < 5; ++index) {
      EXPECT_EQ(platform::SequenceParameterAt(text, index, 100000), all.At(index))
          << "\"" << text << "\" parameter " << index;
    }
  }
}

}  // namespace
