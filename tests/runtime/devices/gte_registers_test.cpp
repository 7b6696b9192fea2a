// GTE register transfers: the read and write rules of every register kind,
// the FIFO, colour and leading-bit side effects, and the canonical form.
#include <cstring>

#include "runtime/devices/gte/gte_state.h"
#include "runtime/devices/gte_fixture.h"

namespace gte_test {
namespace {

using GteRegisters = GteTest;

struct WriteCase {
  uint32_t reg, value, read_back;
};

TEST_F(GteRegisters, DataWritesStoreTheConsoleForm) {
  const WriteCase cases[] = {
      {VXY0, 0x80017FFF, 0x80017FFF},  // two halves, raw
      {VZ0, 0x00018000, 0xFFFF8000},   // signed 16-bit
      {VZ2, 0xABCD7FFF, 0x00007FFF},
      {RGBC, 0x3A102040, 0x3A102040},
      {OTZ, 0xFFFF8000, 0x00008000},   // unsigned 16-bit
      {IR0, 0xFFFF8000, 0xFFFF8000},
      {IR0, 0x00018000, 0xFFFF8000},
      {IR3, 0x00007FFF, 0x00007FFF},
      {SZ1, 0x12345678, 0x00005678},
      {RGB2, 0xFFFFFFFF, 0xFFFFFFFF},
      {RES1, 0xDEADBEEF, 0xDEADBEEF},
      {MAC2, 0x80000000, 0x80000000},
      {LZCS, 0x12345678, 0x12345678},
  };
  for (const auto& c : cases) {
    SetUp();
    wd(c.reg, c.value);
    EXPECT_EQ(rd(c.reg), c.read_back) << "register " << c.reg;
    EXPECT_EQ(ctx.gte_data[c.reg], c.read_back) << "stored register " << c.reg;
  }
}

TEST_F(GteRegisters, ControlWritesStoreTheConsoleForm) {
  const WriteCase cases[] = {
      {RT11RT12, 0x8000FFFF, 0x8000FFFF},
      {RT33, 0x00018000, 0xFFFF8000},
      {L33, 0x0000F000, 0xFFFFF000},
      {LB3, 0x12340FFF, 0x00000FFF},
      {TRX, 0x80000000, 0x80000000},
      {H, 0x00008000, 0xFFFF8000},  // reads back negative, divides as unsigned
      {DQA, 0x0000FFFF, 0xFFFFFFFF},
      {DQB, 0x12345678, 0x12345678},
      {ZSF3, 0x00010155, 0x00000155},
      {ZSF4, 0x00008000, 0xFFFF8000},
      {FLAG, 0x00001000, 0x00001000},  // bit 12 does not raise the summary
      {FLAG, 0x00002000, 0x80002000},
      {FLAG, 0x00400000, 0x00400000},  // nor do bits 19-22
      {FLAG, 0x00800000, 0x80800000},
      {FLAG, 0x00000FFF, 0x00000000},  // bits 0-11 do not exist
      {FLAG, 0xFFFFFFFF, 0xFFFFF000},
      {FLAG, 0x80000000, 0x00000000},  // the summary is derived, not stored
  };
  for (const auto& c : cases) {
    SetUp();
    wc(c.reg, c.value);
    EXPECT_EQ(rc(c.reg), c.read_back) << "register " << c.reg << " value " << std::hex << c.value;
  }
}

TEST_F(GteRegisters, ScreenFifoPushAndMirror) {
  wd(SXY0, 0xA);
  wd(SXY1, 0xB);
  wd(SXY2, 0xC);
  EXPECT_EQ(rd(SXYP), 0xCu);
  wd(SXYP, 0x12345678);
  EXPECT_EQ(rd(SXY0), 0xBu);
  EXPECT_EQ(rd(SXY1), 0xCu);
  EXPECT_EQ(rd(SXY2), 0x12345678u);
  EXPECT_EQ(rd(SXYP), 0x12345678u);
  EXPECT_EQ(ctx.gte_data[SXYP], 0x12345678u);
  wd(SXY2, 0x5);  // sets SXY2 and its mirror, pushes nothing
  EXPECT_EQ(rd(SXY1), 0xCu);
  EXPECT_EQ(rd(SXYP), 0x5u);
}

TEST_F(GteRegisters, IrgbExpandsToIrAndOrgbPacksIr) {
  wd(IRGB, 0x7FFF);
  EXPECT_EQ(rd(IR1), 0xF80u);
  EXPECT_EQ(rd(IR2), 0xF80u);
  EXPECT_EQ(rd(IR3), 0xF80u);
  EXPECT_EQ(rd(IRGB), 0x7FFFu);
  EXPECT_EQ(rd(ORGB), 0x7FFFu);

  wd(IRGB, 0xFFFF8421);  // only the low 15 bits count
  EXPECT_EQ(rd(IR1), 1u << 7);
  EXPECT_EQ(rd(IR2), 1u << 7);
  EXPECT_EQ(rd(IR3), 1u << 7);
  EXPECT_EQ(ctx.gte_data[IRGB], 0x0421u);

  wd(ORGB, 0x1234);  // read-only
  EXPECT_EQ(rd(ORGB), 0x0421u);
}

TEST_F(GteRegisters, IrComponentsPackToFiveBits) {
  const struct {
    int32_t ir;
    uint32_t packed;
  } cases[] = {{0x1000, 31}, {-1, 0}, {-0x8000, 0}, {0xF80, 31}, {0xFFF, 31}, {0x7F, 0},
               {0x80, 1},    {0x7FFF, 31}, {0x400, 8}, {0, 0}};
  for (const auto& c : cases) {
    SetUp();
    wd(IR1, (uint32_t)c.ir);
    wd(IR2, (uint32_t)c.ir);
    wd(IR3, (uint32_t)c.ir);
    EXPECT_EQ(rd(ORGB), c.packed * 0x421u) << "IR " << c.ir;
    EXPECT_EQ(rd(IRGB), c.packed * 0x421u) << "IR " << c.ir;
  }
}

TEST_F(GteRegisters, LzcrCountsLeadingSignBitsAtEveryPosition) {
  EXPECT_EQ((wd(LZCS, 0), rd(LZCR)), 32u);
  EXPECT_EQ((wd(LZCS, 0xFFFFFFFF), rd(LZCR)), 32u);
  EXPECT_EQ((wd(LZCS, 0x00FFFFFF), rd(LZCR)), 8u);
  EXPECT_EQ((wd(LZCS, 0xFF000000), rd(LZCR)), 8u);
  for (uint32_t n = 0; n < 32; ++n) {
    const uint32_t bit = 1u << n;
    // Positive: the highest one at bit n, whatever lies below it.
    // Negative: the highest zero at bit n counts the ones above it.
    if (n < 31) {
      wd(LZCS, bit);
      EXPECT_EQ(rd(LZCR), 31 - n) << "bit " << n;
      wd(LZCS, bit | (bit - 1));
      EXPECT_EQ(rd(LZCR), 31 - n) << "bit " << n << " with ones below";
      wd(LZCS, ~bit);
      EXPECT_EQ(rd(LZCR), 31 - n) << "zero at bit " << n;
    }
    wd(LZCS, 0xFFFFFFFFu << n);
    EXPECT_EQ(rd(LZCR), n == 0 ? 32u : 32 - n) << "ones down to bit " << n;
  }
  wd(LZCS, 0x04000000);
  wd(LZCR, 0);  // read-only
  EXPECT_EQ(rd(LZCR), 5u);
}

TEST_F(GteRegisters, NumbersAbove31AreIgnoredAndReadZero) {
  wd(IR1, 0x123);
  PsxCpuContext before = ctx;
  wd(32, 0xFFFFFFFF);
  wc(32, 0xFFFFFFFF);
  wd(0x100 + IR1, 0xFFFFFFFF);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
  EXPECT_EQ(rd(32), 0u);
  EXPECT_EQ(rc(255), 0u);
  EXPECT_EQ(rd(0x100 + IR1), 0x123u);  // reads use the low 8 bits
}

// Words replaced behind the GTE's back (as a savestate load does) read by
// the console's rules and are canonical after any write.
TEST_F(GteRegisters, CanonicalFormAfterForeignWords) {
  write_foreign_words();
  EXPECT_EQ(rd(VZ1), 0xFFFFF000u);
  EXPECT_EQ(rd(SXYP), 0x00050006u);
  EXPECT_EQ(rd(ORGB), 0u);
  EXPECT_EQ(rd(LZCR), 31u);
  EXPECT_EQ(rc(H), 0xFFFF8000u);
  gte_canonicalize_cpu_state(&ctx);
  expect_foreign_words_canonical();

  write_foreign_words();
  wc(TRX, 5);  // any write canonicalises first
  expect_foreign_words_canonical();
}

// The working-record transfers follow the same rules as the context ones.
TEST_F(GteRegisters, WorkingRecordTransfersMatchContextTransfers) {
  using Corvane::GTE::GTEState;
  const WriteCase data_writes[] = {{VXY1, 0x8001FFFE, 0}, {VZ2, 0x00018000, 0}, {OTZ, 0xFFFF1234, 0},
                                   {IR1, 0x00000FFF, 0},  {IR3, 0xFFFF8000, 0}, {SXY0, 0x11112222, 0},
                                   {SXY2, 0x33334444, 0}, {SXYP, 0x55556666, 0}, {SZ2, 0xFFFFFFFF, 0},
                                   {MAC1, 0x80000001, 0}, {IRGB, 0x1234, 0},     {LZCS, 0x00FF0000, 0}};
  const WriteCase ctrl_writes[] = {{RT13RT21, 0x8000FFFF, 0}, {RT33, 0x00018000, 0}, {TRY, 0xFFFFFFF0, 0},
                                   {LB3, 0x0000C000, 0},      {RFC, 0x100, 0},       {H, 0x0000F000, 0},
                                   {DQA, 0x8000, 0},          {ZSF4, 0x7FFF, 0},     {FLAG, 0x7FFFFFFF, 0}};
  GTEState s{};
  for (const auto& w : data_writes) {
    wd(w.reg, w.value);
    Corvane::GTE::gte_mtc2(&s, w.reg, w.value);
  }
  for (const auto& w : ctrl_writes) {
    wc(w.reg, w.value);
    Corvane::GTE::gte_ctc2(&s, w.reg, w.value);
  }
  for (uint32_t r = 0; r < 32; ++r) {
    EXPECT_EQ(Corvane::GTE::gte_mfc2(&s, r), rd(r)) << "data " << r;
    EXPECT_EQ(Corvane::GTE::gte_cfc2(&s, r), rc(r)) << "ctrl " << r;
  }
  // And the record built from the context writes the same data words back
  // (control words stay where they are), but for the FLAG summary, which
  // every command recomputes.
  GTEState loaded;
  Corvane::GTE::gte_state_load(&loaded, ctx.gte_data, ctx.gte_ctrl);
  uint32_t d[32], c[32];
  std::memset(d, 0xA5, sizeof d);
  std::memcpy(c, ctx.gte_ctrl, sizeof c);
  Corvane::GTE::gte_state_store(&loaded, d, c);
  EXPECT_EQ(std::memcmp(d, ctx.gte_data, sizeof d), 0);
  EXPECT_EQ(std::memcmp(c, ctx.gte_ctrl, 31 * sizeof c[0]), 0);
  EXPECT_EQ(c[FLAG], ctx.gte_ctrl[FLAG] & 0x7FFFFFFFu);
}

}  // namespace
}  // namespace gte_test
