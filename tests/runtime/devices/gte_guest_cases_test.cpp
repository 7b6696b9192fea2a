// The guest GTE program's cases run through the runtime's transfers and
// commands, in the order the guest issues them: the expectations the guest
// checks must be what the host computes.
#include "guest/gte/gte_cases.h"
#include "runtime/devices/gte_fixture.h"

namespace gte_test {
namespace {

using GteGuestCases = GteTest;

TEST_F(GteGuestCases, HostReproducesTheGuestExpectations) {
  const uint8_t ctrl_regs[GTE_CASE_CTRL_COUNT] = GTE_CASE_CTRL_REGS;
  for (const GteCase& c : kGteCases) {
    SetUp();
    for (int i = 0; i < GTE_CASE_CTRL_COUNT; ++i) wc(ctrl_regs[i], c.ctrl[i]);
    for (uint32_t r = 0; r < 6; ++r) wd(r, c.vertex[r]);
    wd(SZ3, c.sz3_before);
    uint32_t v[GTE_EXPECT_COUNT];
    run(GTE_CASE_RTPT);
    for (int i = 0; i < 3; ++i) v[GTE_EXPECT_SXY0 + i] = rd(SXY0 + i);
    for (int i = 0; i < 4; ++i) v[GTE_EXPECT_SZ0 + i] = rd(SZ0 + i);
    v[GTE_EXPECT_RTPT_MAC0] = rd(MAC0);
    v[GTE_EXPECT_RTPT_IR0] = rd(IR0);
    v[GTE_EXPECT_RTPT_FLAG] = rc(FLAG);
    run(GTE_CASE_NCLIP);
    v[GTE_EXPECT_NCLIP_MAC0] = rd(MAC0);
    v[GTE_EXPECT_NCLIP_FLAG] = rc(FLAG);
    run(GTE_CASE_AVSZ3);
    v[GTE_EXPECT_OTZ] = rd(OTZ);
    v[GTE_EXPECT_AVSZ3_MAC0] = rd(MAC0);
    v[GTE_EXPECT_AVSZ3_FLAG] = rc(FLAG);
    for (int i = 0; i < GTE_EXPECT_COUNT; ++i)
      EXPECT_EQ(v[i], c.expect[i]) << c.name << ", value " << i;
  }
}

}  // namespace
}  // namespace gte_test
