// The compile entry over real sealed commits and the real services (a
// worker thread on SDL's offscreen driver): results and blockers of its
// edge cases, cancellation of an item the worker has not started, the
// duplicate of an unchanged frame, slot exhaustion, and the look-ahead of
// queued native-work commits while the first one executes.
#include <SDL3/SDL.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gl_test_context.h"
#include "presentation_fixture.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/native_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/services/native_present.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

using namespace commit_test;

namespace {

class CompileEntry : public presentation_test::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
    ASSERT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
  }
  void TearDown() override {
    native_gpu_worker_set_operation_delay(0);
    native_compile_set_recipe_audit(false);
    gl_renderer_set_native_wireframe(0);
    gl_renderer_native_shutdown();
    gl_test::stop();
    PresentationTest::TearDown();
  }

  // A sealed native-work commit that presents: an upload of a few texels
  // (none when `texels` is 0) under the fixture's 320 x 240 display.
  uint64_t native_commit(const SourceCommitIdentity& id, uint32_t texels = 8, uint16_t scale = 1,
                         uint16_t margin = 0) {
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = scale;
    if (margin) d.wide_width = uint16_t(320 + 2 * margin), d.wide_height = 240, d.side_margin = margin;
    const SourceCommitSourceKey key = source_key();
    uint64_t h = 0, sealed = 0;
    EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &h), 0u);
    EXPECT_EQ(od_render_source_commit_set_native_work(h, 1), 0u);
    if (texels) {
      std::vector<uint16_t> px(texels);
      for (uint32_t i = 0; i < texels; ++i) px[i] = uint16_t(0x1234 + 77 * i + id.source_sequence);
      SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, 16, 16, uint16_t(texels), 1);
      op.pixels = upload_pixels(px, uint16_t(texels), 1);
      EXPECT_EQ(od_render_source_commit_append_native_operation(h, &op), 0u);
    }
    EXPECT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
    return sealed;
  }
  // A sealed compositor commit: one cleared display pass over a surface.
  uint64_t compositor_commit(const SourceCommitIdentity& id) {
    const SourceCommitSourceKey key = source_key();
    const SemanticDisplayDescriptor d = display();
    SourceCommitPass p = pass(0, target_.ref, true);
    uint64_t h = 0, sealed = 0;
    EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h), 0u);
    EXPECT_EQ(od_render_source_commit_append_resource(h, &target_), 0u);
    EXPECT_EQ(od_render_source_commit_append_pass(h, &p), 0u);
    EXPECT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
    return sealed;
  }

  // A sealed native-work commit that presents a w x h block of one 15-bit
  // texel at (x, y) of the display.
  uint64_t block_commit(const SourceCommitIdentity& id, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                        uint16_t texel) {
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = 1;
    const SourceCommitSourceKey key = source_key();
    uint64_t c = 0, sealed = 0;
    EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &c), 0u);
    EXPECT_EQ(od_render_source_commit_set_native_work(c, 1), 0u);
    SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, x, y, w, h);
    op.pixels = upload_pixels(std::vector<uint16_t>(size_t(w) * h, texel), w, h);
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &op), 0u);
    EXPECT_EQ(od_render_source_commit_seal(c, &sealed), 0u);
    return sealed;
  }

  int compile(uint64_t handle) { return gl_renderer_native_compile_source(handle, &result_, &compiled_, 0); }
  // Calls again while the answer is 3 (the worker runs the item).
  int compile_until_done(uint64_t handle) {
    int r = 3;
    for (int i = 0; i < 4000 && r == 3; ++i) {
      r = compile(handle);
      if (r == 3) SDL_Delay(1);
    }
    return r;
  }
  // Waits until the worker has let the last published item go.
  static void settle() {
    for (int i = 0; i < 2000; ++i) {
      SDL_LockMutex(g_nsv.mutex);
      const bool idle = g_nsv.pending == nullptr;
      SDL_UnlockMutex(g_nsv.mutex);
      if (idle) return;
      SDL_Delay(1);
    }
  }
  static uint32_t endpoints_in_use() {
    SDL_LockMutex(g_nsv.mutex);
    uint32_t n = 0;
    for (const NativeEndpointSlot& e : g_nsv.endpoints) n += e.in_use;
    SDL_UnlockMutex(g_nsv.mutex);
    return n;
  }
  void release_result() {
    if (compiled_) gl_renderer_native_release_compiled(compiled_);
    if (result_.endpoint) gl_renderer_native_release_endpoint(&result_.endpoint);
  }

  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  GlNativeCompileResult result_{};
  GlNativeHandle compiled_ = 0;
};

TEST_F(CompileEntry, EdgeCases) {
  const uint64_t first = native_commit(identity(1));
  {
    SCOPED_TRACE("a null result record or compiled handle");
    EXPECT_EQ(gl_renderer_native_compile_source(first, nullptr, &compiled_, 0), 0);
    EXPECT_EQ(gl_renderer_native_compile_source(first, &result_, nullptr, 0), 0);
    EXPECT_EQ(native_compile_counters().calls, 0u);
  }
  {
    SCOPED_TRACE("a native commit is handed to the worker and published with an endpoint");
    EXPECT_EQ(compile(first), 3);
    EXPECT_EQ(compile_until_done(first), 1);
    SourceCommitHeader h{};
    ASSERT_EQ(od_render_source_commit_header_copy(first, &h), 0u);
    EXPECT_EQ(result_.epoch, h.identity.epoch);
    EXPECT_EQ(result_.source_sequence, h.identity.source_sequence);
    EXPECT_EQ(result_.guest_vblank, h.identity.guest_vblank);
    EXPECT_EQ(result_.scene_generation, h.identity.scene_generation);
    EXPECT_EQ(result_.semantic_digest, h.semantic_digest);
    EXPECT_EQ(result_.width, 320u);
    EXPECT_EQ(result_.height, 240u);
    EXPECT_NE(result_.format, 0u);
    EXPECT_EQ(result_.backend_generation, gl_renderer_native_services_generation());
    EXPECT_NE(result_.temporal_id, 0u);
    EXPECT_EQ(gl_renderer_native_status(compiled_), 1);
    NativeEndpointDisplay meta{};
    ASSERT_EQ(gl_renderer_native_endpoint_metadata(result_.endpoint, &meta), 1);
    EXPECT_EQ(meta.width, 320u);
    EXPECT_EQ(meta.content_key, result_.temporal_id);
  }
  {
    SCOPED_TRACE("an unchanged frame is a duplicate: 2, no endpoint slot");
    const uint32_t before = endpoints_in_use();
    const uint64_t again = native_commit(identity(2), 0);
    EXPECT_EQ(compile_until_done(again), 2);
    EXPECT_EQ(result_.endpoint, 0u);
    EXPECT_EQ(endpoints_in_use(), before);
    const NativeCompileCounters c = native_compile_counters();
    EXPECT_EQ(c.last_native.temporal_status, 7u);
    EXPECT_EQ(c.duplicates, 1u);
  }
  {
    SCOPED_TRACE("resolution factor 9: 0 with blocker 3");
    const uint64_t big = native_commit(identity(3));
    lane_of(big).header.display.resolution_scale = 9;
    settle();
    EXPECT_EQ(compile(big), 0);
    EXPECT_EQ(native_compile_counters().last.blocker.code, 3u);
  }
  {
    SCOPED_TRACE("ten endpoints in use: 3 with blocker 18; 22 compiled slots: 3 with blocker 21");
    const uint64_t comp = compositor_commit(identity(4));
    SDL_LockMutex(g_nsv.mutex);
    NativeEndpointSlot saved_endpoints[kNativeEndpointSlots];
    memcpy(saved_endpoints, g_nsv.endpoints, sizeof(saved_endpoints));
    for (NativeEndpointSlot& e : g_nsv.endpoints) e.in_use = 1;
    SDL_UnlockMutex(g_nsv.mutex);
    settle();
    EXPECT_EQ(compile(comp), 3);
    EXPECT_EQ(native_compile_counters().last.blocker.code, 18u);
    SDL_LockMutex(g_nsv.mutex);
    memcpy(g_nsv.endpoints, saved_endpoints, sizeof(saved_endpoints));
    NativeCompiledSlot saved_slots[kNativeCompiledSlots];
    memcpy(saved_slots, g_nsv.slots, sizeof(saved_slots));
    for (NativeCompiledSlot& s : g_nsv.slots) s.state = s.state ? s.state : 1;
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(compile(comp), 3);
    EXPECT_EQ(native_compile_counters().last.blocker.code, 21u);
    SDL_LockMutex(g_nsv.mutex);
    memcpy(g_nsv.slots, saved_slots, sizeof(saved_slots));
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(compile(comp), 1) << native_compile_counters().last.blocker.code;
    release_result();
  }
  const NativeCompileCounters c = native_compile_counters();
  EXPECT_EQ(c.failures, 1u);
  EXPECT_EQ(c.endpoints, 2u);
  EXPECT_EQ(c.native_compiles, 2u);
  {
    SCOPED_TRACE("stopped services");
    gl_renderer_native_shutdown();
    EXPECT_EQ(compile(native_commit(identity(5))), 0);
  }
}

// A frame whose wide geometry is new starts afresh (a cut); once it is
// published, the next frame continues it: the same frame again is a
// duplicate, as it is at 4:3.
TEST_F(CompileEntry, AFrameAfterAPublishedCutContinuesIt) {
  for (uint16_t margin : {0, 52}) {
    SCOPED_TRACE(margin);
    const uint64_t first = native_commit(identity(10 + 2 * margin), 8, 1, margin);
    EXPECT_EQ(compile_until_done(first), 1);
    release_result();
    const uint64_t again = native_commit(identity(11 + 2 * margin), 0, 1, margin);
    EXPECT_EQ(compile_until_done(again), 2);
    EXPECT_EQ(native_compile_counters().last_native.temporal_status, 7u);
    release_result();
    settle();
  }
}

// The worker composes the endpoint of a native commit and reads it back:
// that picture, not the CPU one, is what the endpoint holds (resident, keyed
// by its digest) and what a present puts in the window (no post filter). The
// second commit's block lands beside the first, which VRAM keeps.
TEST_F(CompileEntry, TheWorkersPictureIsPublishedAndPresented) {
  const int aa = g_glsettings.aa_mode;
  gl_renderer_set_antialiasing(0);
  struct Frame {
    uint16_t x;
    uint64_t key, predecessor;
  } frames[] = {{16, 0, 0}, {48, 0, 0}};
  for (uint32_t f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    Frame& k = frames[f];
    const uint64_t commit = block_commit(identity(f + 1), k.x, 20, 32, 16, 0x001F);
    ASSERT_EQ(compile_until_done(commit), 1) << native_compile_counters().last.blocker.code;
    k.key = result_.temporal_id;
    k.predecessor = result_.predecessor_temporal_id;
    const int slot = int(uint32_t(result_.endpoint)) - 1;
    ASSERT_GE(slot, 0);
    SDL_LockMutex(g_nsv.mutex);
    const NativeEndpointImage base = g_nsv.endpoints[slot].base;
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(base.state, uint32_t(kNativeImageResident));
    EXPECT_NE(base.color, 0u);
    EXPECT_EQ(base.post_filter, 1u);
    EXPECT_EQ(base.hash, result_.temporal_id);
    EXPECT_EQ(native_compile_counters().last_native.identity.source_sequence, f + 1);

    GlNativeHandle done = 0;
    ASSERT_EQ(gl_renderer_native_present(&result_, 1, 1, &done), 1);
    const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
    gl_renderer_native_swap();
    for (int i = 0; i < 2000 && gl_renderer_native_status(done) == 0; ++i) SDL_Delay(1);
    gl_renderer_native_release_compiled(done);
    int wrong = 0;
    for (int j = 0; j < 240; ++j)
      for (int x = 0; x < 320; ++x) {
        const int y = 239 - j;
        const bool inside = x >= 16 && x < k.x + 32 && y >= 20 && y < 36;
        const uint8_t* p = &window[(size_t(j) * 320 + x) * 4];
        wrong += inside ? !(p[0] == 248 && p[1] == 0 && p[2] == 0) : (p[0] | p[1] | p[2]) != 0;
      }
    EXPECT_EQ(wrong, 0);
    release_result();
    settle();
  }
  EXPECT_NE(frames[0].key, frames[1].key);
  EXPECT_EQ(frames[1].predecessor, frames[0].key) << "the second result follows the first";
  {
    SCOPED_TRACE("the same block again: work for the worker, but the same picture: a duplicate");
    const uint32_t before = endpoints_in_use();
    SDL_LockMutex(g_nsv.mutex);
    const uint64_t submitted = g_nsv.worker_counters.submitted;
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(compile_until_done(block_commit(identity(3), 48, 20, 32, 16, 0x001F)), 2);
    SDL_LockMutex(g_nsv.mutex);
    EXPECT_GT(g_nsv.worker_counters.submitted, submitted) << "the worker drew it; its read-back decided";
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(result_.endpoint, 0u);
    EXPECT_EQ(endpoints_in_use(), before);
    EXPECT_EQ(native_compile_counters().last_native.temporal_status, 7u);
  }
  gl_renderer_set_antialiasing(aa);
}

// Without a worker thread the item only moves when the owner services it:
// a second commit cancels an item still `submitted`, and waits for one
// that is `executing`.
TEST_F(CompileEntry, ASecondCommitCancelsOnlyAnItemNotStarted) {
  gl_renderer_native_stop_gpu_worker();
  const uint64_t a = native_commit(identity(1)), b = native_commit(identity(2));
  EXPECT_EQ(compile(a), 3);
  EXPECT_EQ(compile(b), 3);
  SDL_LockMutex(g_nsv.mutex);
  EXPECT_EQ(g_nsv.pending->stage, uint32_t(NATIVE_STAGE_CANCEL));
  SDL_UnlockMutex(g_nsv.mutex);
  EXPECT_EQ(gl_renderer_native_service(), 1);  // cancel -> idle
  EXPECT_EQ(compile(b), 3);                   // a discarded, b handed over
  SDL_LockMutex(g_nsv.mutex);
  ASSERT_NE(g_nsv.pending, nullptr);
  EXPECT_EQ(g_nsv.pending->handle, b);
  SDL_UnlockMutex(g_nsv.mutex);
  // b executing (the paced walk outlasts the inline slice): a third commit
  // waits.
  native_gpu_worker_set_operation_delay(2000000);
  EXPECT_EQ(gl_renderer_native_service(), 1);
  const uint64_t c = native_commit(identity(3));
  EXPECT_EQ(compile(c), 3);
  SDL_LockMutex(g_nsv.mutex);
  EXPECT_EQ(g_nsv.pending->handle, b);
  EXPECT_NE(g_nsv.pending->stage, uint32_t(NATIVE_STAGE_CANCEL));
  SDL_UnlockMutex(g_nsv.mutex);
  // Serviced until b is taken: bounded by time, not by a count of calls, so
  // a loaded machine that gives the paced walk fewer operations a slice
  // only makes it slower.
  int r = 3;
  const uint64_t give_up = SDL_GetTicksNS() + 20'000'000'000ull;
  while (r == 3 && SDL_GetTicksNS() < give_up) {
    gl_renderer_native_service();
    r = compile(b);
  }
  EXPECT_EQ(r, 1) << native_compile_counters().last.blocker.code;
  release_result();
}

// Four native-work commits queued for the presentation worker: while the
// first executes (slowly), the next two are compiled ahead and taken.
TEST_F(CompileEntry, LookAheadCompilesQueuedCommits) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool look_ahead;
    bool wireframe_change;  // entries queued, then the setting changes
  } cases[] = {
      {"plain", [] {}, true, false},
      {"recipe audit", [] { native_compile_set_recipe_audit(true); }, false, false},
      {"geometry frame", [] { g_nsv.switches.geometry_frame = 1000; }, false, false},
      {"wireframe changed", [] {}, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    gl_renderer_native_shutdown();
    od_render_semantic_presentation_reset();
    ASSERT_EQ(od_render_presentation_lifecycle_claim_open(presentation_test::kOwner), 0);
    ASSERT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
    k.arrange();
    std::vector<uint64_t> handles;
    for (uint64_t v = 1; v <= 4; ++v) {
      ASSERT_EQ(od_render_timeline_source_boundary(v, cycle_of(v)), 0);
      SourceCommitIdentity id{};
      ASSERT_EQ(od_render_timeline_next_work_identity(kScene, cycle_of(v) + 10, &id), 0);
      handles.push_back(native_commit(id, 64));
      ASSERT_EQ(od_render_source_queue_publish(handles.back()), 0);
    }
    native_gpu_worker_set_operation_delay(20000000);
    for (int i = 0; i < 4000 && od_render_source_queue_peek(0); ++i) {
      od_render_worker_compile_next(&compile_);
      if (i == 2) {
        native_gpu_worker_set_operation_delay(0);
        if (k.wireframe_change) gl_renderer_set_native_wireframe(1);
      }
      SDL_Delay(1);
    }
    native_gpu_worker_set_operation_delay(0);
    EXPECT_EQ(od_render_source_queue_peek(0), 0u);
    const NativeCompileCounters c = native_compile_counters();
    EXPECT_EQ(c.lookahead_compiles != 0, k.look_ahead);
    EXPECT_EQ(c.lookahead_hits != 0, k.look_ahead && !k.wireframe_change);
    EXPECT_LE(c.lookahead_hits, c.lookahead_compiles);
    EXPECT_EQ(c.endpoints, 4u);
    native_compile_set_recipe_audit(false);
    gl_renderer_set_native_wireframe(0);
    g_nsv.switches.geometry_frame = 0;
  }
}

}  // namespace
