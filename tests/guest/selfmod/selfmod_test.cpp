// The self-modifying guest program booted translated: code it writes into a
// data buffer and into its own text runs as it is now, through the
// interpreter, while the rest of the program runs compiled.
#include <gtest/gtest.h>

#include "guest_harness.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/interpreter.h"

namespace {

TEST(GuestSelfModifying, ModifiedCodeRunsInterpreted) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS selfmod", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_NE(guest::console().find("shell: exit 00000000\n"), std::string::npos) << guest::console();
  // The rewritten code went through the interpreter, in visits that ended
  // when control left it; nothing hit an unsupported instruction.
  EXPECT_GT(g_dirty_ram_insns_run, 20u);
  EXPECT_GT(g_dirty_window_dispatches, 4u);
  EXPECT_EQ(g_dirty_ram_unsupported_midblock, 0u);
}

}  // namespace
