// Folding reader messages onto one line.
#include <gtest/gtest.h>

#include "host/startup/game_config/game_config_phase.h"

namespace {

// A run of blanks holding a line break shrinks to one blank, or to nothing at the end of the text;
// blanks without a break keep their number.
TEST(FoldMessage, LineBreaksBecomeOneBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\nb", "a b"},
      {"a \n   | \n 2 | x", "a | 2 | x"},
      {"a\r\n\r\nb", "a b"},
      {"keeps  inner  blanks", "keeps  inner  blanks"},
      {"trailing\n\n  ", "trailing"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_fold_message(c.in), c.out) << c.in;
}

}  // namespace
