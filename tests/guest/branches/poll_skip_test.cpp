// The branches program's poll loop whose spins run out before any event,
// called from the host in a fresh child twice: once with its passes made at
// once and once with every pass run. The skip's last batch is bounded by the
// spin register alone (the loop must still make its last pass, whose branch
// falls through), so at the loop's exit both runs must stand alike: clock,
// quiet checks counted, I/O accesses and every register.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "guest_harness.h"
#include "poll_symbols.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/countdown_skip.h"
#include "runtime/core/time/exception_delivery.h"

namespace {

struct AtExit {
  uint64_t cycles, quiet_checks, io_accesses, passes_made;
  uint32_t gpr[32];
};

AtExit run(bool skip, uint32_t spins) {
  AtExit out;
  const bool ran = guest::run_in_child(out, [&](AtExit& o) {
    g_psx_poll_skip_enabled = skip;
    static PsxCpuContext ctx;
    std::string error;
    uint32_t entry = 0;
    if (!guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error) || !guest::load_exe(GUEST_EXE, entry, error))
      _exit(3);
    ctx.gpr[4] = spins;
    guest::run_function(ctx, POLL_SPIN_OUT);
    o = {psx_get_cycle_count(), psx_interrupt_fast_maintenance(), g_mmio_access_count, g_psx_poll_passes_made, {}};
    memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
  });
  EXPECT_TRUE(ran);
  return out;
}

TEST(BranchesPollSkip, SpinsThatRunOutFirstEndAsPassByPass) {
  // The third back edge is the first whose pass ran as the one before (the
  // first pass starts from the entry's scoreboard): with 4 spins it leaves
  // one pass, the loop's last, so none is made at once; with 40 the first
  // batch ends at the spin bound, with 700 the last of several does.
  const struct {
    uint32_t spins;
    bool made;  // passes are made at once
  } cases[] = {{4, false}, {40, true}, {700, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.spins << " spins");
    const AtExit made = run(true, c.spins), each = run(false, c.spins);
    EXPECT_EQ(made.gpr[2], 0u) << "v0: the spin register was left, or the VBlank came first";
    EXPECT_EQ(made.passes_made > 0, c.made) << made.passes_made;
    EXPECT_EQ(each.passes_made, 0u);
    EXPECT_EQ(made.cycles, each.cycles);
    EXPECT_EQ(made.quiet_checks, each.quiet_checks);
    EXPECT_EQ(made.io_accesses, each.io_accesses);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(made.gpr[r], each.gpr[r]) << "r" << r;
  }
}

}  // namespace
