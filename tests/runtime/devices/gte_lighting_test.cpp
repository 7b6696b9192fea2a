// Lighting, colour and vector commands: the shared steps through worked
// values, MVMVA by property and by its two odd selectors, and the saturation
// boundaries of MAC, IR and the colour FIFO.
#include <algorithm>

#include "runtime/devices/gte_fixture.h"

namespace gte_test {
namespace {

using GteLighting = GteTest;

int32_t clamp_ir(int64_t v, bool lm) { return (int32_t)std::clamp<int64_t>(v, lm ? 0 : -0x8000, 0x7FFF); }

TEST_F(GteLighting, MvmvaWithTheIdentityMatrixAddsTheTranslation) {
  const int16_t vectors[][3] = {{0, 0, 0}, {1, -1, 0x7FFF}, {-0x8000, 0x1234, -5}, {0x4000, 0x4000, -0x4000}};
  const int32_t translations[][3] = {{0, 0, 0}, {100, -100, 0x10000}, {0x7FFF, -0x8000, 1}, {-0x10000, 3, 0}};
  const uint32_t matrix_base[3] = {RT11RT12, L11L12, LR1LR2};
  const uint32_t translation_base[4] = {TRX, RBK, RFC, 0};
  for (uint32_t mx = 0; mx < 3; ++mx) {
    for (uint32_t vsel = 0; vsel < 4; ++vsel) {
      for (uint32_t cv : {0u, 1u, 3u}) {
        for (bool lm : {false, true}) {
          for (const auto& v : vectors) {
            for (const auto& t : translations) {
              SetUp();
              identity(matrix_base[mx]);
              if (vsel == 3) ir(v[0], v[1], v[2]);
              else vertex((int)vsel, v[0], v[1], v[2]);
              if (cv != 3) vector3(translation_base[cv], t[0], t[1], t[2]);
              run(cmd(kMVMVA, true, lm, mx, vsel, cv));
              uint32_t flags = 0;
              for (int k = 0; k < 3; ++k) {
                const int64_t sum = (int64_t)v[k] + (cv == 3 ? 0 : t[k]);
                EXPECT_EQ(rds(MAC1 + k), sum) << "mx " << mx << " v " << vsel << " cv " << cv << " row " << k;
                EXPECT_EQ(rds(IR1 + k), clamp_ir(sum, lm));
                if (clamp_ir(sum, lm) != sum) flags |= 1u << (24 - k);
              }
              // IR3 (bit 22) alone does not raise the summary bit.
              EXPECT_EQ(rc(FLAG), flags | (flags & 0x01800000u ? 0x80000000u : 0u));
            }
          }
        }
      }
    }
  }
}

TEST_F(GteLighting, IrSaturationBoundaries) {
  const struct {
    int32_t mac;
    bool lm;
    int32_t ir;
    uint32_t flag;
  } cases[] = {
      {0x7FFF, false, 0x7FFF, 0},           {0x8000, false, 0x7FFF, 0x81000000},
      {-0x8000, false, -0x8000, 0},         {-0x8001, false, -0x8000, 0x81000000},
      {0, true, 0, 0},                      {-1, true, 0, 0x81000000},
      {0x7FFFFFFF, false, 0x7FFF, 0x81000000}, {INT32_MIN, true, 0, 0x81000000},
  };
  for (const auto& c : cases) {
    vector3(TRX, c.mac, 0, 0);  // sf: MAC1 = TRX * 0x1000 >> 12
    run(cmd(kMVMVA, true, c.lm));
    EXPECT_EQ(rds(MAC1), c.mac);
    EXPECT_EQ(rds(IR1), c.ir) << "MAC " << c.mac << " lm " << c.lm;
    EXPECT_EQ(rc(FLAG), c.flag) << "MAC " << c.mac << " lm " << c.lm;
  }
}

// Each partial sum is checked against 44 bits and wrapped before the next
// term, so a sum that leaves the range and comes back carries both flags.
TEST_F(GteLighting, MacSaturationBoundariesOfFortyFourBits) {
  const struct {
    int32_t trx;
    int16_t rt11, rt12;
    int16_t vx, vy;
    uint32_t mac_flags;
  } cases[] = {
      {0x7FFFFFFF, 1, 0, 4095, 0, 0},                       // exactly 2^43 - 1
      {0x7FFFFFFF, 1, 0, 4096, 0, 0x40000000},              // 2^43
      {INT32_MIN, 1, 0, 0, 0, 0},                           // exactly -2^43
      {INT32_MIN, 1, 0, -1, 0, 0x08000000},
      {0x7FFFFFFF, 1, -1, 4096, 4096, 0x40000000 | 0x08000000},  // out and back: wrapped in between
  };
  for (const auto& c : cases) {
    const int16_t m[3][3] = {{c.rt11, c.rt12, 0}, {0, 0, 0}, {0, 0, 0}};
    matrix(RT11RT12, m);
    vector3(TRX, c.trx, 0, 0);
    vertex(0, c.vx, c.vy, 0);
    run(cmd(kMVMVA, false));
    EXPECT_EQ(rc(FLAG) & 0x7E000000u, c.mac_flags) << std::hex << c.trx << " " << c.vx << " " << c.vy;
  }
}

TEST_F(GteLighting, ColourPushClampsEachComponent) {
  const struct {
    int32_t ir1, ir2, ir3;
    uint32_t rgb, flag;
  } cases[] = {
      {0x100, 0x200, 0x300, 0x5A302010, 0},
      {-1, 0x800, 0x7FFF, 0x5AFF8000, 0x00280000},         // red below, blue above
      {4096, 4095, 0, 0x5A00FFFF, 0x00200000},             // 4096 / 16 is 256: clamped; 4095 is not
      {0x10, 0x20, -0x8000, 0x5A000201, 0x00080000},
  };
  for (const auto& c : cases) {
    wd(RGBC, 0x5A000000);
    wd(RGB1, 0x111111);
    wd(RGB2, 0x222222);
    wd(IR0, 0x1000);
    ir(c.ir1, c.ir2, c.ir3);
    run(cmd(kGPF));  // MAC = IR0 * IR >> 12 = IR
    EXPECT_EQ(rds(IR1), c.ir1);  // unchanged
    EXPECT_EQ(rd(RGB0), 0x111111u);
    EXPECT_EQ(rd(RGB1), 0x222222u);
    EXPECT_EQ(rd(RGB2), c.rgb) << c.ir1 << " " << c.ir2 << " " << c.ir3;
    EXPECT_EQ(rc(FLAG), c.flag);  // colour clamps do not raise the summary
  }
}

// One lit normal through every lighting command: L and LR are the identity,
// so the light step passes the normal through and the colour matrix adds the
// background colour.
TEST_F(GteLighting, LightingCommandsComposeTheSharedSteps) {
  const struct {
    uint32_t op;
    bool from_vertex;   // the normal in V0 (else already in IR)
    int32_t ir[3];
    uint32_t rgb;
  } cases[] = {
      {kNCS, true, {0x800, 0x400, 0x200}, 0xCC234281},   // background + normal
      {kNCCS, true, {0x800, 0x400, 0x200}, 0xCC041040},  // then times RGBC
      {kNCDS, true, {0x800, 0x400, 0x200}, 0xCC4208A0},  // then half way to the far colour
      {kCC, false, {0x800, 0x400, 0x200}, 0xCC041040},
      {kCDP, false, {0x800, 0x400, 0x200}, 0xCC4208A0},
      {kDPCL, false, {0x810, 0x420, 0x230}, 0xCC4208A0},  // the depth cue alone
  };
  for (const auto& c : cases) {
    SetUp();
    identity(L11L12);
    identity(LR1LR2);
    vector3(RBK, 0x10, 0x20, 0x30);
    vector3(RFC, 0x1000, 0, 0x800);
    wd(RGBC, 0xCC204080);
    wd(IR0, 0x800);
    if (c.from_vertex) vertex(0, (int16_t)c.ir[0], (int16_t)c.ir[1], (int16_t)c.ir[2]);
    else ir(c.ir[0], c.ir[1], c.ir[2]);
    run(cmd(c.op));
    EXPECT_EQ(rd(RGB2), c.rgb) << "op " << c.op;
    EXPECT_EQ(rc(FLAG), 0u) << "op " << c.op;
  }
}

// The three-vertex forms are the one-vertex forms on V0, V1, V2 in turn,
// each seeing the IR and MAC values the previous one left.
TEST_F(GteLighting, TripleCommandsRepeatTheSingleOnes) {
  const struct {
    uint32_t triple, single;
  } pairs[] = {{kNCT, kNCS}, {kNCCT, kNCCS}, {kNCDT, kNCDS}};
  const int16_t normals[3][3] = {{0x800, -0x400, 0x200}, {0x7FFF, 0, -0x8000}, {0x10, 0x1000, 0x900}};
  const int16_t light[3][3] = {{0x1000, 0x200, -0x300}, {0, 0xF00, 0x100}, {-0x800, 0, 0xC00}};
  const int16_t colour[3][3] = {{0x1000, 0, 0x100}, {0x200, 0xE00, 0}, {0, 0x300, 0x1100}};
  for (const auto& p : pairs) {
    auto load = [&] {
      SetUp();
      matrix(L11L12, light);
      matrix(LR1LR2, colour);
      vector3(RBK, 0x10, -0x20, 0x300);
      vector3(RFC, 0x1000, 0x7FFF, -0x800);
      wd(RGBC, 0x7F80FF40);
      wd(IR0, 0xC00);
    };
    load();
    for (int i = 0; i < 3; ++i) vertex(i, normals[i][0], normals[i][1], normals[i][2]);
    run(cmd(p.triple, true, true));
    const PsxCpuContext triple = ctx;
    load();
    uint32_t flags = 0;
    for (const auto& n : normals) {
      vertex(0, n[0], n[1], n[2]);
      run(cmd(p.single, true, true));
      flags |= rc(FLAG);
    }
    for (uint32_t r : {RGB0, RGB1, RGB2, IR1, IR2, IR3, MAC1, MAC2, MAC3})
      EXPECT_EQ(triple.gte_data[r], ctx.gte_data[r]) << "op " << p.triple << " register " << r;
    EXPECT_EQ(triple.gte_ctrl[FLAG], flags) << "op " << p.triple;
  }
}

TEST_F(GteLighting, DepthCueTowardsTheFarColour) {
  const struct {
    uint32_t op;
    int32_t ir0;
    uint32_t rgb2;
  } cases[] = {
      {kDPCS, 0, 0xAB123456},        // IR0 = 0 keeps RGBC
      {kDPCS, 0x1000, 0xAB800000},   // IR0 = 1.0 gives the far colour
      {kINTPL, 0, 0xAB302010},       // IR0 = 0 keeps IR / 16
      {kINTPL, 0x1000, 0xAB800000},
  };
  for (const auto& c : cases) {
    vector3(RFC, 0, 0, 0x800);
    wd(RGBC, 0xAB123456);
    ir(0x100, 0x200, 0x300);
    wd(IR0, (uint32_t)c.ir0);
    run(cmd(c.op));
    EXPECT_EQ(rd(RGB2), c.rgb2) << "op " << c.op << " IR0 " << c.ir0;
  }
  // Black far colour at IR0 = 1.0: black with RGBC's code byte.
  vector3(RFC, 0, 0, 0);
  wd(IR0, 0x1000);
  run(cmd(kDPCS));
  EXPECT_EQ(rd(RGB2), 0xAB000000u);
}

TEST_F(GteLighting, DpctWorksThroughTheFifoInOrder) {
  wd(RGBC, 0xEE000000);
  wd(RGB0, 0x01102030);
  wd(RGB1, 0x02405060);
  wd(RGB2, 0x03708090);
  wd(IR0, 0);  // each result equals its input colour
  run(cmd(kDPCT));
  EXPECT_EQ(rd(RGB0), 0xEE102030u);
  EXPECT_EQ(rd(RGB1), 0xEE405060u);
  EXPECT_EQ(rd(RGB2), 0xEE708090u);
}

// The first depth-cue stage clamps to 16 bits whatever lm says; lm only
// floors the final IR.
TEST_F(GteLighting, DepthCueFirstStageIgnoresLm) {
  for (bool lm : {false, true}) {
    SetUp();
    wd(RGBC, 0x000000FF);
    ir(0x7FFF, 0, 0);
    wd(IR0, 0x1000);
    run(cmd(kDPCL, false, lm));  // P = 255 * 0x7FFF * 16, far colour 0: T clamps to -0x8000
    EXPECT_EQ(rds(MAC1), 0x7F7F010 - 0x8000 * 0x1000);
    EXPECT_EQ(rds(IR1), lm ? 0 : -0x8000);
    EXPECT_EQ(rc(FLAG), 0x81200000u);  // IR1 and the red clamp
  }
}


// With sf = 0 the first stage's difference FC * 0x1000 - P keeps only the 32
// bits MAC holds before it saturates: past 2^31 it changes sign, past 2^32
// it starts again from its low word. With P = 0 (a black colour, zero IR)
// and IR0 = 1 every command of the family leaves that saturated difference
// in MAC and IR.
TEST_F(GteLighting, DepthCueSaturatesTheDifferenceFromThirtyTwoBits) {
  const struct {
    int32_t fc[3];
    int32_t mac[3];
    uint32_t rgb, flag;
  } sets[] = {
      // 2^31 wraps to -2^31; 2^32 + 0x1000 keeps 0x1000; 0x7FFFF000 saturates.
      {{0x80000, 0x100001, 0x7FFFF}, {-0x8000, 0x1000, 0x7FFF}, 0xABFFFF00, 0x81780000},
      // -2^31 - 0x1000 wraps to 0x7FFFF000; -2^32 - 0x1000 keeps -0x1000; -2^32 keeps 0.
      {{-0x80001, -0x100001, -0x100000}, {0x7FFF, -0x1000, 0}, 0xAB0000FF, 0x81300000},
  };
  for (uint32_t op : {kDPCS, kDPCT, kINTPL, kNCDS, kNCDT, kCDP, kDPCL}) {
    for (const auto& c : sets) {
      SetUp();
      vector3(RFC, c.fc[0], c.fc[1], c.fc[2]);
      wd(RGBC, 0xAB000000);
      wd(IR0, 1);
      run(cmd(op, false));
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rds(MAC1 + k), c.mac[k]) << "op " << op << " row " << k << " FC " << c.fc[k];
        EXPECT_EQ(rds(IR1 + k), c.mac[k]) << "op " << op << " row " << k << " FC " << c.fc[k];
      }
      EXPECT_EQ(rd(RGB2), c.rgb) << "op " << op;
      EXPECT_EQ(rc(FLAG), c.flag) << "op " << op << " FC " << c.fc[0];
    }
  }
  // The 44-bit flag still comes from the whole difference: FC * 0x1000 - P
  // = 2^43 + 0x7F7F000 overflows, and its low word 0x7F7F000 saturates to
  // +0x7FFF. MAC1 = P + 0x7FFF * IR0 = -0x7F80000 + 0x7FFF000.
  SetUp();
  vector3(RFC, 0x7FFFFFFF, 0, 0);
  wd(RGBC, 0x000000FF);
  ir(-0x8000, 0, 0);  // P1 = 255 * -0x8000 * 16 = -0x7F80000
  wd(IR0, 0x1000);
  run(cmd(kDPCL, false));
  EXPECT_EQ(rds(MAC1), 0x7F000);
  EXPECT_EQ(rds(IR1), 0x7FFF);
  EXPECT_EQ(rd(RGB2), 0x000000FFu);
  EXPECT_EQ(rc(FLAG), 0xC1200000u);  // MAC1 overflow, IR1 and the red clamp
}
TEST_F(GteLighting, MvmvaFarColourOnlyRaisesFlags) {
  const int16_t m[3][3] = {{0x1000, 0x1000, 0x1000}, {0, 0x1000, 0}, {0, 0, 0x1000}};
  const struct {
    int32_t rfc;
    uint32_t flag;
  } cases[] = {{0x8000, 0x81000000}, {0x7000, 0}};
  for (const auto& c : cases) {
    matrix(RT11RT12, m);
    vector3(RFC, c.rfc, 0x7FFF, 0);
    vertex(0, 0x100, 0x200, 0x300);
    run(cmd(kMVMVA, true, false, 0, 0, 2));
    EXPECT_EQ(rds(MAC1), 0x500);  // only columns 2 and 3
    EXPECT_EQ(rds(MAC2), 0x200);
    EXPECT_EQ(rds(MAC3), 0x300);
    EXPECT_EQ(rc(FLAG), c.flag) << "RFC " << c.rfc;
  }
}

TEST_F(GteLighting, MvmvaFixedMatrixSelector) {
  const int16_t rt[3][3] = {{0, 0, 0x200}, {0, 0x300, 0}, {0, 0, 0}};
  matrix(RT11RT12, rt);
  wd(RGBC, 0x10);  // R = 0x10: the first row is (-0x100, 0x100, IR0)
  wd(IR0, 0x800);
  vertex(0, 0x1000, 0x2000, 0x100);
  run(cmd(kMVMVA, true, false, 3, 0, 3));
  EXPECT_EQ(rds(MAC1), 0x180);
  EXPECT_EQ(rds(MAC2), 0x620);
  EXPECT_EQ(rds(MAC3), 0x930);
}

TEST_F(GteLighting, VectorCommands) {
  const int16_t diag[3][3] = {{0x1000, 0, 0}, {0, 0x2000, 0}, {0, 0, 0x3000}};
  const struct {
    uint32_t command;
    int32_t ir0, ir[3], mac[3];
    int32_t mac_out[3], ir_out[3];
    uint32_t flag;
  } cases[] = {
      // Outer product of the rotation diagonal and IR.
      {cmd(kOP), 0, {0x100, 0x200, 0x400}, {0, 0, 0}, {0x200, -0x100, 0}, {0x200, -0x100, 0}, 0},
      {cmd(kOP, true, true), 0, {0x100, 0x200, 0x400}, {0, 0, 0}, {0x200, -0x100, 0}, {0x200, 0, 0}, 0x80800000},
      // Squares; without sf 0x100 squared overflows IR.
      {cmd(kSQR, false), 0, {0x100, -0x100, 3}, {0, 0, 0}, {0x10000, 0x10000, 9}, {0x7FFF, 0x7FFF, 9}, 0x81800000},
      {cmd(kSQR), 0, {0x100, -0x100, 0x2000}, {0, 0, 0}, {0x10, 0x10, 0x4000}, {0x10, 0x10, 0x4000}, 0},
      // IR0 * IR, and the same added to MAC.
      {cmd(kGPF), 0x800, {0x200, -0x400, 0x7FFF}, {0, 0, 0}, {0x100, -0x200, 0x3FFF}, {0x100, -0x200, 0x3FFF}, 0x00180000},
      {cmd(kGPL), 0x800, {0x200, -0x400, 0x7FFF}, {0x100, 0x100, 0x7FFF0000},
       {0x200, -0x100, 0x7FFF3FFF}, {0x200, -0x100, 0x7FFF}, 0x00580000},
  };
  for (const auto& c : cases) {
    SetUp();
    matrix(RT11RT12, diag);
    wd(IR0, (uint32_t)c.ir0);
    ir(c.ir[0], c.ir[1], c.ir[2]);
    for (int k = 0; k < 3; ++k) wd(MAC1 + k, (uint32_t)c.mac[k]);
    run(c.command);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(rds(MAC1 + k), c.mac_out[k]) << std::hex << c.command << " row " << k;
      EXPECT_EQ(rds(IR1 + k), c.ir_out[k]) << std::hex << c.command << " row " << k;
    }
    EXPECT_EQ(rc(FLAG), c.flag) << std::hex << c.command;
  }
}

}  // namespace
}  // namespace gte_test
