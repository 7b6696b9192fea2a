// One self-checking guest program, translated as the game, booted through
// the test ROM: the shell starts it, it prints its PASS or FAIL lines, and
// the shell reports its result. The build compiles this file once per
// program, with GUEST_PROGRAM naming it, GUEST_EXE its image and, when the
// program prints a line the test must see, GUEST_EXPECT that line.
#include <gtest/gtest.h>

#include "guest_harness.h"

#define GUEST_TEST(name) TEST(GuestProgram, name)

namespace {

GUEST_TEST(GUEST_PROGRAM) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);

  const std::string program = GUEST_PROGRAM_NAME;
  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS " + program, 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_NE(guest::console().find("shell: exit 00000000\n"), std::string::npos) << guest::console();
#ifdef GUEST_EXPECT
  EXPECT_NE(guest::console().find(GUEST_EXPECT "\n"), std::string::npos) << guest::console();
#endif
}

}  // namespace
