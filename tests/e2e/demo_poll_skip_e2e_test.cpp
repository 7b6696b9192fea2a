// The demo booted from its disc twice, each in a fresh child: once with its
// VBlank wait's poll-loop passes made at once and once with every pass run.
// The wait meets a VBlank, drive interrupts and the host's questions in the
// middle of its passes; at every VBlank both runs must stand alike (clock,
// quiet checks counted, I/O accesses, the wait's spin register), and at the
// end in every register and RAM. Only the first may make passes at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "guest_harness.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/time/countdown_skip.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/util/checksum.h"

namespace {

constexpr int kVblanks = 40;

struct AtVblank {
  uint64_t cycles, quiet_checks, io_accesses;
};

struct Outcome {
  AtVblank at[kVblanks];
  int vblanks;
  uint32_t gpr[32];
  uint8_t ram_sha256[32];
  uint64_t passes_made;
};

Outcome* s_out;

void on_vblank() {
  const int n = s_out->vblanks++;
  if (n < kVblanks) s_out->at[n] = {psx_get_cycle_count(), psx_interrupt_fast_maintenance(), g_mmio_access_count};
  if (n + 1 >= kVblanks) psx_request_stop();
}

Outcome run(bool skip) {
  Outcome out;
  const bool ran = guest::run_in_child(out, [&](Outcome& o) {
    g_psx_poll_skip_enabled = skip;
    s_out = &o;
    static PsxCpuContext ctx;
    const std::filesystem::path cards =
        std::filesystem::current_path() / ("poll_skip_cards_" + std::to_string(getpid()));
    std::filesystem::create_directories(cards);
    std::string error;
    const bool booted = guest::run_disc(ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, nullptr, error);
    std::filesystem::remove_all(cards);
    if (!booted) _exit(3);
    memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
    psx_sha256_compute(g_psx_ram, g_psx_ram_size, o.ram_sha256);
    o.passes_made = g_psx_poll_passes_made;
  });
  EXPECT_TRUE(ran);
  return out;
}

TEST(DemoPollSkip, PassesMadeAtOnceStandAsPassByPassAtEveryVblank) {
  const Outcome made = run(true), each = run(false);
  EXPECT_GT(made.passes_made, 10000u) << "the VBlank wait was not skipped";
  EXPECT_EQ(each.passes_made, 0u);
  ASSERT_EQ(made.vblanks, each.vblanks);
  for (int n = 0; n < kVblanks; ++n) {
    EXPECT_EQ(made.at[n].cycles, each.at[n].cycles) << "VBlank " << n;
    EXPECT_EQ(made.at[n].quiet_checks, each.at[n].quiet_checks) << "VBlank " << n;
    EXPECT_EQ(made.at[n].io_accesses, each.at[n].io_accesses) << "VBlank " << n;
  }
  for (int r = 0; r < 32; ++r) EXPECT_EQ(made.gpr[r], each.gpr[r]) << "r" << r;
  EXPECT_EQ(memcmp(made.ram_sha256, each.ram_sha256, 32), 0) << "RAM differs";
}

}  // namespace
