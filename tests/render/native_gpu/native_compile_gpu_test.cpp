// A compiled native-work commit executed by the worker (inline steps on the
// owner thread, SDL's offscreen driver on llvmpipe): the compile hands over
// its pass-target sizes and endpoint with the operations, pass target 0 ends
// equal to the CPU 32-bit VRAM image in every pixel's 5-bit channels and
// mask bit, and the composed endpoint equals the CPU endpoint picture.
#include <SDL3/SDL.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "commit_fixture.h"
#include "compile_texels.h"
#include "content_hash_reference.h"
#include "gl_test_context.h"
#include "render/gl/gl_loader.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_endpoint.h"
#include "render/native_gpu/worker/native_gpu_worker.h"
#include "render/native_gpu/worker/native_targets.h"
#include "runtime/gpu/native/gpu_semantic.h"

using namespace commit_test;

namespace {

uint32_t xy(uint32_t x, uint32_t y) { return y << 16 | x; }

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
  void draw(std::vector<uint32_t> packet) {
    GpuSemanticDraw d{};
    ASSERT_EQ(gpu_native_semantic_from_gp0(packet.data(), int(packet.size()), &env_, &d), 1);
    gpu_native_environment_apply(packet.data(), int(packet.size()), &env_);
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
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  uint64_t handle_ = 0;
  GpuNativeEnvironment env_{};
};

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

}  // namespace
