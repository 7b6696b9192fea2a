// The R3000 instruction filter: words from each opcode group that the console
// runs, and the later-MIPS and floating-point words the cross compiler could
// emit by mistake.
#include <gtest/gtest.h>

#include "tools/common/mips_isa.h"

namespace {

TEST(Mips1Filter, AcceptsR3000Instructions) {
  const uint32_t ok[] = {
      0x00000000,  // nop (sll zero,zero,0)
      0x03E00008,  // jr ra
      0x0000000C,  // syscall
      0x0007000D,  // break 7
      0x00850018,  // mult a0,a1
      0x0085001B,  // divu a0,a1
      0x00851021,  // addu v0,a0,a1
      0x0085102B,  // sltu v0,a0,a1
      0x04110003,  // bgezal zero,+3
      0x0C004000,  // jal
      0x3C088000,  // lui t0,0x8000
      0x8C820000,  // lw v0,0(a0)
      0x88820003,  // lwl v0,3(a0)
      0xB8820003,  // swr v0,3(a0)
      0x40026000,  // mfc0 v0,sr
      0x42000010,  // rfe
      0x48820800,  // mtc2 v0,$1
      0x48C2F800,  // ctc2 v0,$31
      0x4A180001,  // rtps
      0xC8810000,  // lwc2 $1,0(a0)
      0xE8810000,  // swc2 $1,0(a0)
  };
  for (uint32_t w : ok) EXPECT_EQ(tools::mips1_reject_reason(w), nullptr) << std::hex << w;
}

TEST(Mips1Filter, RejectsLaterIsaAndFloatingPoint) {
  const uint32_t bad[] = {
      0x00C501F4,  // teq a2,a1 (MIPS II trap)
      0x0000000F,  // sync
      0x0085100B,  // movn (MIPS IV)
      0x70851002,  // mul (MIPS32)
      0x50850001,  // beql
      0xC0820000,  // ll
      0x44821000,  // mtc1
      0xC4800000,  // lwc1
      0x42000002,  // tlbwi
      0x7C0418A0,  // seb (MIPS32r2)
  };
  for (uint32_t w : bad) EXPECT_NE(tools::mips1_reject_reason(w), nullptr) << std::hex << w;
}

}  // namespace
