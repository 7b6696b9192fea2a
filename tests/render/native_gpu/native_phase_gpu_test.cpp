// Two consecutive native-work commits of a sprite with corner identities,
// and of a model of two quads sharing an edge bound to a motion record,
// moving between them, compiled through the compile entry: the three
// phases drawn on the CPU (reference mode, one, two and four row bands)
// and by the worker (phase targets read back into the geometry capture)
// agree in the 5-bit channels, and each is the drawing placed where the
// test puts it (current position plus the offset times the phase weight).
// A 16:9 frame's phases are drawn across its wide target as the frame is,
// the picture moved right by the side margin. The model's strip (earlier
// frame, phases, later frame) is native_motion_golden_model_phase_strip.png
// in the working folder, pinned by its digest.
#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "motion_fixture.h"
#include "presentation_fixture.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/core/util/png_rgb.h"
#include "runtime/gpu/native/gpu_semantic.h"
using namespace commit_test;

namespace {

constexpr uint64_t kPeriod = 33868800 / 60;  // one presentation period at 60 Hz

// The draws of frame 0 (the earlier commit) or frame 1.
using Frames = std::function<std::vector<SourceCommitNativeOperation>(int)>;

// A flat 16 x 16 quad at (x, 40) in the colour of its GP0 word whose
// corners carry identities of group 7: corner (cx, cy) of the quad gets
// number(cx, cy); the draw's interpolation identity has the given index.
SourceCommitNativeOperation quad_op(int32_t x, uint32_t colour_word, uint32_t index,
                                    const std::function<uint32_t(int, int)>& number) {
  GpuNativeEnvironment env{};
  env.draw_right = 319, env.draw_bottom = 239;
  uint32_t packet[5] = {colour_word, uint32_t(40 << 16 | x), uint32_t(40 << 16 | (x + 16)), uint32_t(56 << 16 | x),
                        uint32_t(56 << 16 | (x + 16))};
  GpuSemanticDraw g{};
  EXPECT_EQ(gpu_native_semantic_from_gp0(packet, 5, &env, &g), 1);
  g.interpolation_scene = 0x5101, g.interpolation_id = 7, g.interpolation_index = index, g.interpolation_identity_set = 1;
  for (int t = 0; t < g.triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = g.triangles[t].v[k];
      const int cx = (v.x >> 16) > x ? 1 : 0, cy = (v.y >> 16) > 40 ? 1 : 0;
      v.corner_id = 7, v.corner_number = number(cx, cy), v.corner_identity_set = 1;
    }
  SourceCommitNativeOperation op = semantic_op(g);
  op.wave_tag = 0;
  op.hd_texture[3] = 0;
  return op;
}

// A filled rectangle of the expected picture, colour in 8-bit channels;
// with `any`, any colour but black.
struct Block {
  int x, y, w, h;
  uint8_t r, g, b;
  bool any = false;
};

class PhasesOfTwoCommits : public presentation_test::PresentationTest {
 public:
  void SetUp() override {
    PresentationTest::SetUp();
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
  }
  void TearDown() override {
    native_compile_set_reference_mode(false);
    native_reference_pool_set_cores(0);
    gl_test::stop();
    PresentationTest::TearDown();
  }
  // A presenting native-work commit at 60 frames a second: the display
  // region, a black fill and the given draws.
  uint64_t commit(const SourceCommitIdentity& id, const std::vector<SourceCommitNativeOperation>& draws) {
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = 1;
    d.frames_per_second = 60;
    if (margin_) d.wide_width = uint16_t(width()), d.wide_height = 240, d.side_margin = margin_;
    const SourceCommitSourceKey key = source_key();
    uint64_t c = 0, sealed = 0;
    EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &c), 0u);
    EXPECT_EQ(od_render_source_commit_set_native_work(c, 1), 0u);
    SourceCommitNativeOperation r = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240);
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &r), 0u);
    SourceCommitNativeOperation f = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &f), 0u);
    for (const SourceCommitNativeOperation& op : draws) {
      SourceCommitNativeOperation o = op;
      EXPECT_EQ(od_render_source_commit_append_native_operation(c, &o), 0u);
    }
    EXPECT_EQ(od_render_source_commit_seal(c, &sealed), 0u);
    return sealed;
  }
  // Calls again while the answer is 3 (the worker runs the item).
  int until_done(uint64_t h) {
    int r = 3;
    for (int i = 0; i < 4000 && r == 3; ++i) {
      r = gl_renderer_native_compile_source(h, &result_, &compiled_, 0);
      if (r == 3) SDL_Delay(1);
    }
    return r;
  }
  // Compiles frame 0's draws (VBlank 100), then frame 1's four periods
  // later (VBlank 104, the captured one), on freshly started services; the
  // second commit's three phases as RGBA bytes, width() x 240 each.
  // The worker's run starts with a fresh phase pool: with more than seven
  // cores its phase jobs run on the pool's threads.
  std::vector<std::vector<uint8_t>> phases(bool cpu, int cores, const Frames& frame) {
    if (!cpu) native_phase_pool_forget();
    native_reference_pool_set_cores(cores);
    native_compile_set_reference_mode(cpu);
    std::vector<std::vector<uint8_t>> out;
    EXPECT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
    g_nsv.switches.geometry_frame = cpu ? 0 : 104;  // the start cleared it
    SourceCommitIdentity a = identity(1, kCycle), b = identity(2, kCycle + 4 * kPeriod);
    a.guest_vblank = 100, b.guest_vblank = 104;
    EXPECT_EQ(until_done(commit(a, frame(0))), 1);
    if (cpu) frames_[0] = endpoint_picture();
    release();
    EXPECT_EQ(until_done(commit(b, frame(1))), 1) << native_compile_counters().last.blocker.code;
    if (cpu) frames_[1] = endpoint_picture();
    EXPECT_EQ(native_compile_counters().last_native.temporal_status, 6u);
    EXPECT_EQ(result_.phase_count, 3u);
    if (!cpu) EXPECT_EQ(native_phase_pool_running(), cores > 7);
    const size_t kBytes = size_t(width()) * 240 * 4;
    if (cpu) {
      const int slot = int(uint32_t(result_.endpoint)) - 1;
      EXPECT_GE(slot, 0);
      SDL_LockMutex(g_nsv.mutex);
      for (uint32_t k = 0; slot >= 0 && k < 3; ++k) {
        const uint32_t* px = g_nsv.endpoints[slot].phases[k].staging;
        if (px) out.emplace_back(reinterpret_cast<const uint8_t*>(px), reinterpret_cast<const uint8_t*>(px) + kBytes);
      }
      SDL_UnlockMutex(g_nsv.mutex);
    } else {
      const NativeGeometryCapture* g = native_geometry_capture();
      EXPECT_EQ(g->phases, 3u);
      // The captured operations hold the phases after the frame: each
      // phase's draws into its phase target, the later phases after a
      // reload of the VRAM words.
      uint32_t draws[3] = {}, reloads = 0;
      for (uint32_t i = g->op_count; g->ops && i < g->op_total; ++i) {
        const NativeWorkOp& op = g->ops[i];
        if (op.kind == NATIVE_OP_DRAW_PRIMITIVES && op.target >= 65 && op.target < 68) ++draws[op.target - 65];
        reloads += op.kind == NATIVE_OP_UPLOAD_VRAM && op.w == 1024 && op.h == 512;
      }
      for (uint32_t k = 0; k < 3; ++k) EXPECT_GE(draws[k], 1u) << "the captured draws of phase " << k;
      EXPECT_EQ(reloads, 2u);
      for (uint32_t l = 1; l < g->image_count; ++l)
        if (g->image[l].size == kBytes) out.emplace_back(g->image[l].pixels, g->image[l].pixels + kBytes);
    }
    release();
    gl_renderer_native_shutdown();
    return out;
  }
  // The CPU picture of the last published commit, width() x 240 RGBA bytes.
  std::vector<uint8_t> endpoint_picture() {
    const int slot = int(uint32_t(result_.endpoint)) - 1;
    std::vector<uint8_t> out;
    if (slot < 0) return out;
    SDL_LockMutex(g_nsv.mutex);
    if (const uint32_t* px = g_nsv.endpoints[slot].base.staging) {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px);
      out.assign(bytes, bytes + size_t(width()) * 240 * 4);
    }
    SDL_UnlockMutex(g_nsv.mutex);
    return out;
  }
  void release() {
    if (compiled_) gl_renderer_native_release_compiled(compiled_);
    if (result_.endpoint) gl_renderer_native_release_endpoint(&result_.endpoint);
    compiled_ = 0;
  }
  // A 16:9 frame: the 320-wide display with this margin on each side.
  uint16_t margin_ = 0;
  uint32_t width() const { return 320u + 2u * margin_; }
  // A CPU run's pictures of the earlier and the later commit.
  std::vector<uint8_t> frames_[2];
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  GlNativeCompileResult result_{};
  GlNativeHandle compiled_ = 0;
};

// The count of pixels that differ from the blocks on black in the 5-bit
// channels.
size_t differs_from(const std::vector<uint8_t>& rgba, const std::vector<Block>& blocks, int width = 320) {
  size_t wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int i = 0; i < width; ++i) {
      const uint8_t* p = &rgba[(size_t(y) * width + i) * 4];
      uint8_t want[3] = {0, 0, 0};
      bool any = false;
      for (const Block& b : blocks)
        if (i >= b.x && i < b.x + b.w && y >= b.y && y < b.y + b.h)
          want[0] = b.r, want[1] = b.g, want[2] = b.b, any = b.any;
      const bool black = !(p[0] & 0xF8) && !(p[1] & 0xF8) && !(p[2] & 0xF8);
      wrong += any ? black : (p[0] & 0xF8) != want[0] || (p[1] & 0xF8) != want[1] || (p[2] & 0xF8) != want[2];
    }
  return wrong;
}

// The sprite's 16 x 16 block at x (rows 40 to 55), red 0x10, green 0x80,
// blue 0xF0.
std::vector<Block> sprite_at(int x) { return {{x, 40, 16, 16, 0x10, 0x80, 0xF0}}; }

// The worker's phases and the CPU's at 1, 2 and 4 row bands agree, and
// phase k is expected(k). Returns the strip of the one-band CPU run: the
// earlier frame, the three phases, the later frame.
using Strip = std::vector<std::vector<uint8_t>>;
Strip check_phases(PhasesOfTwoCommits* t, const Frames& frame, const std::function<std::vector<Block>(int)>& expected) {
  Strip strip;
  const std::vector<std::vector<uint8_t>> gpu = t->phases(false, 12, frame);  // phase jobs on the pool
  EXPECT_EQ(gpu.size(), 3u) << "the worker's phase images in the capture";
  if (gpu.size() != 3) return strip;
  const int width = int(t->width());
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(differs_from(gpu[k], expected(k), width), 0u) << "GPU phase " << k;
  for (int cores : {1, 6, 12}) {  // 1, 2 and 4 row bands
    SCOPED_TRACE(cores);
    const std::vector<std::vector<uint8_t>> cpu = t->phases(true, cores, frame);
    EXPECT_EQ(cpu.size(), 3u) << "the CPU phase pictures in the endpoint";
    if (cpu.size() != 3) return strip;
    if (cores == 1) strip = {t->frames_[0], cpu[0], cpu[1], cpu[2], t->frames_[1]};
    EXPECT_EQ(native_rows_last_bands(), cores == 1 ? 1u : cores == 6 ? 2u : 4u);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(differs_from(cpu[k], expected(k), width), 0u) << "CPU phase " << k;
      size_t apart = 0;
      for (size_t i = 0; i < cpu[k].size(); i += 4)
        for (int c = 0; c < 3; ++c) apart += (cpu[k][i + c] & 0xF8) != (gpu[k][i + c] & 0xF8);
      EXPECT_EQ(apart, 0u) << "phase " << k;
    }
  }
  return strip;
}

// What the model's phase strip digests to (looked at in the PNG).
constexpr uint64_t kModelStripDigest = 0x1770023834065D18ull;

// The frames side by side as a PNG in the working folder; the digest of
// the strip's pixels.
uint64_t write_strip(const std::string& name, const Strip& frames, uint32_t width) {
  const uint32_t w = width * uint32_t(frames.size());
  std::vector<uint8_t> rgb(size_t(w) * 240 * 3), rgba(size_t(w) * 240 * 4);
  for (size_t f = 0; f < frames.size(); ++f) {
    if (frames[f].size() != size_t(width) * 240 * 4) return 0;
    for (uint32_t y = 0; y < 240; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = &frames[f][(size_t(y) * width + x) * 4];
        const size_t at = size_t(y) * w + f * width + x;
        memcpy(&rgba[at * 4], p, 4);
        for (int c = 0; c < 3; ++c) rgb[at * 3 + c] = p[c];
      }
  }
  FILE* file = fopen(name.c_str(), "wb");
  EXPECT_TRUE(file && psx_png_write_rgb(file, rgb.data(), w, 240) == 1);
  if (file) fclose(file);
  return native_image_digest(rgba.data(), rgba.size());
}

// Four periods apart: n = 4, phase k sits (3 - k) / 4 of the way back from
// x 80 to x 40.
int phase_x(int k) { return 50 + 10 * k; }

// The sprite moves from x 40 to x 80.
std::vector<SourceCommitNativeOperation> sprite_frame(int f) {
  return std::vector<SourceCommitNativeOperation>{
      quad_op(f ? 80 : 40, 0x28F08010u, 1, [](int cx, int cy) { return 1u << 2 | uint32_t(cy * 2 + cx); })};
}

TEST_F(PhasesOfTwoCommits, CpuBandsAndWorkerPhasesAgree) {
  check_phases(this, sprite_frame, [](int k) { return sprite_at(phase_x(k)); });
}

// The same at 16:9 (a 424-wide target, 52 columns each side): the frame's
// draws are mapped across the wide target, so each phase shows the sprite
// 52 columns right of its place at 4:3, as the frame itself does.
TEST_F(PhasesOfTwoCommits, WidePhasesAreDrawnAcrossTheWideTarget) {
  margin_ = 52;
  check_phases(this, sprite_frame, [](int k) { return sprite_at(52 + phase_x(k)); });
}

// A model of two quads side by side sharing their middle edge (its corners
// carry the same identities), bound to entry 0 of one entity's motion
// record. The fixture's camera puts a view position p at 160 + p.x,
// 120 + p.y (distance 200 at depth 200); the entry moves from x -120 to
// -80, so the model's left edge goes from screen x 40 to 80 and its
// triangles are projected at each phase from the record pair.
TEST_F(PhasesOfTwoCommits, ModelTrianglesProjectedInEveryPhase) {
  const Frames model = [](int f) {
    motion_fixture::Record rec = motion_fixture::record(0xE1, 1 + uint64_t(f), 1, kEpoch, kScene);
    rec.entries[0][0] = f ? -80 : -120;
    rec.entries[0][1] = 0;
    const ResourceSnapshotRef m = motion_fixture::publish(rec);
    EXPECT_NE(m.ref.identity_id, 0u);
    const int32_t x = f ? 80 : 40;
    std::vector<SourceCommitNativeOperation> ops;
    for (int q = 0; q < 2; ++q) {
      SourceCommitNativeOperation op = quad_op(x + 16 * q, q ? 0x2810F080u : 0x28F08010u, uint32_t(q + 1),
                                               [q](int cx, int cy) { return 2u << 3 | uint32_t(cy * 3 + q + cx); });
      op.motion.binding = {m, 0, op.semantic.triangle_count};
      // Each corner's model vertex: its screen position less the camera's
      // offset and the entry's position.
      for (int t = 0; t < op.semantic.triangle_count; ++t)
        for (int k = 0; k < 3; ++k) {
          const GpuSemanticVertex& v = op.semantic.triangles[t].v[k];
          int16_t* mv = op.motion.model_vertices[3 * t + k];
          mv[0] = int16_t((v.x >> 16) - 160 - int32_t(rec.entries[0][0]));
          mv[1] = int16_t((v.y >> 16) - 120);
          mv[2] = 0;
        }
      ops.push_back(op);
    }
    return ops;
  };
  const Strip strip = check_phases(this, model, [](int k) {
    const int x = phase_x(k);
    return std::vector<Block>{{x, 40, 16, 16, 0x10, 0x80, 0xF0}, {x + 16, 40, 16, 16, 0x80, 0xF0, 0x10}};
  });
  ASSERT_EQ(strip.size(), 5u);
  const uint64_t digest = write_strip("native_motion_golden_model_phase_strip.png", strip, width());
  EXPECT_EQ(digest, kModelStripDigest) << std::hex << "digest 0x" << digest;
}

// The same model as one mesh draw: a geometry of six vertices (a 3 x 2
// grid 16 apart) and four triangles, so the quads share their middle edge
// by vertex index and the phase jobs make one shared vertex per grid point.
// The instance puts the grid in front of the camera at the entry's
// position, as the fixture's record does; the mesh's colour comes from its
// lighting, so the phases are checked for where they cover and the CPU and
// worker pictures against each other.
TEST_F(PhasesOfTwoCommits, MeshTrianglesWithSharedVerticesProjectedInEveryPhase) {
  const Frames mesh = [](int f) {
    motion_fixture::Record rec = motion_fixture::record(0xE2, 1 + uint64_t(f), 1, kEpoch, kScene);
    rec.entries[0][0] = f ? -80 : -120;
    rec.entries[0][1] = 0;
    const ResourceSnapshotRef m = motion_fixture::publish(rec);
    NativeMeshVertex v[6]{};
    for (int i = 0; i < 6; ++i) v[i] = {int16_t(16 * (i % 3)), int16_t(i < 3 ? -80 : -64), 0, {uint8_t(i + 1)}};
    const NativeMeshTriangle t[4] = {{{0, 1, 3}, {}, {}}, {{3, 1, 4}, {}, {}}, {{1, 2, 4}, {}, {}}, {{4, 2, 5}, {}, {}}};
    ResourceSnapshotRef geometry{}, instance{};
    EXPECT_TRUE(od_render_native_mesh_geometry_create(kScene, v, 6, t, 4, &geometry));
    NativeMeshInstanceHeader h = mesh_header(geometry, 4, 0);
    h.state.translation[2] = 200;
    h.state.projection_distance = 200;
    h.translation[0] = int32_t(rec.entries[0][0]);
    const uint16_t faces[4] = {0, 1, 2, 3};
    EXPECT_TRUE(od_render_native_mesh_instance_create(kScene, &h, faces, nullptr, &instance));
    SourceCommitNativeOperation op{};
    op.kind = OD_RENDER_NATIVE_MESH_DRAW;
    op.semantic.kind = GPU_SEMANTIC_POLYGON;
    op.semantic.draw_right = 319, op.semantic.draw_bottom = 239;
    op.semantic.interpolation_scene = 0x5101, op.semantic.interpolation_id = 7, op.semantic.interpolation_index = 1;
    op.semantic.interpolation_identity_set = 1;
    op.mesh_instance = instance, op.mesh_geometry = geometry;
    op.motion.binding = {m, 0, 0};  // a mesh binding: the corners' model vertices come with the mesh
    return std::vector<SourceCommitNativeOperation>{op};
  };
  check_phases(this, mesh, [](int k) { return std::vector<Block>{{phase_x(k), 40, 32, 16, 0, 0, 0, true}}; });
}

}  // namespace
