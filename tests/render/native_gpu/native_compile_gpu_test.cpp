// A compiled native-work commit executed by the worker (inline steps on the
// owner thread, SDL's offscreen driver on llvmpipe): the compile hands over
// its pass-target sizes and endpoint with the operations, pass target 0 ends
// equal to the CPU 32-bit VRAM image in every pixel's 5-bit channels and
// mask bit, and the composed endpoint equals the CPU endpoint picture.
#include <SDL3/SDL.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "compile_texels.h"
#include "content_hash_reference.h"
#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_gpu_worker.h"
#include "render/native_gpu/worker/native_targets.h"
#include "runtime/gpu/native/gpu_semantic.h"

using namespace commit_test;

namespace {

uint32_t xy(uint32_t x, uint32_t y) { return y << 16 | x; }

// The 16:9 history of the depth-target cases: a 424-wide surface over the
// 320-wide display column.
constexpr uint16_t kWide = 424, kMargin = 52;

class CompiledOnWorker : public CommitTest {
 protected:
  void SetUp() override {
    CommitTest::SetUp();
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
    ASSERT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
    gl_renderer_native_stop_gpu_worker();  // the owner thread steps the item
    native_compile_reset();
    native_endpoint_force_visual_truth(1);
  }
  void TearDown() override {
    native_endpoint_force_visual_truth(-1);
    native_compile_reset();
    gl_renderer_native_shutdown();
    gl_test::stop();
    CommitTest::TearDown();
  }
  void append(const SourceCommitNativeOperation& op) {
    ASSERT_EQ(od_render_source_commit_append_native_operation(handle_, &op), 0u);
  }
  void upload(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t seed, bool mask_bits = true) {
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, x, y, w, h);
    op.pixels = upload_pixels(compile_texels(w, h, seed, mask_bits), w, h);
    append(op);
  }
  // A draw from its GP0 packet; a depth tag gives it a depth compare mode
  // and bias, and its corners depth words: `left` for the leftmost ones,
  // `right` for the others.
  void draw(std::vector<uint32_t> packet, uint32_t depth_tag = 0, int32_t left = 0, int32_t right = 0) {
    GpuSemanticDraw d{};
    const uint32_t cmd = packet[0] >> 24;
    if (cmd >= 0x40 && cmd < 0x60)
      ASSERT_EQ(gpu_native_line_semantic_from_gp0(packet.data(), packet.size(), &env_, &d), 1);
    else
      ASSERT_EQ(gpu_native_semantic_from_gp0(packet.data(), int(packet.size()), &env_, &d), 1);
    gpu_native_environment_apply(packet.data(), int(packet.size()), &env_);
    lines_ += d.line_count;
    if (depth_tag) {
      int32_t x0 = INT32_MAX;
      for (int k = 0; k < d.triangle_count; ++k)
        for (const GpuSemanticVertex& v : d.triangles[k].v) x0 = std::min(x0, v.x);
      d.native_tag = depth_tag;
      for (int k = 0; k < d.triangle_count; ++k)
        for (GpuSemanticVertex& v : d.triangles[k].v) v.native_value = v.x == x0 ? left : right;
    }
    SourceCommitNativeOperation op = semantic_op(d);
    op.wave_tag = 0;
    op.hd_texture[3] = 0;
    append(op);
  }
  void environment(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_native_environment_apply(&w, 1, &env_);
  }
  // Steps the handed-over item until the worker has collected its results.
  bool run(NativeWorkItem* item) {
    native_work_item_publish_progress(item, 1);
    for (int i = 0; i < 20000; ++i) {
      SDL_LockMutex(g_nsv.mutex);
      const uint32_t stage = item->stage;
      SDL_UnlockMutex(g_nsv.mutex);
      if (stage == NATIVE_STAGE_COMPLETE) return !item->work_failed && !item->execution_failed;
      if (gl_renderer_native_service() <= 0) SDL_Delay(1);
    }
    return false;
  }
  // The worker releases the item once the compile side has taken it.
  void take(NativeWorkItem* item) {
    SDL_LockMutex(g_nsv.mutex);
    item->stage = NATIVE_STAGE_PUBLISHED;
    SDL_UnlockMutex(g_nsv.mutex);
    for (int i = 0; i < 1000 && g_nsv.pending; ++i) gl_renderer_native_service();
  }
  // The sealed commit compiled with a work item at scale 1 on an empty
  // history; `edit` changes the copied header first.
  struct Compiled {
    std::unique_ptr<NativeSourceCopy> source = std::make_unique<NativeSourceCopy>();
    std::unique_ptr<NativeHistory> previous = std::make_unique<NativeHistory>();
    std::unique_ptr<NativeHistory> history = std::make_unique<NativeHistory>();
    NativeWorkItem* item = nullptr;
    uint32_t *vram32 = nullptr, *endpoint = nullptr;
    uint16_t* vram16 = nullptr;
    int result = 0;
    uint64_t sealed = 0;
    ~Compiled() {
      native_history_release(history.get());
      free(vram32), free(vram16), free(endpoint);
    }
  };
  void compile(uint64_t sealed, Compiled* c, void (*edit)(SemanticDisplayDescriptor&) = nullptr) {
    memset(c->source.get(), 0, sizeof(NativeSourceCopy));
    memset(c->previous.get(), 0, sizeof(NativeHistory));
    memset(c->history.get(), 0, sizeof(NativeHistory));
    c->previous->current_target = -1;
    ASSERT_TRUE(native_source_copy_in(sealed, c->source.get()));
    c->source->header.display.resolution_scale = 1;
    if (edit) edit(c->source->header.display);
    c->item = native_work_item_create(sealed, *c->source, *c->previous, 0, nullptr, false);
    ASSERT_NE(c->item, nullptr);
    c->result = native_compile_native_work(sealed, c->source.get(), &c->vram32, &c->vram16, &c->endpoint,
                                           c->history.get(), c->item, c->previous.get(), nullptr, nullptr, nullptr);
    ASSERT_EQ(c->result, 1) << c->source->blocker.code << " at " << c->source->blocker.index;
    ASSERT_NE(c->endpoint, nullptr);
  }
  // One frame of a table case: the texture pages, CLUTs and masked pixels,
  // the case's environment and draws, compiled with a work item at scale 1
  // (or as `edit` sets the header) and executed by the worker.
  template <typename Case>
  void table_frame(const Case& k, uint64_t sequence, Compiled* c,
                   void (*edit)(SemanticDisplayDescriptor&) = nullptr,
                   const std::function<void(NativeWorkItem*)>& before_run = {}) {
    env_ = GpuNativeEnvironment{};
    lines_ = 0;
    handle_ = begin_native(identity(sequence));
    environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE1000000, 0xE6000000});
    append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240));
    SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
    fill.fill = 0x1084;
    append(fill);
    upload(640, 0, 64, 64, 2);         // the 4-bit page
    upload(640, 256, 64, 64, 6);       // the 8-bit page
    upload(768, 0, 64, 64, 7);         // the 15-bit page, some texels with bit 15
    upload(0, 480, 16, 1, 3, false);   // the 16-entry CLUT
    upload(0, 481, 256, 1, 8, false);  // the 256-entry CLUT
    upload(8, 8, 40, 20, 4);           // pixels with and without the mask bit
    for (uint32_t w : k.environment) environment({w});
    for (size_t i = 0; i < k.draws.size(); ++i) {
      if (i < k.depth.size()) draw(k.draws[i], k.depth[i].tag, k.depth[i].left, k.depth[i].right);
      else draw(k.draws[i]);
    }
    append(vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 240));
    ASSERT_EQ(od_render_source_commit_seal(handle_, &c->sealed), 0u);
    compile(c->sealed, c, edit);
    if (HasFatalFailure()) return;
    if (before_run) before_run(c->item);
    ASSERT_TRUE(run(c->item));
    ASSERT_NE(c->item->gpu_targets, nullptr);
  }
  void finish(Compiled* c) {
    take(c->item);
    ASSERT_EQ(od_render_source_commit_retire(c->sealed), 0u);
  }
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  uint64_t handle_ = 0;
  GpuNativeEnvironment env_{};
  uint32_t lines_ = 0;  // segments the line decoder gave the frame's draws
};

// Segments the item's line draws carry: each a draw operation of its own.
uint32_t line_draw_segments(const NativeWorkItem& item) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < item.op_count; ++i)
    if (item.ops[i].kind == NATIVE_OP_DRAW_PRIMITIVES && item.ops[i].draw.form == 1) n += item.ops[i].draw.line_count;
  return n;
}

// RGBA8 of a colour texture, rows in VRAM order.
std::vector<uint32_t> texture_pixels(uint32_t texture, uint32_t w, uint32_t h) {
  std::vector<uint32_t> px(size_t(w) * h);
  GLuint fbo = 0;
  g_gl.GenFramebuffers(1, &fbo);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.DeleteFramebuffers(1, &fbo);
  return px;
}

// Colour channels to 5 bits with the mask bit: the CPU image marks it with
// any non-zero alpha, the GPU targets with alpha above one half (the lower
// alpha steps carry the anti-aliasing exemption).
uint32_t channels(uint32_t p) { return ((p >> 3) & 31u) | ((p >> 11) & 31u) << 5 | ((p >> 19) & 31u) << 10; }
uint32_t cpu_word(uint32_t p) { return channels(p) | ((p >> 24) != 0 ? 1u << 15 : 0u); }
uint32_t gpu_word(uint32_t p) { return channels(p) | ((p >> 24) > 127 ? 1u << 15 : 0u); }

// The R32UI depth keys of a target, rows in VRAM order.
std::vector<uint32_t> depth_keys(const NativeRenderTarget& t, uint32_t w, uint32_t h) {
  std::vector<uint32_t> keys(size_t(w) * h);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT1);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RED_INTEGER, GL_UNSIGNED_INT, keys.data());
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return keys;
}


// Samples of a scale-s picture that differ from the flat interiors of the
// CPU picture at scale 1 (w x h pixels, `stride` apart): wherever a pixel
// and its eight neighbours are alike, all s x s samples of its block must
// keep its channels and mask bit. `flat` counts the pixels checked.
size_t flat_interior_diffs(const uint32_t* cpu, size_t stride, int w, int h, const std::vector<uint32_t>& gpu, int s,
                           size_t* flat, std::string* first) {
  auto at = [&](int x, int y) { return cpu_word(cpu[size_t(y) * stride + size_t(x)]); };
  size_t diffs = 0;
  *flat = 0;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      const uint32_t want = at(x, y);
      bool alike = true;
      for (int dy = -1; dy <= 1 && alike; ++dy)
        for (int dx = -1; dx <= 1 && alike; ++dx) alike = at(x + dx, y + dy) == want;
      if (!alike) continue;
      ++*flat;
      for (int n = 0; n < s * s; ++n)
        if (gpu_word(gpu[size_t(y * s + n / s) * size_t(w * s) + size_t(x * s + n % s)]) != want && diffs++ == 0)
          *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") sample " + std::to_string(n);
    }
  return diffs;
}

// One case of the draw table: GP0 words of the environment, then the draws,
// each with its depth compare mode (bits 0-7) and bias (bits 8-15) and the
// depth words of its leftmost and of its other corners (none by default).
struct TableDepth {
  uint32_t tag;
  int32_t left, right;
};
struct TableCase {
  const char* name;
  std::vector<uint32_t> environment;
  std::vector<std::vector<uint32_t>> draws;
  std::vector<TableDepth> depth = {};
};

// The draws the GPU path must equal the CPU reference on: made from GP0
// packets by the GPU's decoders (polygons and rectangles, and lines through
// the line decoder).
std::vector<TableCase> draw_table() {
  constexpr int32_t kNear = 1 << 20, kFar = 1 << 21;
  // Texture pages: 4-bit at (640, 0), 8-bit at (640, 256), 15-bit at
  // (768, 0); CLUTs of 16 and 256 entries in rows 480 and 481.
  constexpr uint32_t kPage4 = 0x00A, kPage8 = 0x09A, kPage15 = 0x10C;
  constexpr uint32_t kClut4 = 480u << 6, kClut8 = 481u << 6;
  auto page = [](uint32_t tpage, uint32_t semi) { return (tpage | semi << 5) << 16; };
  auto uv = [](uint32_t u, uint32_t v) { return v << 8 | u; };
  // A textured quad (command 0x2C..0x2F) over [x, x + w) x [y, y + h) with
  // texels from (u, v).
  auto textured_quad = [&](uint32_t cmd, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t clut,
                           uint32_t tpage, uint32_t u, uint32_t v) {
    return std::vector<uint32_t>{cmd << 24 | 0x808080u,     xy(x, y),         clut << 16 | uv(u, v),
                                 xy(x + w, y),              tpage | uv(u + w - 1, v), xy(x, y + h),
                                 uv(u, v + h - 1),          xy(x + w, y + h), uv(u + w - 1, v + h - 1)};
  };
  return std::vector<TableCase>{
      {"flat triangle", {}, {{0x20FF4020, xy(10, 10), xy(200, 40), xy(60, 200)}}},
      {"flat quad", {}, {{0x2820C040, xy(30, 20), xy(250, 30), xy(20, 180), xy(280, 220)}}},
      {"Gouraud triangle", {}, {{0x30FF0000, xy(10, 10), 0x0000FF00, xy(300, 60), 0x000000FF, xy(80, 230)}}},
      {"Gouraud quad, dithered", {0xE1000200},
       {{0x38FF2000, xy(20, 20), 0x0020FF00, xy(290, 20), 0x002000FF, xy(20, 200), 0x00808080, xy(290, 200)}}},
      {"Gouraud quad, not dithered", {0xE1000000},
       {{0x38FF2000, xy(20, 20), 0x0020FF00, xy(290, 20), 0x002000FF, xy(20, 200), 0x00808080, xy(290, 200)}}},
      {"4-bit textured quad", {}, {textured_quad(0x2C, 40, 30, 64, 64, kClut4, page(kPage4, 0), 0, 0)}},
      {"4-bit texel at u = 5", {}, {textured_quad(0x2C, 40, 30, 20, 16, kClut4, page(kPage4, 0), 5, 3)}},
      {"8-bit textured quad", {}, {textured_quad(0x2C, 100, 60, 100, 50, kClut8, page(kPage8, 0), 3, 2)}},
      {"15-bit textured quad", {}, {textured_quad(0x2C, 60, 80, 60, 60, 0, page(kPage15, 0), 0, 0)}},
      {"raw texture", {}, {textured_quad(0x2D, 60, 80, 60, 60, 0, page(kPage15, 0), 0, 0)}},
      {"texture window", {0xE2000000 | 2u << 10 | 1u << 15 | 3u | 3u << 5},
       {textured_quad(0x2C, 50, 40, 64, 64, kClut4, page(kPage4, 0), 0, 0)}},
      {"sprite", {0xE100000A}, {{0x64808080, xy(200, 30), kClut4 << 16 | uv(4, 2), 0x00300040}}},
      {"flat rectangle", {}, {{0x60203040, xy(100, 100), 0x00400050}}},
      // Semi-transparency from the drawing mode's bits over the background
      // and the masked texels at (8, 8); mode 2 subtracts below zero.
      {"semi-transparent mode 0", {0xE1000000}, {{0x22F08010, xy(0, 0), xy(200, 10), xy(10, 120)}}},
      {"semi-transparent mode 1", {0xE1000020}, {{0x22F08010, xy(0, 0), xy(200, 10), xy(10, 120)}}},
      {"semi-transparent mode 2, below zero", {0xE1000040}, {{0x22F08010, xy(0, 0), xy(200, 10), xy(10, 120)}}},
      {"semi-transparent mode 3", {0xE1000060}, {{0x22F08010, xy(0, 0), xy(200, 10), xy(10, 120)}}},
      // Textured: only texels with their bit 15 set blend.
      {"semi-transparent texels, mode 0", {}, {textured_quad(0x2E, 4, 4, 60, 40, 0, page(kPage15, 0), 0, 0)}},
      {"semi-transparent texels, mode 1", {}, {textured_quad(0x2E, 4, 4, 60, 40, 0, page(kPage15, 1), 0, 0)}},
      {"semi-transparent texels, mode 2", {}, {textured_quad(0x2E, 4, 4, 60, 40, 0, page(kPage15, 2), 0, 0)}},
      {"semi-transparent texels, mode 3", {}, {textured_quad(0x2E, 4, 4, 60, 40, 0, page(kPage15, 3), 0, 0)}},
      {"4-bit semi-transparent texels", {}, {textured_quad(0x2E, 4, 4, 60, 40, kClut4, page(kPage4, 1), 0, 0)}},
      {"mask set", {0xE6000001}, {{0x2820C040, xy(0, 0), xy(120, 0), xy(0, 60), xy(120, 60)}}},
      {"mask check", {0xE6000002}, {{0x2820C040, xy(0, 0), xy(120, 0), xy(0, 60), xy(120, 60)}}},
      {"mask check, semi-transparent", {0xE6000002, 0xE1000020},
       {{0x2A20C040, xy(0, 0), xy(120, 0), xy(0, 60), xy(120, 60)}}},
      // Lines in one colour: the worker draws each as a one-pixel-wide quad
      // of two triangles, the CPU steps it pixel by pixel. Their pixels
      // agree on rows, columns and diagonals, and on slopes whose crossings
      // keep clear of a pixel's edge (a crossing near it lights two pixels
      // of the quad's column where the stepping lights one). Shaded lines
      // stay out: the quad rounds the colour it interpolates at the pixel
      // centre, the stepping truncates c0 + (c1 - c0) i / n.
      {"flat lines", {},
       {{0x40F08010, xy(10, 50), xy(200, 50)},
        {0x4010F080, xy(300, 60), xy(12, 60)},
        {0x408010F0, xy(250, 10), xy(250, 230)},
        {0x40F0F0F0, xy(240, 200), xy(240, 20)}}},
      {"a line on the diagonal", {}, {{0x40F08010, xy(20, 20), xy(200, 200)}, {0x4010F080, xy(300, 10), xy(100, 210)}}},
      {"a shallow and a steep line", {}, {{0x40F08010, xy(20, 20), xy(200, 80)}, {0x4010F080, xy(260, 20), xy(300, 200)}}},
      {"a line of one pixel", {}, {{0x40F08010, xy(77, 33), xy(77, 33)}}},
      {"polyline", {}, {{0x48F08010, xy(10, 100), xy(300, 100), xy(300, 20), 0x55555555}}},
      {"semi-transparent lines, mode 0", {0xE1000000},
       {{0x42F08010, xy(0, 12), xy(200, 12)}, {0x4AF08010, xy(20, 5), xy(20, 100), xy(60, 100), 0x55555555}}},
      {"semi-transparent lines, mode 2", {0xE1000040},
       {{0x42F08010, xy(0, 12), xy(200, 12)}, {0x4AF08010, xy(20, 5), xy(20, 100), xy(60, 100), 0x55555555}}},
      {"mask set, line", {0xE6000001}, {{0x40F08010, xy(0, 15), xy(200, 15)}}},
      {"mask check, line", {0xE6000002}, {{0x40F08010, xy(0, 15), xy(200, 15)}, {0x40F08010, xy(30, 0), xy(30, 100)}}},
      // Depth keys (drawn and tested only on targets that carry them):
      // keys grow nearer, 2^40 / depth (kNear gives 2^20); a test-only draw
      // leaves 0, a semi-transparent one keeps the stored key, a bias lets
      // a slightly farther draw pass.
      {"depth keys written", {}, {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)}},
       {{2, kNear, kFar}}},
      {"a nearer draw over a farther one", {},
       {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)},
        {0x28C02040, xy(60, 40), xy(300, 40), xy(60, 200), xy(300, 200)}},
       {{2, kFar, kFar}, {2, 2 * kFar, kNear / 2}}},
      {"a test-only draw", {},
       {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)},
        {0x28C02040, xy(60, 40), xy(300, 40), xy(60, 200), xy(300, 200)}},
       {{2, kNear, kNear}, {1, 2 * kFar, kNear / 2}}},
      {"a semi-transparent draw keeps the stored key", {0xE1000000},
       {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)},
        {0x2AC02040, xy(60, 40), xy(300, 40), xy(60, 200), xy(300, 200)}},
       {{2, kNear, kFar}, {2, kNear / 2, kNear / 2}}},
      {"a biased draw passes slightly behind", {},
       {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)},
        {0x28C02040, xy(60, 40), xy(300, 40), xy(60, 200), xy(300, 200)},
        {0x2820C0C0, xy(100, 100), xy(300, 100), xy(100, 220), xy(300, 220)}},
       {{2, kNear, kNear}, {2 | 4u << 8, kNear + kNear / 40, kNear + kNear / 40}, {2, kNear + kNear / 40, kNear + kNear / 40}}},
      {"Gouraud textured depth", {0xE1000200},
       {textured_quad(0x2C, 40, 30, 64, 64, kClut4, page(kPage4, 0), 0, 0),
        {0x38FF2000, xy(20, 20), 0x0020FF00, xy(290, 20), 0x002000FF, xy(20, 200), 0x00808080, xy(290, 200)}},
       {{2, kNear / 2, kNear}, {2, kFar, kNear / 3}}},
  };
}

TEST_F(CompiledOnWorker, PassTargetZeroAndTheEndpointEqualTheCpuImages) {
  handle_ = begin_native();
  environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE1000000});
  append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240));
  SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
  fill.fill = 0x1084;
  append(fill);
  upload(640, 0, 64, 64, 2);          // a 4-bit texture page
  upload(0, 480, 16, 1, 3, false);    // its CLUT
  upload(8, 8, 40, 20, 4);            // texels with and without the mask bit
  upload(1000, 300, 48, 20, 5);       // wraps at column 1024
  SourceCommitNativeOperation copy = vram_op(OD_RENDER_NATIVE_VRAM_COPY, 100, 120, 40, 20);
  copy.source_x = 8, copy.source_y = 8;
  append(copy);
  draw({0x28806040, xy(20, 150), xy(200, 150), xy(20, 210), xy(200, 210)});
  environment({0xE1000000 | 0x0A});
  draw({0x64808080, xy(200, 30), uint32_t(480) << 22 | 0, 0x00300040});
  append(vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 240));
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(handle_, &sealed), 0u);

  Compiled c;
  compile(sealed, &c);
  NativeWorkItem* item = c.item;
  const uint32_t* vram32 = c.vram32;
  const uint32_t* endpoint = c.endpoint;
  const NativeEndpoint& e = item->endpoint;
  EXPECT_EQ(e.width, 320u);
  EXPECT_EQ(e.height, 240u);
  EXPECT_EQ(e.target0_width, 320u);
  EXPECT_EQ(e.read_back, 1u) << "outside reference mode the worker composes the picture";

  const uint64_t geometry_frame = g_nsv.switches.geometry_frame;
  g_nsv.switches.geometry_frame = 1;  // keeps a copy of the mapped bytes
  const bool ran = run(item);
  g_nsv.switches.geometry_frame = geometry_frame;
  ASSERT_TRUE(ran);
  EXPECT_EQ(item->targets[0].width, 1024u);
  EXPECT_EQ(item->targets[0].height, 512u);
  ASSERT_NE(item->gpu_targets, nullptr);
  const std::vector<uint32_t> gpu = texture_pixels(item->gpu_targets->pass[0].color, 1024, 512);
  size_t diffs = 0, first = 0;
  for (size_t i = 0; i < gpu.size(); ++i)
    if (gpu_word(gpu[i]) != cpu_word(vram32[i]) && diffs++ == 0) first = i;
  EXPECT_EQ(diffs, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << "): " << std::hex << gpu[first]
                       << " vs " << vram32[first];

  // The display image as mapped: its channels are the CPU picture's and its
  // content hash is that of its bytes.
  const NativeEndpointResults& r = item->results;
  ASSERT_NE(r.visual_truth, nullptr) << "the endpoint was composed and read back";
  ASSERT_NE(r.capture[0], nullptr);
  ASSERT_EQ(r.capture_size[0], uint64_t(320) * 240 * 4);
  EXPECT_EQ(r.hash[0], reference_content_hash(r.capture[0], size_t(r.capture_size[0])));
  size_t endpoint_diffs = 0, mapped_diffs = 0;
  for (size_t i = 0; i < size_t(320) * 240; ++i) {
    uint32_t mapped = 0;
    memcpy(&mapped, r.capture[0] + i * 4, 4);
    endpoint_diffs += channels(r.visual_truth[i]) != channels(endpoint[i]);
    mapped_diffs += channels(mapped) != channels(endpoint[i]);
  }
  EXPECT_EQ(endpoint_diffs, 0u);
  EXPECT_EQ(mapped_diffs, 0u);
  uint64_t non_black = 0;
  for (size_t i = 0; i < size_t(320) * 240; ++i) non_black += (endpoint[i] & 0xFFFFFFu) != 0;
  EXPECT_EQ(item->results.non_black, non_black);

  take(item);
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// A wide display whose rows lie in a full-width target: the endpoint takes
// every row whole from the target's surface (pass target 1, margins
// included), so its middle equals the CPU picture and its margins hold what
// the covering fill gave the surface.
TEST_F(CompiledOnWorker, AWideEndpointComesFromTheSurfaceRows) {
  handle_ = begin_native();
  environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE1000000});
  append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 224));
  SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 224);
  fill.fill = 0x2108;
  append(fill);
  upload(8, 8, 40, 20, 4);
  draw({0x28806040, xy(20, 150), xy(200, 150), xy(20, 210), xy(200, 210)});
  append(vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 224));
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(handle_, &sealed), 0u);
  Compiled c;
  compile(sealed, &c, [](SemanticDisplayDescriptor& d) {
    d.height = 224, d.aspect_x = 16, d.aspect_y = 9;
    d.wide_width = 400, d.wide_height = 224, d.side_margin = 40;
  });
  NativeWorkItem* item = c.item;
  const NativeEndpoint& e = item->endpoint;
  ASSERT_EQ(e.width, 400u);
  EXPECT_EQ(e.target0_column, 40u);
  for (uint32_t r = 0; r < 224; ++r) ASSERT_EQ(e.rows[r], 1u) << r;
  ASSERT_TRUE(run(item));
  EXPECT_EQ(item->targets[1].width, 400u);
  ASSERT_NE(item->results.visual_truth, nullptr);
  const uint32_t* gpu = item->results.visual_truth;
  size_t diffs = 0, first = 0;
  for (size_t y = 0; y < 224; ++y)
    for (size_t x = 40; x < 360; ++x)
      if (channels(gpu[y * 400 + x]) != channels(c.endpoint[y * 400 + x]) && diffs++ == 0) first = y * 400 + x;
  EXPECT_EQ(diffs, 0u) << "first at (" << first % 400 << ", " << first / 400 << "): " << std::hex << gpu[first]
                       << " vs " << c.endpoint[first];
  EXPECT_EQ(channels(gpu[100 * 400 + 5]), 0x2108u) << "the covering fill reached the left margin";
  EXPECT_EQ(channels(gpu[100 * 400 + 395]), 0x2108u) << "and the right one";
  take(item);
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// The GPU path against the CPU reference at scale 1, one case at a time,
// compiled with a work item and executed by the worker: every pixel of pass
// target 0 keeps the CPU image's 5-bit channels and mask bit.
TEST_F(CompiledOnWorker, EveryDrawOfTheTableEqualsTheCpuReference) {
  uint64_t sequence = 1;
  // Compiles and executes one case; pass target 0 as read back.
  auto execute = [&](const TableCase& k, std::vector<uint32_t>* gpu, uint32_t* feedback_copies) {
    Compiled c;
    table_frame(k, sequence++, &c);
    if (HasFatalFailure()) return;
    *gpu = texture_pixels(c.item->gpu_targets->pass[0].color, 1024, 512);
    *feedback_copies = c.item->feedback_copies;
    EXPECT_EQ(line_draw_segments(*c.item), lines_) << "every line reached the worker as a line draw";
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < gpu->size(); ++i)
      if (gpu_word((*gpu)[i]) != cpu_word(c.vram32[i]) && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first at (" << first % 1024 << ", " << first / 1024 << "): " << std::hex
                         << (*gpu)[first] << " vs " << c.vram32[first];
    finish(&c);
  };
  const auto barrier = g_gl.TextureBarrier;
  for (const TableCase& k : draw_table()) {
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> with_barrier, withheld;
    uint32_t copies = 0;
    execute(k, &with_barrier, &copies);
    // Draws that read what they draw over, again with the barrier withheld:
    // the worker copies the target instead, and the pixels stay the same.
    if (!barrier || (!strstr(k.name, "semi") && !strstr(k.name, "mask check"))) continue;
    g_gl.TextureBarrier = nullptr;
    execute(k, &withheld, &copies);
    g_gl.TextureBarrier = barrier;
    EXPECT_GT(copies, 0u) << "the copy path ran";
    EXPECT_TRUE(withheld == with_barrier) << "the copy path and the barrier agree";
  }
}

// The same table on a target with depth keys: a 16:9 display whose history
// carries depth planes, drawn into its full-width surface (pass target 1 on
// the GPU, the history's surface on the CPU). Every pixel keeps the
// surface's channels and mask bit, and every depth key equals the CPU's.
TEST_F(CompiledOnWorker, EveryDrawOfTheTableOnADepthTargetEqualsTheCpuSurface) {
  uint64_t sequence = 100;
  const auto barrier = g_gl.TextureBarrier;
  std::vector<std::pair<TableCase, bool>> runs;
  for (const TableCase& k : draw_table()) {
    runs.push_back({k, false});
    // Depth tests and kept keys read the target's keys: again through the
    // copy path, with the barrier withheld.
    if (barrier && !k.depth.empty()) runs.push_back({k, true});
  }
  for (const auto& [k, withheld] : runs) {
    SCOPED_TRACE(std::string(k.name) + (withheld ? ", barrier withheld" : ""));
    if (withheld) g_gl.TextureBarrier = nullptr;
    Compiled c;
    table_frame(k, sequence++, &c, [](SemanticDisplayDescriptor& d) {
      d.aspect_x = 16, d.aspect_y = 9;
      d.wide_width = kWide, d.wide_height = 240, d.side_margin = kMargin;
      d.depth_plane = 1;
    });
    g_gl.TextureBarrier = barrier;
    if (HasFatalFailure()) return;
    if (withheld) EXPECT_GT(c.item->feedback_copies, 0u) << "the copy path ran";
    const NativeHistory& h = *c.history;
    const NativeTargetSurface* surface = nullptr;
    for (uint32_t i = 0; i < h.surface_count; ++i)
      if (h.surfaces[i].x == 0 && h.surfaces[i].w == 320) surface = &h.surfaces[i];
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->pixels, nullptr);
    const uint32_t* cpu = surface->pixels;
    const uint32_t* cpu_depth = cpu + size_t(kWide) * 512;
    const NativeRenderTarget& t = c.item->gpu_targets->pass[1];
    ASSERT_EQ(c.item->targets[1].width, uint32_t(kWide));
    ASSERT_NE(t.depth, 0u) << "the target carries depth keys";
    const uint32_t rows = c.item->targets[1].height;
    const std::vector<uint32_t> gpu = texture_pixels(t.color, kWide, rows);
    const std::vector<uint32_t> keys = depth_keys(t, kWide, rows);
    size_t diffs = 0, key_diffs = 0, first = 0, first_key = 0, keys_set = 0;
    for (size_t i = 0; i < gpu.size(); ++i) {
      if (gpu_word(gpu[i]) != cpu_word(cpu[i]) && diffs++ == 0) first = i;
      if (keys[i] != cpu_depth[i] && key_diffs++ == 0) first_key = i;
      keys_set += cpu_depth[i] != 0;
    }
    EXPECT_EQ(diffs, 0u) << "first at (" << first % kWide << ", " << first / kWide << "): " << std::hex << gpu[first]
                         << " vs " << cpu[first];
    EXPECT_EQ(key_diffs, 0u) << "first at (" << first_key % kWide << ", " << first_key / kWide << "): " << std::hex
                             << keys[first_key] << " vs " << cpu_depth[first_key];
    if (!k.depth.empty() && k.depth.back().tag != 1 && !strstr(k.name, "semi"))
      EXPECT_GT(keys_set, 0u) << "the case writes depth keys";
    finish(&c);
  }
}

// The table case by case at scale 4 on pass target 0: wherever the CPU
// picture at scale 1 is flat (a pixel and its eight neighbours alike), all
// sixteen samples of the pixel's block keep its channels and mask bit.
// Dithered cases are left out: their neighbours differ in bias, so alike
// neighbours say nothing of a gradient inside one pixel.
TEST_F(CompiledOnWorker, EveryDrawOfTheTableAtScale4KeepsTheCpuColourInFlatInteriors) {
  uint64_t sequence = 200;
  for (const TableCase& k : draw_table()) {
    SCOPED_TRACE(k.name);
    if (std::any_of(k.environment.begin(), k.environment.end(),
                    [](uint32_t w) { return w >> 24 == 0xE1 && (w & 0x200u); }))
      continue;
    Compiled c;
    table_frame(k, sequence++, &c, [](SemanticDisplayDescriptor& d) { d.resolution_scale = 4; });
    if (HasFatalFailure()) return;
    ASSERT_EQ(c.item->scale, 4u);
    const std::vector<uint32_t> gpu = texture_pixels(c.item->gpu_targets->pass[0].color, 1280, 960);
    size_t flat = 0;
    std::string first;
    EXPECT_EQ(flat_interior_diffs(c.vram32, 1024, 320, 240, gpu, 4, &flat, &first), 0u) << "first at " << first;
    EXPECT_GT(flat, 1000u);
    finish(&c);
  }
}

// The depth views and wireframe at scale 4 on the depth target, each
// written beside the CPU surface at scale 1 for a person to look at
// (native_gpu_golden_depth_view{1,2,3}.png, native_gpu_golden_wireframe.png):
// a far quad, a nearer one crossing it and a textured one in front.
TEST_F(CompiledOnWorker, DepthViewsAndWireframeAtScale4BesideTheCpuSurface) {
  constexpr int32_t kNear = 1 << 20, kFar = 1 << 21;
  const TableCase scene{"depth scene",
                        {},
                        {{0x2820C040, xy(20, 20), xy(220, 20), xy(20, 140), xy(220, 140)},
                         {0x28C02040, xy(60, 40), xy(300, 40), xy(60, 200), xy(300, 200)},
                         {0x2C808080, xy(120, 150), 480u << 6 << 16, xy(184, 150), 0x000A0000 | 63u, xy(120, 214),
                          uint32_t(63) << 8, xy(184, 214), 63u << 8 | 63u}},
                        {{2, kFar, kFar}, {2, 2 * kFar, kNear / 2}, {2, kNear / 2, kNear / 2}}};
  struct View {
    int depth_view, wireframe;
    const char* png;
  };
  const View views[] = {{1, 0, "native_gpu_golden_depth_view1.png"},
                        {2, 0, "native_gpu_golden_depth_view2.png"},
                        {3, 0, "native_gpu_golden_depth_view3.png"},
                        {0, 1, "native_gpu_golden_wireframe.png"}};
  // The keys' range for the colour scales: log2 of 2^18.5 to 2^21.5, x 256.
  const auto range = [](NativeWorkItem* item) { item->depth_figures[0] = 18.5 * 256, item->depth_figures[1] = 21.5 * 256; };
  uint64_t sequence = 300;
  for (const View& v : views) {
    SCOPED_TRACE(v.png);
    gl_renderer_set_native_depth_view(v.depth_view);
    gl_renderer_set_native_wireframe(v.wireframe);
    Compiled c;
    table_frame(
        scene, sequence++, &c,
        [](SemanticDisplayDescriptor& d) {
          d.aspect_x = 16, d.aspect_y = 9, d.resolution_scale = 4;
          d.wide_width = kWide, d.wide_height = 240, d.side_margin = kMargin, d.depth_plane = 1;
        },
        range);
    gl_renderer_set_native_depth_view(0);
    gl_renderer_set_native_wireframe(0);
    if (HasFatalFailure()) return;
    const NativeHistory& h = *c.history;
    const uint32_t* cpu = nullptr;
    for (uint32_t i = 0; i < h.surface_count; ++i)
      if (h.surfaces[i].x == 0 && h.surfaces[i].w == 320) cpu = h.surfaces[i].pixels;
    ASSERT_NE(cpu, nullptr);
    constexpr int S = 4, GW = kWide * S, GH = 240 * S, W = kWide + GW;
    const std::vector<uint32_t> gpu = texture_pixels(c.item->gpu_targets->pass[1].color, GW, GH);
    std::vector<uint8_t> bottom_up(size_t(W) * GH * 4, 0);
    for (int y = 0; y < GH; ++y) {
      uint8_t* row = &bottom_up[size_t(GH - 1 - y) * W * 4];
      for (int x = 0; x < W; ++x) {
        const uint32_t p = x < kWide ? (y < 240 ? cpu[size_t(y) * kWide + x] : 0u) : gpu[size_t(y) * GW + (x - kWide)];
        row[x * 4] = uint8_t(p), row[x * 4 + 1] = uint8_t(p >> 8), row[x * 4 + 2] = uint8_t(p >> 16), row[x * 4 + 3] = 255;
      }
    }
    EXPECT_TRUE(gl_test::write_png(v.png, W, GH, bottom_up));
    // Pixel centres of the surface at scale 4: the far quad alone, the near
    // textured quad, and the covering fill where no primitive went.
    auto sample = [&](int x, int y) { return gpu[size_t(y * S + 2) * GW + size_t(x * S + 2)]; };
    auto grey = [](uint32_t p) { return (p & 0xFF) == (p >> 8 & 0xFF) && (p & 0xFF) == (p >> 16 & 0xFF); };
    const uint32_t far = sample(kMargin + 30, 30), near = sample(kMargin + 150, 190), fill = sample(kMargin + 310, 230);
    if (v.depth_view == 1 || v.depth_view == 3) {
      EXPECT_EQ(grey(far) && grey(near), v.depth_view == 3) << std::hex << far << " " << near;
      EXPECT_EQ(fill & 0xFFFFFFu, 0u) << "the fill left key 0: black";
    }
    if (v.depth_view == 3) EXPECT_GT(near & 0xFF, far & 0xFF) << "nearer is brighter";
    if (v.depth_view == 2) {
      EXPECT_GT(far >> 8 & 0xFF, far & 0xFF) << "tinted green: the plane writes keys";
      EXPECT_GT(far >> 8 & 0xFF, far >> 16 & 0xFF);
      EXPECT_EQ(channels(fill), 0x1084u) << "copies keep their colours";
    }
    if (v.wireframe) {
      const size_t wire = size_t(std::count(gpu.begin(), gpu.end(), 0x00D9FFD9u));
      EXPECT_GT(wire, size_t(4 * GH)) << "edges in (0.85, 1.0, 0.85) with alpha 0";
      EXPECT_EQ(far & 0xFFFFFFu, 0u) << "the interior is not filled";
      // Pass target 0 is drawn as usual.
      const std::vector<uint32_t> zero = texture_pixels(c.item->gpu_targets->pass[0].color, 1280, 960);
      size_t flat = 0;
      std::string first;
      EXPECT_EQ(flat_interior_diffs(c.vram32, 1024, 320, 240, zero, 4, &flat, &first), 0u) << "first at " << first;
      EXPECT_GT(flat, 1000u);
    }
    finish(&c);
  }
}

// The table's kinds of draws in one frame at scale 4, written beside the
// CPU picture at scale 1 as native_gpu_golden_scale4.png for a person to
// look at; the interiors of the flat draws keep the CPU colour.
TEST_F(CompiledOnWorker, TheDrawsAtScale4BesideTheCpuPicture) {
  handle_ = begin_native();
  environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE100000A, 0xE6000000});
  append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240));
  SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
  fill.fill = 0x1084;
  append(fill);
  upload(640, 0, 64, 64, 2);
  upload(0, 480, 16, 1, 3, false);
  upload(768, 0, 64, 64, 7);
  upload(8, 8, 40, 20, 4);
  draw({0x2820C040, xy(200, 150), xy(300, 150), xy(200, 220), xy(300, 220)});                // flat quad
  draw({0x30FF0000, xy(10, 60), 0x0000FF00, xy(150, 90), 0x000000FF, xy(40, 230)});          // Gouraud
  draw({0x2C808080, xy(160, 20), 480u << 6 << 16, xy(224, 20), 0x000A0000 | 63u, xy(160, 84),  // 4-bit texels
        uint32_t(63) << 8, xy(224, 84), 63u << 8 | 63u});
  draw({0x2E808080, xy(4, 4), 0, xy(64, 4), (0x10Cu | 1u << 5) << 16 | 59u, xy(4, 44),         // STP texels
        39u << 8, xy(64, 44), 39u << 8 | 59u});
  draw({0x64808080, xy(240, 100), 480u << 6 << 16 | 4u << 8 | 2u, 0x00200030});                // sprite
  append(vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 240));
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(handle_, &sealed), 0u);
  Compiled c;
  compile(sealed, &c, [](SemanticDisplayDescriptor& d) { d.resolution_scale = 4; });
  ASSERT_EQ(c.item->scale, 4u);
  ASSERT_TRUE(run(c.item));
  ASSERT_NE(c.item->gpu_targets, nullptr);
  const std::vector<uint32_t> gpu = texture_pixels(c.item->gpu_targets->pass[0].color, 4096, 2048);
  // CPU at scale 1 on the left, the GPU's 1280 x 960 on the right.
  constexpr int W = 320 + 1280, H = 960;
  std::vector<uint32_t> picture(size_t(W) * H, 0xFF000000u);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) picture[size_t(y) * W + x] = c.vram32[size_t(y) * 1024 + x] | 0xFF000000u;
  for (int y = 0; y < 960; ++y)
    for (int x = 0; x < 1280; ++x) picture[size_t(y) * W + 320 + x] = gpu[size_t(y) * 4096 + x] | 0xFF000000u;
  std::vector<uint8_t> bottom_up(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y) memcpy(&bottom_up[size_t(H - 1 - y) * W * 4], &picture[size_t(y) * W], size_t(W) * 4);
  EXPECT_TRUE(gl_test::write_png("native_gpu_golden_scale4.png", W, H, bottom_up));
  // Flat interiors: the quad's and the background's, at every sample of
  // their blocks.
  for (const auto& [x, y] : {std::pair{250, 180}, std::pair{120, 30}, std::pair{300, 230}})
    for (int k = 0; k < 16; ++k) {
      const size_t g = size_t(y * 4 + k / 4) * 4096 + size_t(x * 4 + k % 4);
      EXPECT_EQ(channels(gpu[g]), channels(c.vram32[size_t(y) * 1024 + x])) << x << ", " << y << " sample " << k;
    }
  take(c.item);
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

// The compile diagnostics keep the history-surface draws of the last
// native-work compile: each draw of a wide display lands in the one surface
// of its column, drawn on the CPU once per run of rows; a draw whose corners
// carry a projection is a marked one.
TEST_F(CompiledOnWorker, TheLastCompileKeepsItsHistoryDrawCounts) {
  SemanticDisplayDescriptor d = display();
  d.height = 224, d.aspect_x = 16, d.aspect_y = 9, d.resolution_scale = 1;
  d.wide_width = 400, d.wide_height = 224, d.side_margin = 40;
  const SourceCommitSourceKey key = source_key();
  const SourceCommitIdentity id = identity(7);
  ASSERT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &handle_), 0u);
  ASSERT_EQ(od_render_source_commit_set_native_work(handle_, 1), 0u);
  environment({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000, 0xE2000000, 0xE1000000});
  append(vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 224));
  draw({0x28806040, xy(20, 150), xy(200, 150), xy(20, 210), xy(200, 210)});
  draw({0x20FF4020, xy(10, 10), xy(200, 40), xy(60, 200)});
  {
    std::vector<uint32_t> packet{0x20204080, xy(100, 20), xy(300, 60), xy(150, 120)};
    GpuSemanticDraw marked{};
    ASSERT_EQ(gpu_native_semantic_from_gp0(packet.data(), int(packet.size()), &env_, &marked), 1);
    for (GpuSemanticVertex& v : marked.triangles[0].v) v.in_range = 1, v.h = 200;
    SourceCommitNativeOperation op = semantic_op(marked);
    op.wave_tag = 0;
    op.hd_texture[3] = 0;
    append(op);
  }
  append(vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 320, 224));
  uint64_t sealed = 0;
  ASSERT_EQ(od_render_source_commit_seal(handle_, &sealed), 0u);
  GlNativeCompileResult result{};
  GlNativeHandle compiled = 0;
  int r = 3;
  for (int i = 0; i < 20000 && r == 3; ++i) {
    r = gl_renderer_native_compile_source(sealed, &result, &compiled, 0);
    if (r == 3 && gl_renderer_native_service() <= 0) SDL_Delay(1);
  }
  ASSERT_EQ(r, 1) << native_compile_counters().last.blocker.code;
  const NativeCompileLast last = native_compile_counters().last;
  EXPECT_EQ(last.history_surfaces, 3u);
  EXPECT_EQ(last.history_marked_surfaces, 1u);
  EXPECT_EQ(last.history_cpu_draws, 3u);
  EXPECT_EQ(last.history_depth_modes[0] + last.history_depth_modes[1] + last.history_depth_modes[2], 0u)
      << "no depth planes";
  gl_renderer_native_release_compiled(compiled);
  gl_renderer_native_release_endpoint(&result.endpoint);
  for (int i = 0; i < 1000 && g_nsv.pending; ++i) gl_renderer_native_service();
  ASSERT_EQ(od_render_source_commit_retire(sealed), 0u);
}

}  // namespace
