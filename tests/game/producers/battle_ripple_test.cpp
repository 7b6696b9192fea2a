// The battle ripple: captured at the overlay routine's entry through a
// test-supplied overlay authentication whose capability is registered in
// the real repository, staged pre-scene at its return on the real
// submission in native work mode.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "battle_ripple_fixture.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "submission_fixture.h"

namespace {

using namespace battle_ripple_test;

// The image and effect belong to one test, while the ripple's session, the submission and the
// capability repository outlive it, so SetUp and TearDown have to bring those back to a known
// state. NothingIsStagedWithoutTheSessionsConditions also calls the pair by hand between its
// cases.
class BattleRipple : public ::testing::Test {
 public:
  GuestImage image;
  Effect effect;

  void SetUp() override {
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
    od_render_overlay_ft4_reset();
    // The digest has to equal the one register_capability gives the owner capability, or the entry
    // opens no session.
    battle_ripple::set_expected(kDigest, kFirst, kSecond);
    g_authenticates = true;
    register_capability();  // the active one again, or a new one after a repository reset
    put_effect(image, effect);
  }
  void TearDown() override {
    battle_ripple::set_expected(nullptr, 0, 0);
    od_render_overlay_ft4_reset();
    od_render_submission_set_native_work_mode(false);
    od_render_submission_reset();
    od_render_submission_configure(nullptr);
  }
  // The triangles of a direct capture with recording callbacks.
  uint32_t capture(std::vector<RippleTriangle>* out) {
    struct User {
      GuestImage* image;
      std::vector<RippleTriangle>* out;
    } user = {&image, out};
    const RippleCallbacks callbacks = {
        &user,
        [](void*, uint32_t, uint32_t, const OverlayAuthRecord*) { return true; },
        [](void*, uint32_t a, uint32_t n, uint32_t align) { return overlay_ft4_test::f_range(a, n, align, false); },
        [](void*, const PsxCpuContext* ctx, GuestShadowProjection* p) {
          od_render_runtime_capture_shadow_projection(ctx, p);
        },
        [](void*, RenderMaterial*) { return true; },
        [](void* u, const RippleTriangle* t, uint32_t n) {
          static_cast<User*>(u)->out->assign(t, t + n);
          return true;
        }};
    // The handle is the capability's owner scope, and kFirst and kSecond repeat what SetUp gave
    // set_expected.
    const OverlayAuthRecord record = {5, kHandle, kFirst, 9, kSecond};
    image.set("a0", kObject);
    return od_render_battle_fx_capture_ripple(&image.context(), OD_BATTLE_RIPPLE_ENTRY_PC,
                                              OD_BATTLE_RIPPLE_ENTRY_WORD, &record, &callbacks);
  }
};

TEST_F(BattleRipple, TheEntryCapturesFiveHundredSixtyTrianglesAndTheReturnStagesThem) {
  enter(image);
  EXPECT_TRUE(od_render_battle_fx_ripple_pending());
  EXPECT_EQ(battle_ripple::pending_count(), OD_BATTLE_RIPPLE_TRIANGLES);
  leave(image);
  EXPECT_FALSE(od_render_battle_fx_ripple_pending());
  EXPECT_EQ(od_render_submission_command_draw_count(), OD_BATTLE_RIPPLE_TRIANGLES);
  EXPECT_TRUE(battle_ripple::holds_triangles());
  od_render_overlay_ft4_reset();
  EXPECT_FALSE(battle_ripple::holds_triangles()) << "reset frees them";

  std::vector<RippleTriangle> t;
  ASSERT_EQ(capture(&t), OD_BATTLE_RIPPLE_STORED);
  ASSERT_EQ(t.size(), OD_BATTLE_RIPPLE_TRIANGLES);
  // Cell 287: column 7, row 0, the second triangle of its square.
  const RippleTriangle& c = t[287];
  EXPECT_EQ(c.cell_index, 287u);
  // The cell's block starts 184 + 124 * 287 = 35772 bytes into the effect, and its packet 40 bytes
  // before that, at 0x80138C94.
  EXPECT_EQ(c.packet_address, kEffect + 184 + 124 * 287 - 80 + 40);
  EXPECT_EQ(c.primitive.triangle_count, 1);
  EXPECT_EQ(c.primitive.reserved, 0x502u);
  const RenderMaterial& m = c.primitive.material;
  // In the GPU's texture page word the low four bits are the page column, bit 4 picks the lower
  // half of video memory, and bits 7 and 8 hold the colour depth, here 2.
  EXPECT_EQ(m.texture_page, 0x110 | 12);
  EXPECT_EQ(m.page_x, 12);
  EXPECT_EQ(m.color_depth, 2u);
  EXPECT_EQ(m.shading, 1u);
  EXPECT_EQ(m.semi_transparent, 1);
  EXPECT_EQ(m.raw_texture, 0);
  const RenderVertex* v = c.primitive.triangles[0].vertices;
  // Column 7 starts 16 * 7 = 112 texels in: one 64-texel page step and 48 more. Vertex 0 is the
  // square's top right corner, hence the further 16.
  EXPECT_EQ(v[0].u >> 16, 48 + 16) << "u0 = (16 col) and 0x30 within the column's page";
  EXPECT_EQ(v[1].v >> 16, 16);
  // Vertex 0 is at x -32, y -112, so its angle is 128 * 12 + 256 = 1792, the sine there 1567 and t
  // 1567 * 1024 = 1604608. That gives shade 3 + 128 = 131, depth 97 and screen x 160 - 32 * 512 /
  // 1121, about 145.4. This amplitude moves a shade by at most 8, so the expected value needs no
  // clamp.
  for (uint32_t j = 0; j < 3; ++j) {
    const int t_j = wave_t(effect, 287, j);
    EXPECT_EQ(v[j].r, uint8_t((t_j >> 19) + 128)) << j;
    // Camera straight on: x = 160 + x * 512 / (1024 + z).
    const int x = (j == 2 ? -160 + 16 * 7 : -160 + 16 * 8), z = t_j >> 14;
    EXPECT_NEAR(v[j].x / 65536.0, 160 + x * 512.0 / (1024 + z), 1.0) << j;
  }
}

TEST_F(BattleRipple, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(Effect&)> change;
    uint32_t result;
    std::function<void(const std::vector<RippleTriangle>&, const Effect&)> check;
  };
  // With the default wave moving a shade by at most 8, bases of 300 and -300 put each vertex past
  // its limit: 292 at the darkest still clamps to 255, and -292 at the brightest to 0.
  const Case cases[] = {
      {"bright above 255", [](Effect& f) { f.base = 300; }, OD_BATTLE_RIPPLE_STORED,
       [](const std::vector<RippleTriangle>& t, const Effect&) {
         for (const RippleTriangle& c : t) EXPECT_EQ(c.primitive.triangles[0].vertices[0].r, 255);
       }},
      {"dark below 0", [](Effect& f) { f.base = -300; }, OD_BATTLE_RIPPLE_STORED,
       [](const std::vector<RippleTriangle>& t, const Effect&) {
         for (const RippleTriangle& c : t) EXPECT_EQ(c.primitive.triangles[0].vertices[1].g, 0);
       }},
      {"wave flag clear: the cosine column, no phase",
       [](Effect& f) {
         // Cell 0's vertex 1 has angle 192, where the cosine is 3920, so its shade is 15 + 64 =
         // 79. The sine would give 68, and the cosine with the phase added 76, so the check tells
         // the three apart.
         f.wave_flag = 0;
         f.amplitude = 2048;  // a shade step per 256 table units, depths within 512
         f.base = 64;
       },
       OD_BATTLE_RIPPLE_STORED,
       [](const std::vector<RippleTriangle>& t, const Effect& f) {
         // Ends the check on a short capture, since cell 300 is indexed below.
         ASSERT_EQ(t.size(), OD_BATTLE_RIPPLE_TRIANGLES);
         for (uint32_t i : {0u, 5u, 300u}) {
           const int shade = (wave_t(f, i, 1) >> 19) + 64;
           EXPECT_EQ(t[i].primitive.triangles[0].vertices[1].b, uint8_t(shade < 0 ? 0 : shade > 255 ? 255 : shade));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    effect = Effect{};
    c.change(effect);
    put_effect(image, effect);
    std::vector<RippleTriangle> t;
    EXPECT_EQ(capture(&t), c.result);
    if (c.check) c.check(t, effect);
  }
}

// A table entry beyond +-4096 at any camera angle, sine or cosine, rejects
// the whole effect.
TEST_F(BattleRipple, ACameraTableEntryOutOfRangeRejectsTheEffect) {
  for (uint32_t axis = 0; axis < 3; ++axis)
    for (uint32_t column : {0u, 2u}) {
      SCOPED_TRACE(axis * 10 + column);
      effect = Effect{};
      // The wave's angles are multiples of 32 (192 per column, 96 per row, phase 256), so it never
      // reads entries 1000 to 1002. A rejection therefore comes from the camera angle on this
      // axis.
      effect.angles[axis] = uint16_t(1000 + axis);
      // This also rewrites the table, repairing the entry the previous round spoiled.
      put_effect(image, effect);
      std::vector<RippleTriangle> t;
      EXPECT_EQ(capture(&t), OD_BATTLE_RIPPLE_STORED) << "in range";
      image.put16(kSineTable + 4 * (1000 + axis) + column, uint16_t(column ? -4097 : 4097));
      EXPECT_EQ(capture(&t), OD_BATTLE_RIPPLE_REJECTED);
    }
}

TEST_F(BattleRipple, NothingIsStagedWithoutTheSessionsConditions) {
  struct Case {
    const char* what;
    // before runs ahead of the entry and between runs after it; pending is what the entry alone
    // should leave.
    std::function<void(BattleRipple&)> before, between;
    bool pending;
  };
  const Case cases[] = {
      {"another sp at the return", nullptr, [](BattleRipple& t) { t.image.set("sp", kSp - 8); }, true},
      {"another ra at the return", nullptr, [](BattleRipple& t) { t.image.set("ra", kRa + 8); }, true},
      {"the authentication gone at the return", nullptr, [](BattleRipple&) { g_authenticates = false; }, true},
      {"authentication refused", [](BattleRipple&) { g_authenticates = false; }, nullptr, false},
      {"another code digest",
       [](BattleRipple&) {
         // Static, because the entry runs after this lambda has returned.
         static const uint8_t other[32] = {9};
         battle_ripple::set_expected(other, kFirst, kSecond);
       },
       nullptr, false},
      {"native work off", [](BattleRipple&) { od_render_submission_set_native_work_mode(false); }, nullptr, false},
      {"the buffer index 2", [](BattleRipple& t) { t.image.put32(kBufferIndex, 2); }, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh start: SetUp restores the digest, the authentication flag, native
    // mode and the buffer index, and enter sets sp and ra again.
    TearDown();
    SetUp();
    if (c.before) c.before(*this);
    enter(image);
    EXPECT_EQ(od_render_battle_fx_ripple_pending(), c.pending);
    if (c.between) c.between(*this);
    leave(image);
    // A return that fails its checks still ends the session, so the first three cases go from
    // pending to not pending with no draw.
    EXPECT_FALSE(od_render_battle_fx_ripple_pending());
    EXPECT_EQ(od_render_submission_command_draw_count(), 0u);
  }
  enter(image, 1);
  EXPECT_FALSE(od_render_battle_fx_ripple_pending()) << "shadow mode";
  OverlayFt4Services without = kServices;
  without.authenticate_overlay = nullptr;  // as the composed program's table
  enter(image, 2, &without);
  EXPECT_FALSE(od_render_battle_fx_ripple_pending()) << "no authentication service";
  enter(image);
  od_render_overlay_ft4_clear();
  EXPECT_FALSE(od_render_battle_fx_ripple_pending()) << "clear drops the session";
}

}  // namespace
