// A zeroed CPU record with helpers to load GTE registers and run commands,
// shared by the GTE tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/devices/gte/gte.h"

namespace gte_test {

// Data and control register numbers by name.
enum : uint32_t {
  // Unscoped, so tests can step through neighbours with sums such as MAC1 + k.
  VXY0 = 0, VZ0 = 1, VXY1 = 2, VZ1 = 3, VXY2 = 4, VZ2 = 5, RGBC = 6, OTZ = 7, IR0 = 8, IR1 = 9, IR2 = 10,
  IR3 = 11, SXY0 = 12, SXY1 = 13, SXY2 = 14, SXYP = 15, SZ0 = 16, SZ1 = 17, SZ2 = 18, SZ3 = 19, RGB0 = 20,
  RGB1 = 21, RGB2 = 22, RES1 = 23, MAC0 = 24, MAC1 = 25, MAC2 = 26, MAC3 = 27, IRGB = 28, ORGB = 29,
  LZCS = 30, LZCR = 31,
};
// Data and control numbers overlap: H and MAC2 are both 26. The choice between wd and wc, or rd
// and rc, picks the register file, and the compiler cannot catch a mix-up.
enum : uint32_t {
  RT11RT12 = 0, RT13RT21 = 1, RT22RT23 = 2, RT31RT32 = 3, RT33 = 4, TRX = 5, TRY = 6, TRZ = 7,
  L11L12 = 8, L33 = 12, RBK = 13, GBK = 14, BBK = 15, LR1LR2 = 16, LB3 = 20, RFC = 21, GFC = 22, BFC = 23,
  OFX = 24, OFY = 25, H = 26, DQA = 27, DQB = 28, ZSF3 = 29, ZSF4 = 30, FLAG = 31,
};

// Command words: opcode with the sf, lm, mx, v and cv fields.
constexpr uint32_t cmd(uint32_t op, bool sf = true, bool lm = false, uint32_t mx = 0, uint32_t v = 0, uint32_t cv = 0) {
  // cmd(0x12, true, false, 3, 0, 3) gives 0xE6012. The fields are not masked, so mx, v and cv must
  // stay within 0 to 3; an mx of 4 would set the sf bit.
  return op | (sf ? 1u << 19 : 0) | (lm ? 1u << 10 : 0) | mx << 17 | v << 15 | cv << 13;
}
constexpr uint32_t kRTPS = 0x01, kNCLIP = 0x06, kOP = 0x0C, kDPCS = 0x10, kINTPL = 0x11, kMVMVA = 0x12,
                   kNCDS = 0x13, kCDP = 0x14, kNCDT = 0x16, kNCCS = 0x1B, kCC = 0x1C, kNCS = 0x1E, kNCT = 0x20,
                   kSQR = 0x28, kDPCL = 0x29, kDPCT = 0x2A, kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kRTPT = 0x30,
                   kGPF = 0x3D, kGPL = 0x3E, kNCCT = 0x3F;

// The casts to 16 bits keep a negative low half from spilling into the high one: pair(-1, 2) is
// 0x0002FFFF.
constexpr uint32_t pair(int32_t lo, int32_t hi) { return (uint16_t)lo | (uint32_t)(uint16_t)hi << 16; }

class GteTest : public ::testing::Test {
 protected:
  // Tests also call this inside loops for a fresh start. The record and the clock are reset
  // together because the record holds the ready cycle that is compared with the clock.
  void SetUp() override {
    std::memset(&ctx, 0, sizeof ctx);
    psx_cycles_reset_for_boot();
  }

  // Goes through the register transfer, which may change the word or other registers, unlike
  // write_foreign_words.
  void wd(uint32_t reg, uint32_t v) { gte_write_data(&ctx, reg, v); }
  void wc(uint32_t reg, uint32_t v) { gte_write_ctrl(&ctx, reg, v); }
  uint32_t rd(uint32_t reg) { return gte_read_data(&ctx, reg); }
  uint32_t rc(uint32_t reg) { return gte_read_ctrl(&ctx, reg); }
  int32_t rds(uint32_t reg) { return (int32_t)rd(reg); }
  // Waits for an earlier command that is still busy, so runs in a row move the clock.
  void run(uint32_t command) { gte_execute_at(&ctx, command, 0x80010000u); }

  // A 3x3 matrix into control registers base..base+4 (RT 0, L 8, LR 16).
  void matrix(uint32_t base, const int16_t m[3][3]) {
    wc(base + 0, pair(m[0][0], m[0][1]));
    // The nine entries are packed row by row, two to a word, so this word straddles rows 0 and 1.
    wc(base + 1, pair(m[0][2], m[1][0]));
    wc(base + 2, pair(m[1][1], m[1][2]));
    wc(base + 3, pair(m[2][0], m[2][1]));
    wc(base + 4, (uint32_t)(int32_t)m[2][2]);
  }
  void identity(uint32_t base) {
    // 0x1000 stands for 1.0, as results are shifted right by 12 when sf is set.
    const int16_t m[3][3] = {{0x1000, 0, 0}, {0, 0x1000, 0}, {0, 0, 0x1000}};
    matrix(base, m);
  }
  void vector3(uint32_t ctrl_base, int32_t x, int32_t y, int32_t z) {
    wc(ctrl_base, (uint32_t)x);
    wc(ctrl_base + 1, (uint32_t)y);
    wc(ctrl_base + 2, (uint32_t)z);
  }
  void vertex(int i, int16_t x, int16_t y, int16_t z) {
    // i must be 0 to 2; 3 would write RGBC and OTZ.
    wd(2 * i, pair(x, y));
    wd(2 * i + 1, (uint32_t)(int32_t)z);
  }
  void ir(int32_t ir1, int32_t ir2, int32_t ir3) {
    wd(IR1, (uint32_t)ir1);
    wd(IR2, (uint32_t)ir2);
    wd(IR3, (uint32_t)ir3);
  }

  // Words as a savestate could leave them, not in canonical form, and what
  // canonical form makes of them (flag: control register).
  struct ForeignWord {
    bool ctrl;
    uint32_t reg, stored, canonical;
  };
  // Some rows depend on others: SXYP takes the value of SXY2, and LZCR counts the leading zeros of
  // LZCS. IRGB and ORGB come out as 0 only if IR1 and IR3 are zero, so call SetUp first.
  static constexpr ForeignWord kForeignWords[] = {
      {false, VZ1, 0x1234F000, 0xFFFFF000},  {false, OTZ, 0xFFFF0010, 0x10},
      {false, IR2, 0x00018000, 0xFFFF8000},  {false, SXY2, 0x00050006, 0x00050006},
      {false, SXYP, 0x99999999, 0x00050006}, {false, SZ3, 0xFFFF0020, 0x20},
      {false, IRGB, 0x1111, 0},              {false, ORGB, 0x2222, 0},  // IR2 is negative
      {false, LZCS, 1, 1},                   {false, LZCR, 7, 31},
      {true, H, 0x00018000, 0xFFFF8000},     {true, ZSF3, 0xABCD0001, 1},
      {true, RT33, 0x00017FFF, 0x7FFF},
  };
  void write_foreign_words() {
    // Stores straight into the record, since a transfer could already put the word into canonical
    // form.
    for (const auto& f : kForeignWords) (f.ctrl ? ctx.gte_ctrl : ctx.gte_data)[f.reg] = f.stored;
  }
  void expect_foreign_words_canonical() {
    // Looks at the stored words themselves, so it checks the write-back and not what a register
    // read would return.
    for (const auto& f : kForeignWords)
      EXPECT_EQ((f.ctrl ? ctx.gte_ctrl : ctx.gte_data)[f.reg], f.canonical) << (f.ctrl ? "ctrl " : "data ") << f.reg;
  }

  PsxCpuContext ctx;
};

}  // namespace gte_test
