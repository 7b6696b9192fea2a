// RTPS/RTPT projection, the perspective division, NCLIP and the depth
// averages: worked values, flag boundaries and properties of the projection.
#include <cmath>

#include "runtime/devices/gte_fixture.h"

namespace gte_test {
namespace {

// Identity rotation, no translation, screen offset 0, depth cue reading the
// quotient: MAC0 = q * DQA + DQB = q.
class GteProjection : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    identity(RT11RT12);
    wc(DQA, 1);
  }
  // A point at depth sz straight ahead (the translation carries it).
  void point_at(uint32_t h, int32_t sz) {
    wc(H, h);
    vector3(TRX, 0, 0, sz);
    vertex(0, 0, 0, 0);
  }
  int16_t sx(uint32_t reg = SXY2) { return (int16_t)rd(reg); }
  int16_t sy(uint32_t reg = SXY2) { return (int16_t)(rd(reg) >> 16); }
};

TEST_F(GteProjection, PointsOnTheOpticalAxisProjectToTheScreenOffset) {
  wc(OFX, 160u << 16);
  wc(OFY, 120u << 16);
  for (uint32_t h : {1u, 0x100u, 0x3E8u, 0x8000u, 0xFFFFu}) {
    for (int32_t z = 1; z <= 0xFFFF; z += 0x3F1) {
      // The translation, the vertex or both can carry the depth.
      for (int split = 0; split < 2; ++split) {
        wc(H, h);
        vector3(TRX, 0, 0, split ? z / 2 : z);
        vertex(0, 0, 0, (int16_t)(split ? z - z / 2 : 0));
        run(cmd(kRTPS));
        ASSERT_EQ(sx(), 160) << "H " << h << " z " << z;
        ASSERT_EQ(sy(), 120);
        ASSERT_EQ(rd(SZ3), (uint32_t)z);
        ASSERT_EQ(rds(IR1), 0);
        ASSERT_EQ(rds(MAC3), z);
        const uint32_t q = rd(MAC0);
        if (h >= 2u * z) {
          ASSERT_EQ(q, 0x1FFFFu);
          ASSERT_EQ(rc(FLAG) & 0x00020000u, 0x00020000u);
        } else {
          // The reciprocal method stays within a few units of the true quotient.
          ASSERT_NEAR((double)q, h * 65536.0 / z, 3.0) << "H " << h << " z " << z;
          ASSERT_EQ(rc(FLAG) & 0x00020000u, 0u);
        }
      }
    }
  }
}

TEST_F(GteProjection, QuotientOfTheReciprocalMethod) {
  const struct {
    uint32_t h;
    int32_t sz;
    uint32_t q, flag;
  } cases[] = {
      {0x100, 0x100, 0x10000, 0},           // H/SZ3 = 1 gives exactly 1.0
      {0x1000, 0x2000, 0x8000, 0},
      {0x8000, 0x8000, 0x10000, 0x400000},  // H with bit 15 divides as unsigned (IR3 saturates)
      {0x8000, 0x4000, 0x1FFFF, 0x80020000},  // H = 2 * SZ3: overflow
      {0x8000, 0x4001, 0x1FFF8, 0},
      {0xFFFF, 0xFFFF, 0xFFFF, 0x400000},   // one unit short of 1.0
      {0x200, 0x300, 0xAAAB, 0},
      {100, 300, 0x5555, 0},
      {0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    point_at(c.h, c.sz);
    run(cmd(kRTPS));
    EXPECT_EQ(rd(MAC0), c.q) << "H " << c.h << " SZ3 " << c.sz;
    EXPECT_EQ(rc(FLAG), c.flag) << "H " << c.h << " SZ3 " << c.sz;
  }
}

TEST_F(GteProjection, VertexAtOrBehindTheEyeSaturates) {
  const struct {
    int16_t x, y;
    int32_t trz;
    int16_t sx, sy;
    uint32_t flag;
  } cases[] = {
      {0x100, 0, 0, 0x1FF, 0, 0x80020000},                // q = 0x1FFFF, screen in range
      {0x1000, -0x1000, 0, 0x3FF, -0x400, 0x80026000},    // both screen axes saturate
      {0x100, 0x100, -1, 0x1FF, 0x1FF, 0x80060000},       // SZ3 clamped from below too
  };
  for (const auto& c : cases) {
    wc(H, 0x100);
    vector3(TRX, 0, 0, c.trz);
    vertex(0, c.x, c.y, 0);
    run(cmd(kRTPS));
    EXPECT_EQ(rd(SZ3), 0u);
    EXPECT_EQ(rd(MAC0), 0x1FFFFu);
    EXPECT_EQ(sx(), c.sx) << "x " << c.x;
    EXPECT_EQ(sy(), c.sy) << "y " << c.y;
    EXPECT_EQ(rc(FLAG), c.flag) << "x " << c.x << " z " << c.trz;
  }
}

TEST_F(GteProjection, Ir3SaturatesSilentlyAndFlagsTheUnshiftedDepth) {
  const struct {
    bool sf, lm;
    int32_t trz;
    int32_t ir3;
    uint32_t sz3, flag;
  } cases[] = {
      {false, false, 0x10, 0x7FFF, 0x10, 0},            // MAC3 = 0x10000 clamps, depth 0x10 is fine
      {true, false, 0x8000, 0x7FFF, 0x8000, 0x400000},  // depth 0x8000 is out of 16 bits: bit 22
      {true, false, 0x7FFF, 0x7FFF, 0x7FFF, 0},
      {true, true, -5, 0, 0, 0x80060000},  // lm floors IR3 at 0 without a flag; SZ3 clamps
      {true, false, -5, -5, 0, 0x80060000},
  };
  for (const auto& c : cases) {
    wc(H, 0);
    wc(DQA, 0);
    vector3(TRX, 0, 0, c.trz);
    run(cmd(kRTPS, c.sf, c.lm));
    EXPECT_EQ(rds(IR3), c.ir3) << "trz " << c.trz << " sf " << c.sf;
    EXPECT_EQ(rd(SZ3), c.sz3);
    EXPECT_EQ(rc(FLAG), c.flag) << "trz " << c.trz << " sf " << c.sf;
  }
}

TEST_F(GteProjection, ScreenPositionSaturatesAtElevenBits) {
  const struct {
    int32_t ofx;
    int16_t sx;
    uint32_t flag;
  } cases[] = {
      {0x3FF << 16, 0x3FF, 0},
      {(0x3FF << 16) | 0xFFFF, 0x3FF, 0},
      {0x400 << 16, 0x3FF, 0x80004000},
      {-0x400 * 0x10000, -0x400, 0},
      {-0x401 * 0x10000, -0x400, 0x80004000},
      {INT32_MIN, -0x400, 0x80004000},
  };
  for (const auto& c : cases) {
    point_at(0x100, 0x100);
    wc(OFX, (uint32_t)c.ofx);
    run(cmd(kRTPS));
    EXPECT_EQ(sx(), c.sx) << std::hex << c.ofx;
    EXPECT_EQ(rc(FLAG), c.flag) << std::hex << c.ofx;
  }
  // OFX + IR1 * q beyond 32 bits raises the MAC0 overflow as well.
  point_at(0x100, 0x100);
  vertex(0, 0x1000, 0, 0);
  wc(OFX, 0x7FFFFFFF);
  run(cmd(kRTPS));
  EXPECT_EQ(sx(), 0x3FF);
  EXPECT_EQ(rc(FLAG), 0x80014000u);
}

TEST_F(GteProjection, DepthCueOfTheLastVertex) {
  const struct {
    int32_t dqa, dqb;
    uint32_t mac0;
    int32_t ir0;
    uint32_t flag;
  } cases[] = {
      {1, 0, 0x10000, 0x10, 0},
      {0, 0x1000000, 0x1000000, 0x1000, 0},
      {0, 0x1001000, 0x1001000, 0x1000, 0x1000},  // IR0 clamps: bit 12 alone, no summary
      {0, -1, 0xFFFFFFFF, 0, 0x1000},
      {0x7FFF, 0x7FFFFFFF, 0xFFFEFFFF, 0x1000, 0x80011000},
      {-0x8000, INT32_MIN, 0, 0, 0x80009000},
  };
  for (const auto& c : cases) {
    point_at(0x100, 0x100);  // q = 0x10000
    wc(DQA, (uint32_t)c.dqa);
    wc(DQB, (uint32_t)c.dqb);
    run(cmd(kRTPS));
    EXPECT_EQ(rd(MAC0), c.mac0) << "DQA " << c.dqa << " DQB " << c.dqb;
    EXPECT_EQ(rds(IR0), c.ir0);
    EXPECT_EQ(rc(FLAG), c.flag);
  }
}

TEST_F(GteProjection, AccumulatorOverflowsFortyFourBits) {
  const int16_t rot[3][3] = {{0x7FFF, 0, 0}, {0, 0x7FFF, 0}, {0, 0, 0x1000}};
  matrix(RT11RT12, rot);
  vector3(TRX, 0x7FFFFFFF, INT32_MIN, 0x100);
  vertex(0, 0x7FFF, -0x8000, 0);
  wc(H, 0x100);
  run(cmd(kRTPS));
  // Row 1 passes 2^43 - 1, row 2 passes -2^43. The MACs keep the low 32 bits
  // of the shifted sums, which wrap in sign, and the IRs saturate from those.
  EXPECT_EQ(rc(FLAG) & 0x7FC00000u, 0x40000000u | 0x04000000u | 0x01000000u | 0x00800000u);
  EXPECT_EQ(rd(MAC1), 0x8003FFEFu);
  EXPECT_EQ(rd(MAC2), 0x7FFC0008u);
  EXPECT_EQ(rds(IR1), -0x8000);
  EXPECT_EQ(rds(IR2), 0x7FFF);
}

// The final sum wraps at 44 bits too, and the depth, the division and the
// depth cue follow the wrapped sum. TRZ = -2^31 puts row 3 at -2^43, so
// any vertex behind it passes -2^43 and wraps to just under 2^43: a depth
// far beyond 0xFFFF, where SZ3 saturates and H / 0xFFFF is H exactly.
TEST_F(GteProjection, SumsWrapAtFortyFourBitsBeforeTheDepth) {
  vector3(TRX, 0, 0, INT32_MIN);
  wc(H, 0x8000);
  wd(SZ3, 0x1234);
  vertex(0, 0x40, 0, -1);
  vertex(1, 0, 0x40, -0x10);
  vertex(2, 0x100, -0x80, -0x7FFF);
  run(cmd(kRTPT));
  EXPECT_EQ(rd(SZ0), 0x1234u);
  for (uint32_t r : {SZ1, SZ2, SZ3}) EXPECT_EQ(rd(r), 0xFFFFu) << "register " << r;
  EXPECT_EQ(rd(MAC3), 0x7FFF8001u);  // (2^43 - 0x7FFF000) >> 12
  EXPECT_EQ(rds(IR3), 0x7FFF);
  // q = 0x8000 for every vertex: SX, SY = IR1, IR2 * 0x8000 >> 16.
  EXPECT_EQ(sx(SXY0), 0x20);
  EXPECT_EQ(sy(SXY0), 0);
  EXPECT_EQ(sx(SXY1), 0);
  EXPECT_EQ(sy(SXY1), 0x20);
  EXPECT_EQ(sx(SXY2), 0x80);
  EXPECT_EQ(sy(SXY2), -0x40);
  EXPECT_EQ(rd(MAC0), 0x8000u);
  EXPECT_EQ(rds(IR0), 8);
  EXPECT_EQ(rc(FLAG), 0x82440000u);  // MAC3 negative overflow, IR3 (the depth), SZ3

  // The other way: 2^43 + 0x7FFE000 wraps below zero, SZ3 saturates at 0
  // and the division overflows.
  SetUp();
  vector3(TRX, 0, 0, INT32_MAX);
  wc(H, 0x100);
  vertex(0, 0, 0, 0x7FFF);
  run(cmd(kRTPS));
  EXPECT_EQ(rd(SZ3), 0u);
  EXPECT_EQ(rd(MAC3), 0x80007FFEu);  // (-2^43 + 0x7FFE000) >> 12
  EXPECT_EQ(rds(IR3), -0x8000);
  EXPECT_EQ(rd(MAC0), 0x1FFFFu);
  EXPECT_EQ(rc(FLAG), 0x90460000u);  // MAC3 positive overflow, IR3, SZ3, the division
}

// RTPT is three RTPS in a row, with MAC0 and IR0 from the last vertex and
// FLAG collecting all three.
TEST_F(GteProjection, RtptEqualsThreeProjectionsInARow) {
  const int16_t rot[3][3] = {{0xEC8, 0x100, 0x620}, {-0x80, 0xFF0, 0x40}, {-0x620, 0x90, 0xEC8}};
  const int16_t verts[3][3] = {{100, 50, -200}, {-300, 20, 150}, {0x7FF0, -0x7FF0, 0x20}};
  auto load = [&] {
    SetUp();
    matrix(RT11RT12, rot);
    vector3(TRX, 10, -20, 800);
    wc(OFX, 160u << 16);
    wc(OFY, 120u << 16);
    wc(H, 300);
    wc(DQA, (uint32_t)-0x1200);
    wc(DQB, 0x1400000);
    wd(SZ3, 0x1234);
  };
  load();
  for (int i = 0; i < 3; ++i) vertex(i, verts[i][0], verts[i][1], verts[i][2]);
  run(cmd(kRTPT));
  const PsxCpuContext rtpt = ctx;

  load();
  uint32_t flags = 0;
  for (int i = 0; i < 3; ++i) {
    vertex(0, verts[i][0], verts[i][1], verts[i][2]);
    run(cmd(kRTPS));
    flags |= rc(FLAG);
  }
  for (uint32_t r : {SXY0, SXY1, SXY2, SZ0, SZ1, SZ2, SZ3, IR0, IR1, IR2, IR3, MAC0, MAC1, MAC2, MAC3})
    EXPECT_EQ(rtpt.gte_data[r], ctx.gte_data[r]) << "register " << r;
  EXPECT_EQ(rtpt.gte_ctrl[FLAG], flags);
  EXPECT_EQ(rtpt.gte_data[SZ0], 0x1234u);  // the old SZ3 moved down once per vertex
}

TEST_F(GteProjection, RtptFifosAndLastVertexDepthCue) {
  wc(H, 0x100);
  wd(SZ3, 0x1234);
  vertex(0, 0, 0, 0x100);
  vertex(1, 0, 0, 0x200);
  vertex(2, 0, 0, 0x300);
  run(cmd(kRTPT));
  EXPECT_EQ(rd(SZ0), 0x1234u);
  EXPECT_EQ(rd(SZ1), 0x100u);
  EXPECT_EQ(rd(SZ2), 0x200u);
  EXPECT_EQ(rd(SZ3), 0x300u);
  EXPECT_EQ(rd(MAC0), 0x5555u);  // H / 0x300 only
  EXPECT_EQ(rds(IR0), 5);
}

TEST_F(GteTest, NclipIsTwiceTheSignedArea) {
  const struct {
    int16_t p[3][2];
    uint32_t mac0, flag;
  } cases[] = {
      {{{0, 0}, {1, 1}, {2, 2}}, 0, 0},  // collinear
      {{{0, 0}, {10, 0}, {0, 10}}, 100, 0},
      {{{0, 0}, {0, 10}, {10, 0}}, (uint32_t)-100, 0},
      {{{-0x400, -0x400}, {0x3FF, -0x400}, {-0x400, 0x3FF}}, 0x3FF001, 0},
      {{{-0x8000, -0x8000}, {0x7FFF, -0x8000}, {-0x8000, 0x7FFF}}, 0xFFFE0001, 0x80010000},
      {{{-0x8000, -0x8000}, {-0x8000, 0x7FFF}, {0x7FFF, -0x8000}}, 0x0001FFFF, 0x80008000},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 3; ++i) wd(SXY0 + i, pair(c.p[i][0], c.p[i][1]));
    wc(FLAG, 0xFFFFFFFF);  // cleared by the command
    run(cmd(kNCLIP));
    EXPECT_EQ(rd(MAC0), c.mac0);
    EXPECT_EQ(rc(FLAG), c.flag);
    // Without a precise sign, the branch follows the integer result.
    EXPECT_EQ(gte_nclip_precise_bltz(rd(MAC0)), (int)(rd(MAC0) >> 31));
  }
  uint64_t tests = 1, fallbacks = 1, disagreements = 1;
  gte_nclip_precise_stats(&tests, &fallbacks, &disagreements);
  EXPECT_EQ(tests + fallbacks + disagreements, 0u);  // the precise layer is off
  gte_nclip_precise_stats(nullptr, nullptr, nullptr);
}

TEST_F(GteTest, AverageZScalesAndClampsTheDepthFifo) {
  const struct {
    uint32_t op;
    uint16_t sz[4];
    int32_t zsf;
    uint32_t mac0, otz, flag;
  } cases[] = {
      {kAVSZ3, {0, 0x100, 0x200, 0x300}, 0x155, 523776, 127, 0},
      {kAVSZ3, {0xFFFF, 0, 0, 0}, 0x1000, 0, 0, 0},  // SZ0 is not part of AVSZ3
      {kAVSZ4, {0x1000, 0, 0, 0}, 0x1000, 0x1000000, 0x1000, 0},
      {kAVSZ3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF, 0x7FFB8003, 0xFFFF, 0x80050000},
      {kAVSZ3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x2000, 0x5FFFA000, 0xFFFF, 0x80040000},
      {kAVSZ4, {1, 2, 3, 4}, -1, (uint32_t)-10, 0, 0x80040000},
      {kAVSZ4, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, -0x8000, 0x00020000, 0, 0x80048000},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) wd(SZ0 + i, c.sz[i]);
    wc(c.op == kAVSZ3 ? ZSF3 : ZSF4, (uint32_t)c.zsf);
    run(c.op);
    EXPECT_EQ(rd(MAC0), c.mac0) << "op " << c.op << " zsf " << c.zsf;
    EXPECT_EQ(rd(OTZ), c.otz);
    EXPECT_EQ(rc(FLAG), c.flag);
  }
}

}  // namespace
}  // namespace gte_test
