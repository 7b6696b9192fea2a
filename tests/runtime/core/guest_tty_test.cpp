// The guest console: line splitting on standard error and the ring snapshot.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/kernel/guest_tty.h"

namespace {

std::string printed(const std::string& input) {
  psx_guest_tty_reset();
  testing::internal::CaptureStderr();
  for (char c : input) psx_guest_tty_putchar(c);
  return testing::internal::GetCapturedStderr();
}

TEST(GuestTty, LineSplitting) {
  const std::string x256(256, 'x'), x44(44, 'x');
  struct Case { std::string input, output; } cases[] = {
      {"hello\n", "tty: hello\n"},
      {"a\r\nb\n", "tty: a\ntty: b\n"},  // carriage returns never enter a line
      {"\n", "tty: \n"},                 // an empty line prints too
      {"no newline", ""},
      {std::string(300, 'x'), "tty: " + x256 + "\n"},  // a full line prints first
      {std::string(300, 'x') + "\n", "tty: " + x256 + "\ntty: " + x44 + "\n"},
      {x256 + "\r\n", "tty: " + x256 + "\ntty: \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.input), c.output) << c.input.size() << " characters";
}

TEST(GuestTty, SnapshotHoldsTheNewestCharacters) {
  printed("abc");
  char buf[8] = {};
  uint64_t total = 0;
  EXPECT_EQ(psx_guest_tty_snapshot(buf, 2, &total), 2u);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 8, &total), 3u);  // size only

  std::string many;
  for (int i = 0; i < 70000; ++i) many += char('a' + i % 26);
  printed(many);
  std::string out(PSX_TTY_RING_BYTES + 10, '\0');
  EXPECT_EQ(psx_guest_tty_snapshot(out.data(), out.size(), &total), PSX_TTY_RING_BYTES);
  EXPECT_EQ(total, 70000u);
  EXPECT_EQ(out.substr(0, PSX_TTY_RING_BYTES), many.substr(70000 - PSX_TTY_RING_BYTES));
}

}  // namespace
