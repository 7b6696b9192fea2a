// The CPU record's savestate section: its byte layout, a faithful round trip
// of exactly the saved registers, and refusal of any other size.
#include <gtest/gtest.h>

#include <string.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"

namespace {

// Bytes are least significant first: DD CC BB AA reads as 0xAABBCCDD. The cast on p[3] keeps a top
// byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Every saved register gets a value that names its position.
void fill_registers(PsxCpuContext& c) {
  // The top digit tells the bank and the low bits the index, so a swapped bank or shifted slot
  // shows in the value: 0x2000000C can only be cop0[12]. Even gpr[0] is non-zero here, and the
  // section must carry it unchanged.
  for (uint32_t i = 0; i < 32; ++i) {
    c.gpr[i] = 0x10000000 + i;
    c.cop0[i] = 0x20000000 + i;
    c.gte_data[i] = 0x30000000 + i;
    c.gte_ctrl[i] = 0x40000000 + i;
  }
  c.pending_pc = 0x80010000;
  c.hi = 0xAABBCCDD;
  c.lo = 0x11223344;
}

TEST(CpuState, SectionLayout) {
  PsxCpuContext c;
  psx_cpu_context_reset(&c);
  fill_registers(c);
  uint8_t out[PSX_CPU_STATE_BYTES];
  psx_cpu_state_write(&c, out);
  // Offsets follow from 4-byte words: 32 GPRs fill 0 to 127, then pending_pc, hi and lo, so cop0
  // starts at 140 and cop0[12] lies at 140 + 48 = 188. The last word, at 520, ends the section at
  // 524.
  struct Case { size_t offset; uint32_t value; } cases[] = {
      {0, 0x10000000},   {124, 0x1000001F}, {128, 0x80010000}, {132, 0xAABBCCDD}, {136, 0x11223344},
      {140, 0x20000000}, {188, 0x2000000C}, {268, 0x30000000}, {396, 0x40000000}, {520, 0x4000001F},
  };
  for (const auto& k : cases) EXPECT_EQ(le32(out + k.offset), k.value) << "offset " << k.offset;
}

TEST(CpuState, RoundTripRestoresRegistersOnly) {
  PsxCpuContext src, dst;
  psx_cpu_context_reset(&src);
  fill_registers(src);
  uint8_t bytes[PSX_CPU_STATE_BYTES];
  psx_cpu_state_write(&src, bytes);

  psx_cpu_context_reset(&dst);
  // Values a reset would not leave, so an apply that cleared or overwrote the unsaved fields would
  // be caught.
  dst.muldiv_ready_cycle = 77;
  dst.ld_count[5] = 3;
  dst.ld_delay = 5;
  ASSERT_EQ(psx_cpu_state_apply(&dst, bytes, sizeof bytes), 1);
  // This relies on the saved registers standing before load32 in the struct; a field moved across
  // that point changes what is compared.
  EXPECT_EQ(memcmp(&dst, &src, offsetof(PsxCpuContext, load32)), 0);
  // Not part of the section: left as they were.
  EXPECT_EQ(dst.load32, &psx_read_word);
  EXPECT_EQ(dst.muldiv_ready_cycle, 77u);
  EXPECT_EQ(dst.ld_count[5], 3);
  EXPECT_EQ(dst.ld_delay, 5u);
  EXPECT_EQ(dst.ld_pending, PSX_LD_NONE);
}

TEST(CpuState, OtherSizesAreNotApplied) {
  uint8_t bytes[PSX_CPU_STATE_BYTES + 1];
  memset(bytes, 0xEE, sizeof bytes);
  // 523 and 525 miss the real size by one byte either way. 632 is larger than the buffer itself,
  // so the refusal must come from the size before a byte is read.
  for (uint64_t size : {uint64_t(0), uint64_t(4), uint64_t(523), uint64_t(525), uint64_t(632)}) {
    PsxCpuContext c;
    psx_cpu_context_reset(&c);
    fill_registers(c);
    PsxCpuContext before = c;
    EXPECT_EQ(psx_cpu_state_apply(&c, bytes, size), 0) << size;
    EXPECT_EQ(memcmp(&c, &before, sizeof c), 0) << size;
  }
  PsxCpuContext c;
  // The size is right in both calls, so only the null pointer can cause the refusal.
  EXPECT_EQ(psx_cpu_state_apply(&c, nullptr, PSX_CPU_STATE_BYTES), 0);
  EXPECT_EQ(psx_cpu_state_apply(nullptr, bytes, PSX_CPU_STATE_BYTES), 0);
}

TEST(CpuContext, ResetPointsAtTheBus) {
  PsxCpuContext c;
  // Filled with junk first, so the zeros and pointers checked below must come from the reset.
  memset(&c, 0x5A, sizeof c);
  psx_cpu_context_reset(&c);
  EXPECT_EQ(c.gpr[31], 0u);
  EXPECT_EQ(c.pending_pc, 0u);
  EXPECT_EQ(c.ld_pending, PSX_LD_NONE);
  EXPECT_EQ(c.ld_delay, 0u);
  EXPECT_EQ(c.load32, &psx_read_word);
  EXPECT_EQ(c.store32, &psx_write_word);
  EXPECT_EQ(c.load16, &psx_read_half);
  EXPECT_EQ(c.store16, &psx_write_half);
  EXPECT_EQ(c.load8, &psx_read_byte);
  EXPECT_EQ(c.store8, &psx_write_byte);
}

}  // namespace
