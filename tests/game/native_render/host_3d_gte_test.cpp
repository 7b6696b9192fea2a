// Host 3D operations against the runtime's own GTE: seeded random inputs
// through gte_execute on a CPU record (display aspect 4:3, so the GTE's
// widescreen scaling is 1:1) and through the host operations, every
// register the command leaves compared. Projection inputs stay inside the
// GTE's 44-bit accumulator, where the host projection raises no overflow
// flags; the matrix operations also get inputs that overflow it.
#include <algorithm>
#include <random>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte_fixture.h"

using namespace gte_test;

namespace {

constexpr int kRounds = 10000;
// |T| x 4096 plus three 16-bit products stays below 2^43.
constexpr int32_t kProjectionTranslationLimit = INT32_MAX - (1 << 20);

int16_t saturate16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

class Inputs {
 public:
  explicit Inputs(uint64_t seed) : g_(seed) {}

  int32_t in(int64_t lo, int64_t hi) { return int32_t(std::uniform_int_distribution<int64_t>(lo, hi)(g_)); }
  uint32_t word() { return uint32_t(g_()); }
  int16_t any16() { return int16_t(word()); }
  // Mostly rotation-like values, sometimes anything.
  int16_t matrix_element() { return in(0, 3) ? int16_t(in(-4096, 4096)) : any16(); }

  // Translations that keep a projection inside 44 bits, in tiers so that
  // ordinary scenes, saturation and divide overflow all occur.
  int32_t translation(bool depth) {
    switch (in(0, 3)) {
      case 0: return depth ? in(-200, 3000) : in(-300, 300);
      case 1: return depth ? in(0, 70000) : in(-40000, 40000);
      case 2: return in(-kProjectionTranslationLimit, kProjectionTranslationLimit);
      default: return in(-2000000, 2000000);
    }
  }

  Host3dState projection_state() {
    Host3dState s{};
    for (auto& row : s.rotation)
      for (int16_t& e : row) e = matrix_element();
    s.translation[0] = translation(false);
    s.translation[1] = translation(false);
    s.translation[2] = translation(true);
    s.screen_offset_x = in(0, 2) ? in(0, 640) << 16 : int32_t(word());
    s.screen_offset_y = in(0, 2) ? in(0, 480) << 16 : int32_t(word());
    s.projection_distance = uint16_t(in(0, 2) ? in(0, 1200) : in(0, 0xFFFF));
    s.depth_cue_slope = any16();
    s.depth_cue_base = int32_t(word());
    s.average_z_scale = word();  // the host must use only its low half
    return s;
  }

  Host3dVertex vertex() {
    if (in(0, 1)) return Host3dVertex{any16(), any16(), any16(), 0};
    return Host3dVertex{int16_t(in(-1000, 1000)), int16_t(in(-1000, 1000)), int16_t(in(-1000, 1000)), 0};
  }

 private:
  std::mt19937_64 g_;
};

class Host3dAgainstGte : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    gte_set_display_aspect(4, 3);
    od_host_3d_configure_native_view(0, 0);
  }

  void load(const Host3dState& s) {
    matrix(RT11RT12, s.rotation);
    vector3(TRX, s.translation[0], s.translation[1], s.translation[2]);
    wc(OFX, uint32_t(s.screen_offset_x));
    wc(OFY, uint32_t(s.screen_offset_y));
    wc(H, s.projection_distance);
    wc(DQA, uint32_t(int32_t(s.depth_cue_slope)));
    wc(DQB, uint32_t(s.depth_cue_base));
    wc(ZSF4, uint32_t(int32_t(int16_t(s.average_z_scale))));
  }
  void load_vertex(int i, const Host3dVertex& v) { vertex(i, v.x, v.y, v.z); }

  // The GTE's screen FIFO entry reg against a projected position.
  void expect_screen(uint32_t reg, const ProjectedPosition& p, int round) {
    EXPECT_EQ(int16_t(rd(reg)), p.screen_x) << "round " << round << " SXY reg " << reg;
    EXPECT_EQ(int16_t(rd(reg) >> 16), p.screen_y) << "round " << round << " SXY reg " << reg;
  }
  // MAC1-3 and IR1-3 after a projection of p.
  void expect_view(const ProjectedPosition& p, int round) {
    EXPECT_EQ(rds(MAC1), p.view_x) << "round " << round;
    EXPECT_EQ(rds(MAC2), p.view_y) << "round " << round;
    EXPECT_EQ(rds(MAC3), p.view_z) << "round " << round;
    EXPECT_EQ(rds(IR1), saturate16(p.view_x)) << "round " << round;
    EXPECT_EQ(rds(IR2), saturate16(p.view_y)) << "round " << round;
    EXPECT_EQ(rds(IR3), saturate16(p.view_z)) << "round " << round;
  }

  uint32_t flags_seen_ = 0;
};

TEST_F(Host3dAgainstGte, RtpsRtptAndAverageZ) {
  Inputs in(0x48D3C0FFEEull);
  for (int round = 0; round < kRounds; ++round) {
    Host3dQuadInput q{};
    q.state = in.projection_state();
    for (Host3dVertex& v : q.vertices) v = in.vertex();
    load(q.state);

    // RTPS of one vertex.
    ProjectedPosition one;
    uint32_t one_flags = 0;
    ASSERT_EQ(od_host_3d_rtps(&q.state, &q.vertices[0], &one, &one_flags), 1);
    load_vertex(0, q.vertices[0]);
    run(cmd(kRTPS));
    expect_screen(SXY2, one, round);
    EXPECT_EQ(rd(SZ3), one.screen_z) << "round " << round;
    expect_view(one, round);
    EXPECT_EQ(rc(FLAG), one_flags) << "round " << round;
    flags_seen_ |= one_flags;

    // RTPT then RTPS against the four-vertex projection, then AVSZ4.
    Host3dQuadResult quad, average;
    ASSERT_EQ(od_host_3d_rot_trans_pers4(&q, &quad), 1);
    ASSERT_EQ(od_host_3d_rot_average4(&q, &average), 1);
    for (int i = 0; i < 3; ++i) load_vertex(i, q.vertices[i]);
    run(cmd(kRTPT));
    EXPECT_EQ(rc(FLAG), quad.flags_first_three) << "round " << round;
    for (int i = 0; i < 3; ++i) expect_screen(SXY0 + i, quad.positions[i], round);
    load_vertex(0, q.vertices[3]);
    run(cmd(kRTPS));
    EXPECT_EQ(rc(FLAG), quad.flags_fourth) << "round " << round;
    EXPECT_EQ(quad.flags, quad.flags_first_three | quad.flags_fourth);
    EXPECT_EQ(rd(IR0), quad.depth_cue) << "round " << round;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rd(SZ0 + i), quad.positions[i].screen_z) << "round " << round;
    for (int i = 0; i < 3; ++i) expect_screen(SXY0 + i, quad.positions[i + 1], round);
    expect_view(quad.positions[3], round);
    EXPECT_EQ(quad.order_z, rd(SZ3) >> 2) << "round " << round;
    run(cmd(kAVSZ4));
    EXPECT_EQ(rd(OTZ), average.order_z) << "round " << round;
    EXPECT_EQ(rc(FLAG), average.average_flags) << "round " << round;
    flags_seen_ |= quad.flags | average.average_flags;
    if (HasFailure()) break;
  }
  // The inputs reached saturation, divide overflow and the depth cue's limits.
  for (int b : {12, 13, 14, 15, 16, 17, 18, 22, 23, 24, 31})
    EXPECT_TRUE(flags_seen_ & (1u << b)) << "no case raised FLAG bit " << b;
}

TEST_F(Host3dAgainstGte, MatrixVectorAndOuterProducts) {
  Inputs in(0x4949A0ull);
  for (int round = 0; round < kRounds; ++round) {
    Host3dState s = in.projection_state();
    // Any translation, so that the accumulator overflows as well.
    for (int32_t& t : s.translation) t = in.in(0, 3) ? int32_t(in.word()) : in.in(0, 1) ? INT32_MAX - in.in(0, 9) : INT32_MIN + in.in(0, 9);
    load(s);

    // MVMVA rotation x V0 + translation against od_host_3d_rt.
    const Host3dVector v{int32_t(in.word()), int32_t(in.word()), int32_t(in.word())};
    load_vertex(0, Host3dVertex{int16_t(v.x), int16_t(v.y), int16_t(v.z), 0});
    Host3dVector mac;
    uint32_t flags;
    ASSERT_EQ(od_host_3d_rt(&s, &v, &mac, &flags), 1);
    run(cmd(kMVMVA, true, false, 0, 0, 0));
    EXPECT_EQ(rds(MAC1), mac.x) << "round " << round;
    EXPECT_EQ(rds(MAC2), mac.y) << "round " << round;
    EXPECT_EQ(rds(MAC3), mac.z) << "round " << round;
    EXPECT_EQ(rds(IR1), saturate16(mac.x)) << "round " << round;
    EXPECT_EQ(rds(IR3), saturate16(mac.z)) << "round " << round;
    EXPECT_EQ(rc(FLAG), flags) << "round " << round;
    flags_seen_ |= flags;

    // MVMVA rotation x IR, no translation, against od_host_3d_rtir.
    const Host3dVertex ir_in{in.any16(), in.any16(), in.any16(), 0};
    ir(ir_in.x, ir_in.y, ir_in.z);
    Host3dVertex ir_out;
    ASSERT_EQ(od_host_3d_rtir(&s, &ir_in, &ir_out, &flags), 1);
    run(cmd(kMVMVA, true, false, 0, 3, 3));
    EXPECT_EQ(rds(IR1), ir_out.x) << "round " << round;
    EXPECT_EQ(rds(IR2), ir_out.y) << "round " << round;
    EXPECT_EQ(rds(IR3), ir_out.z) << "round " << round;
    EXPECT_EQ(ir_out.pad, 0);
    EXPECT_EQ(rc(FLAG), flags) << "round " << round;

    // OP: the rotation's diagonal x IR, with sf 0 and 1.
    for (bool sf : {false, true}) {
      const Host3dVector d{int32_t(uint32_t(in.word()) << 16 | uint16_t(s.rotation[0][0])),
                           s.rotation[1][1], s.rotation[2][2]};
      const Host3dVector b{in.any16(), int32_t(in.word()), in.any16()};
      ir(int16_t(b.x), int16_t(b.y), int16_t(b.z));
      Host3dVector out;
      ASSERT_EQ((sf ? od_host_3d_op12 : od_host_3d_op0)(&d, &b, &out, &flags), 1);
      run(cmd(kOP, sf));
      EXPECT_EQ(rds(MAC1), out.x) << "round " << round << " sf " << sf;
      EXPECT_EQ(rds(MAC2), out.y) << "round " << round << " sf " << sf;
      EXPECT_EQ(rds(MAC3), out.z) << "round " << round << " sf " << sf;
      EXPECT_EQ(rds(IR2), saturate16(out.y)) << "round " << round << " sf " << sf;
      EXPECT_EQ(rc(FLAG), flags) << "round " << round << " sf " << sf;
    }

    // NCLIP of three screen points without native positions.
    ProjectedPosition p[3]{};
    for (int i = 0; i < 3; ++i) {
      p[i].screen_x = in.in(0, 1) ? int16_t(in.in(-1024, 1023)) : in.any16();
      p[i].screen_y = in.in(0, 1) ? int16_t(in.in(-1024, 1023)) : in.any16();
      wd(SXY0 + i, pair(p[i].screen_x, p[i].screen_y));
    }
    run(cmd(kNCLIP));
    EXPECT_EQ(rds(MAC0), od_host_3d_nclip(p)) << "round " << round;
    if (HasFailure()) break;
  }
  for (int b : {22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
    EXPECT_TRUE(flags_seen_ & (1u << b)) << "no case raised FLAG bit " << b;
}

}  // namespace
