// The route sites of generated code end to end: the hooksites program,
// translated with its site list, runs with a double of the render
// authority's route answers that says "drawn natively" at every site. The
// leaving routine returns to its caller without running its body, the
// asking one runs, and each site is offered with its own address and word
// (an observed one before and after its instruction).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest_harness.h"
#include "hs_symbols.h"

namespace {

struct Offer {
  uint32_t pc, word, phase = 0;
  bool operator==(const Offer& o) const { return pc == o.pc && word == o.word && phase == o.phase; }
};
std::vector<Offer> g_bypass, g_observe;

}  // namespace

extern "C" bool __wrap_psx_od_render_auth_native_ft4_bypass(PsxCpuContext*, uint32_t pc, uint32_t word) {
  g_bypass.push_back({pc, word});
  return true;
}

// The observed site's own instruction (addiu v1, zero, 3) has run by its
// phase 1 and not by its phase 0.
extern "C" bool __wrap_psx_od_render_auth_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc,
                                                               uint32_t word) {
  g_observe.push_back({pc, word, phase});
  if (phase == 0) ctx->gpr[3] = 0;
  else if (ctx->gpr[3] != 3) g_observe.back().phase = 99;
  return true;
}

namespace {

TEST(GuestHookSites, ALeavingSiteSkipsItsRoutineWhenTheRouteWasDrawnNatively) {
  std::string error;
  PsxCpuContext ctx;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  EXPECT_NE(guest::console().find("PASS hooksites"), std::string::npos) << guest::console();
  const std::vector<Offer> bypass = {{HS_SKIPPED, 0x24020001}, {HS_ASKED, 0x24020002}};
  ASSERT_EQ(g_bypass.size(), 6u);
  for (size_t i = 0; i < g_bypass.size(); ++i) EXPECT_EQ(g_bypass[i], bypass[i % 2]) << i;
  // Each run reports the observed site before and after its instruction.
  ASSERT_EQ(g_observe.size(), 6u);
  for (size_t i = 0; i < g_observe.size(); ++i)
    EXPECT_EQ(g_observe[i], (Offer{HS_OBSERVED_SITE, 0x24030003, uint32_t(i % 2)})) << i;
}

}  // namespace
