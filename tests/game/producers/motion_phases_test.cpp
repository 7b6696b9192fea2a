// Real motion records end to end: a producer publishes two guest frames of a
// rigid model (a root and a child part) and of a wrapped chain, registers
// commands for their packets and draws the packets through native work;
// the native GPU services' recipes of the two commits then give the
// in-between pictures. Phases 0 and 1 must land where the guest's own
// projection put each part, the middle one where the interpolated pose
// does, through the plain draws, through batches and through the services'
// continuity over the two commits alike. The strip of
// the three phases is written at scale 4 as producer_golden_motion_phases.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"
#include "motion_native_work.h"
#include "motion_record_fixture.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_motion.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/motion/native_phase_render.h"
#include "runtime/core/util/png_rgb.h"

namespace {

using namespace motion_test;

constexpr uint32_t kW = 320, kH = 240;
constexpr uint32_t kGroup = 0x800B0000;
constexpr uint64_t kRigid = 0xB7, kChain = 0xC4;
constexpr double kPeriod = 400;

// The model's parts, each one quad of its own colour.
struct Piece {
  uint32_t entry;
  int16_t centre_y;  // model units: the rigid parts above the chain
  uint8_t r, g, b;
  uint32_t packet;
};
const Piece kPieces[] = {
    {0, -100, 0xF0, 0x30, 0x30, 0x80012340},  // the rigid root
    {1, -100, 0x30, 0xF0, 0x30, 0x80012380},  // its child
    {1, 150, 0x30, 0x60, 0xF0, 0x800123C0},   // the chain's last link
};
constexpr uint32_t kPieceCount = 3;

struct Quad {
  int16_t v[4][3];
};
Quad quad_of(const Piece& p) {
  const int16_t y0 = int16_t(p.centre_y - 40), y1 = int16_t(p.centre_y + 40);
  return Quad{{{-40, y0, 0}, {40, y0, 0}, {-40, y1, 0}, {40, y1, 0}}};
}

// Frame s (0 the first, 1 the second, 0.5 the pose half way): the rigid
// model turns and slides; the chain's root steps 50 units across its
// period's boundary, from 370 to 420, which its record holds as 20 while
// the guest draws it at 420 as the periodic world puts it.
MotionRecord rigid_at(double s) {
  return rigid_record(kRigid, {{10 + 30 * s, {-150 + 60 * s, 0, 1000}, -1}, {20 * s, {250, 0, 0}, 0}});
}
MotionRecord chain_root_at(double root, double degrees) {
  MotionRecord r = chain_record(kChain, root, kPeriod, degrees);
  if (root >= kPeriod) r.entries[0].local_pose.translation[0] -= kPeriod;
  return r;
}
MotionRecord chain_at(double s) { return chain_root_at(370 + 50 * s, 10 + 20 * s); }
const MotionRecord& record_of(const Piece& p, const MotionRecord& rigid, const MotionRecord& chain) {
  return &p == &kPieces[2] ? chain : rigid;
}

GpuSemanticDraw coloured(GpuSemanticDraw d, const Piece& p) {
  for (uint32_t t = 0; t < d.triangle_count; ++t)
    for (GpuSemanticVertex& v : d.triangles[t].v) v.r = p.r, v.g = p.g, v.b = p.b;
  return d;
}

// The guest's draw of a piece: its quad under the part's guest matrix.
GpuSemanticDraw guest_piece(const Piece& p, const MotionRecord& record) {
  const Quad q = quad_of(p);
  return coloured(guest_draw(entry_matrix(record, p.entry), q.v, 4, kGroup, p.entry), p);
}

// A target of the display's size over one recipe, as the compile keeps it.
struct Target {
  std::unique_ptr<NativeHistory> history{new NativeHistory()};
  NativeRecipe* recipe;
  Target() {
    std::memset(history.get(), 0, sizeof(NativeHistory));
    recipe = static_cast<NativeRecipe*>(std::calloc(1, sizeof(NativeRecipe)));
    recipe->references = 1;
    recipe->width = kW, recipe->height = kH;
    recipe->kind = 0xFF000000u;
    history->target_count = 1;
    NativeTarget& t = history->targets[0];
    t.w = kW, t.h = kH;
    t.recipe = recipe;
  }
  ~Target() { native_recipe_free(history->targets[0].recipe); }
  NativeRecipe* current() const { return history->targets[0].recipe; }
};

// The recipe drawn without motion: where its draws' vertices are.
std::vector<uint32_t> still(const NativeRecipe* r) {
  uint32_t* p = nullptr;
  NativePhaseStatus st{};
  if (!native_phase_render(r, nullptr, nullptr, 0, false, &st, 0, r->height, &p, 0, r->height, nullptr)) return {};
  std::vector<uint32_t> out(p, p + size_t(r->width) * r->height);
  std::free(p);
  return out;
}

// The pixels of a piece's colour: count and centre.
struct Blob {
  uint32_t pixels = 0;
  double x = 0, y = 0;
};
Blob blob(const std::vector<uint32_t>& picture, uint32_t colour) {
  Blob b;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      if ((picture[y * kW + x] & 0xFFFFFFu) == colour) ++b.pixels, b.x += x + 0.5, b.y += y + 0.5;
  if (b.pixels) b.x /= b.pixels, b.y /= b.pixels;
  return b;
}

// A piece's colour as the pictures hold it (RGBA8, red in the low byte).
uint32_t colour(const Piece& p) { return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16; }

uint32_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return UINT32_MAX;
  uint32_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The centre of a piece's quad as the guest would project it from a pose.
void guest_centre(const Piece& p, const MotionRecord& record, double* x, double* y) {
  const GpuSemanticDraw d = guest_piece(p, record);
  const GpuSemanticVertex* v[4] = {&d.triangles[0].v[0], &d.triangles[0].v[1], &d.triangles[0].v[2],
                                   &d.triangles[1].v[2]};
  *x = *y = 0;
  for (const GpuSemanticVertex* c : v) *x += c->x / 65536.0 / 4, *y += c->y / 65536.0 / 4;
}

// The phases side by side over the part of the display the pieces cross,
// each pixel a 4 x 4 block.
bool write_strip(const std::string& name, const std::vector<std::vector<uint32_t>>& phases) {
  constexpr uint32_t kScale = 4, kLeft = 96, kTop = 64, kCropW = 208, kCropH = 128;
  const uint32_t w = kCropW * kScale * uint32_t(phases.size()), h = kCropH * kScale;
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t k = 0; k < phases.size(); ++k)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < kCropW * kScale; ++x) {
        const uint32_t p = phases[k][(kTop + y / kScale) * kW + kLeft + x / kScale];
        uint8_t* out = &rgb[(size_t(y) * w + k * kCropW * kScale + x) * 3];
        out[0] = uint8_t(p), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p >> 16);
      }
  FILE* f = std::fopen(name.c_str(), "wb");
  const bool ok = f && psx_png_write_rgb(f, rgb.data(), w, h) == 1;
  if (f) std::fclose(f);
  return ok;
}

class MotionPhases : public NativeWorkMotion {
 protected:
  // Publishes frame s, registers a command per piece, draws the pieces
  // through native work and puts the commit's native draws into the
  // target's recipe. Returns the commit's motion references.
  uint32_t produce(double s, uint64_t serial, Target* target, NativeSourceCopy* copy) {
    const MotionRecord rigid = rigid_at(s), chain = chain_at(s);
    const od_render_motion_handle rigid_handle = publish(rigid, serial), chain_handle = publish(chain, serial);
    EXPECT_NE(rigid_handle.ref.identity_id, 0u);
    EXPECT_NE(chain_handle.ref.identity_id, 0u);
    std::vector<GpuSemanticDraw> draws;
    std::vector<uint32_t> packets;
    for (const Piece& p : kPieces) {
      const Quad q = quad_of(p);
      const MotionCommand c = command(&p == &kPieces[2] ? chain_handle : rigid_handle, p.entry, q.v, 4);
      EXPECT_EQ(od_render_motion_register_command(p.packet, &c, kGroup, p.entry), 1);
      draws.push_back(guest_piece(p, record_of(p, rigid, chain)));
      packets.push_back(p.packet);
    }
    const uint64_t commit = frame(draws, packets, commit_test::kCycle + serial);
    EXPECT_NE(commit, 0u);
    std::memset(copy, 0, sizeof *copy);
    EXPECT_TRUE(native_source_copy_in(commit, copy));
    EXPECT_EQ(copy->header.native_operation_count, kPieceCount);
    for (uint32_t i = 0; i < copy->header.native_operation_count; ++i) {
      SourceCommitNativeOperation op{};
      EXPECT_EQ(od_render_source_commit_copy_native_operation(commit, i, &op), 0u);
      EXPECT_NE(op.motion.binding.motion.ref.identity_id, 0u) << "draw " << i << " is bound";
      native_recipe_append(target->history.get(), 0, op, copy, nullptr, false, nullptr);
    }
    guest_[serial - 1] = target_guest(rigid, chain);
    return copy->motion_refs;
  }

  // The guest's own picture of a frame: its unbound draws at their integer
  // screen positions.
  std::vector<uint32_t> target_guest(const MotionRecord& rigid, const MotionRecord& chain) {
    Target t;
    NativeRecipe* r = t.recipe;
    r->draw_capacity = kPieceCount;
    r->draws = static_cast<NativeRecipeDraw*>(std::calloc(kPieceCount, sizeof(NativeRecipeDraw)));
    for (const Piece& p : kPieces) {
      NativeRecipeDraw& d = r->draws[r->draw_count++];
      d.semantic = guest_piece(p, record_of(p, rigid, chain));
      d.motion_index = d.temporal_index = NATIVE_NO_INDEX;
    }
    return still(r);
  }

  std::vector<uint32_t> guest_[2];
};

TEST_F(MotionPhases, RealRecordsLandOnTheGuestAtBothEndsAndMoveAlongThePoseBetween) {
  Target before, now;
  auto first = std::make_unique<NativeSourceCopy>(), copy = std::make_unique<NativeSourceCopy>();
  ASSERT_EQ(produce(0, 1, &before, first.get()), 2u) << "the commit takes both records";
  ASSERT_EQ(produce(1, 2, &now, copy.get()), 2u);
  NativeRecipe* r = now.current();
  ASSERT_EQ(r->draw_count, kPieceCount);
  ASSERT_EQ(r->motion_count, 2u);

  std::vector<NativeMotionEntity> entities(r->motion_count);
  ASSERT_TRUE(native_motion_entities_build(before.current(), r, nullptr, copy->header.identity.epoch,
                                           copy->header.identity.scene_generation, entities.data()));
  for (uint32_t e = 0; e < r->motion_count; ++e) ASSERT_TRUE(native_entity_ok(&entities[e])) << e;
  std::vector<NativeProjectedDraw> outputs(r->draw_count);
  for (NativeMotionEntity& e : entities) e.output = outputs.data();

  // Phase t as the services draw it: the entities evaluated and projected,
  // then the recipe drawn at their positions.
  const auto phase = [&](double t) {
    uint32_t evaluations = 0;
    native_motion_evaluate_poses(r, entities.data(), false, &evaluations, t);
    EXPECT_EQ(evaluations, r->motion_count);
    native_motion_project_entities(r, entities.data(), outputs.data(), nullptr);
    uint32_t* p = nullptr;
    NativePhaseStatus st{};
    EXPECT_EQ(native_phase_render(r, entities.data(), nullptr, 0, false, &st, 0, kH, &p, 0, kH, nullptr), 1);
    EXPECT_EQ(st.code, 0);
    std::vector<uint32_t> out;
    if (p) out.assign(p, p + size_t(kW) * kH), std::free(p);
    return out;
  };
  const double ts[3] = {0, 0.5, 1};
  std::vector<std::vector<uint32_t>> plain;
  for (double t : ts) plain.push_back(phase(t));

  EXPECT_EQ(differing(plain[0], guest_[0]), 0u) << "phase 0 is the guest's first frame";
  EXPECT_EQ(differing(plain[2], guest_[1]), 0u) << "phase 1 is the guest's second frame";
  const MotionRecord rigid_mid = rigid_at(0.5), chain_mid = chain_at(0.5);
  for (const Piece& p : kPieces) {
    SCOPED_TRACE(p.packet);
    const Blob b0 = blob(plain[0], colour(p)), half = blob(plain[1], colour(p)), b1 = blob(plain[2], colour(p));
    ASSERT_GT(half.pixels, 100u);
    double x = 0, y = 0;
    guest_centre(p, record_of(p, rigid_mid, chain_mid), &x, &y);
    EXPECT_NEAR(half.x, x, 1.0);
    EXPECT_NEAR(half.y, y, 1.0);
    EXPECT_GT(std::hypot(half.x - b0.x, half.y - b0.y), 2.0) << "the middle phase moved off both ends";
    EXPECT_GT(std::hypot(half.x - b1.x, half.y - b1.y), 2.0);
  }
  // The chain's root went 50 units across its period, not 350 back through
  // the middle (370 to 20 by way of 195).
  double through_the_middle = 0, y = 0;
  guest_centre(kPieces[2], chain_root_at(195, 20), &through_the_middle, &y);
  EXPECT_GT(std::fabs(blob(plain[1], colour(kPieces[2])).x - through_the_middle), 20.0);

  // The services' continuity over the two commits, shown two display
  // periods apart at 60 Hz, makes one phase: the middle one.
  constexpr uint64_t kPeriodCycles = 33868800 / 60;
  first->header.display.frames_per_second = copy->header.display.frames_per_second = 60;
  first->header.identity.guest_cycle = commit_test::kCycle;
  copy->header.identity.guest_cycle = commit_test::kCycle + 2 * kPeriodCycles;
  NativeMotionResult shown{}, next{};
  native_motion_reset();
  native_motion_continuity(first.get(), before.history.get(), nullptr, nullptr, &shown, 0, 0);
  native_duplicate_key_store(*first);
  native_motion_adopt_cached(&shown);
  native_motion_continuity(copy.get(), now.history.get(), nullptr, nullptr, &next, 0, 0);
  EXPECT_EQ(copy->temporal_status, uint32_t(NATIVE_TEMPORAL_READY));
  EXPECT_EQ(next.phases, 1u);
  if (next.phases == 1 && next.phase[0].pixels) {
    const std::vector<uint32_t> middle(next.phase[0].pixels, next.phase[0].pixels + size_t(kW) * kH);
    EXPECT_EQ(differing(middle, plain[1]), 0u) << "the continuity's phase is the middle one";
  }
  native_motion_result_free(&shown);
  native_motion_result_free(&next);
  native_motion_reset();

  // The same recipe with every bound draw batched (the per-primitive path
  // without shared vertices) draws the same phases.
  for (uint32_t i = 0; i < r->draw_count; ++i) ASSERT_EQ(native_recipe_batch_make(&r->draws[i]), 1) << i;
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(differing(phase(ts[k]), plain[k]), 0u) << "batched phase " << ts[k];

  EXPECT_TRUE(write_strip("producer_golden_motion_phases.png", plain));
  native_motion_entities_free(entities.data(), r->motion_count);
}

}  // namespace
