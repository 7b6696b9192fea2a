// Compiled-commit and endpoint slots: the handle check, status, release and
// endpoint reclaim.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "native_services_fixture.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

// Publishes compiled commits, present completions and endpoints straight into the slot tables,
// then questions them through the gl_renderer_native calls with good, malformed and outdated
// handles. A handle holds the slot index plus one in its low 32 bits and the slot's generation in
// its high 32, so index 0 at generation 5 is 5 << 32 | 1. The tables live in g_nsv, and the
// helpers hold its mutex from claim to publish. A completion refers to the endpoint made with a
// commit, so publish_commit has to run before publish_completion.
class NativeSlotsTest : public NativeServicesTest {
 protected:
  void SetUp() override {
    NativeServicesTest::SetUp();
    ASSERT_EQ(start(), 1);
  }
  // A compiled commit (kind 1, ready) over a new endpoint.
  GlNativeHandle publish_commit(GlNativeHandle* endpoint) {
    SDL_LockMutex(g_nsv.mutex);
    NativeEndpointRetained r{};
    r.display.width = 320, r.display.height = 240, r.display.format = 1;
    // Sixteen bytes are enough for a 320 x 240 display here, as these tests check only the pointer
    // and don't read pixels. The block isn't freed here: it becomes the endpoint's staging buffer
    // and goes when the endpoint is reclaimed.
    uint32_t* pixels = static_cast<uint32_t*>(calloc(4, 4));
    *endpoint = native_endpoint_fill(r, 0, pixels);
    const int slot = native_compiled_slot_claim();
    const GlNativeHandle h = native_compiled_slot_publish(slot, 1, 2, nullptr, uint32_t(*endpoint) - 1,
                                                          uint32_t(*endpoint >> 32));
    SDL_UnlockMutex(g_nsv.mutex);
    return h;
  }
  // A present completion of the endpoint, fenced on the main context.
  GlNativeHandle publish_completion(GlNativeHandle endpoint) {
    // The fence goes in before Finish, so it has signalled by the time the completion is published
    // and a status call needs no wait.
    void* fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    g_gl.Finish();
    SDL_LockMutex(g_nsv.mutex);
    const int slot = native_compiled_slot_claim();
    const GlNativeHandle h =
        native_compiled_slot_publish(slot, 2, 1, fence, uint32_t(endpoint) - 1, uint32_t(endpoint >> 32));
    // Counts the completion as a user of the endpoint. Without this, releasing the commit and the
    // endpoint would reclaim the pixels while the completion still refers to them.
    ++g_nsv.endpoints[uint32_t(endpoint) - 1].references;
    SDL_UnlockMutex(g_nsv.mutex);
    return h;
  }
};

TEST_F(NativeSlotsTest, MalformedHandlesAreInvalid) {
  GlNativeHandle endpoint;
  const GlNativeHandle good = publish_commit(&endpoint);
  ASSERT_EQ(gl_renderer_native_status(good), 1);
  NativeEndpointDisplay display{};
  ASSERT_EQ(gl_renderer_native_endpoint_metadata(endpoint, &display), 1);
  EXPECT_EQ(display.width, 320u);
  const uint64_t gen = good >> 32, egen = endpoint >> 32;
  struct Case {
    const char* name;
    GlNativeHandle compiled, endpoint;
  };
  // Each row damages one half of a valid handle and keeps the other, so the refusal can only come
  // from that half. Low halves 23 and 11 name indexes 22 and 10, since the index is stored plus
  // one.
  const Case cases[] = {
      {"generation half 0", good & 0xFFFFFFFFu, endpoint & 0xFFFFFFFFu},
      {"slot half 0", gen << 32, egen << 32},
      {"past the table", gen << 32 | 23, egen << 32 | 11},
      {"another generation", (gen + 1) << 32 | (good & 0xFFFFFFFFu), (egen + 1) << 32 | (endpoint & 0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gl_renderer_native_status(c.compiled), 2);
    gl_renderer_native_release_compiled(c.compiled);
    gl_renderer_native_release_endpoint(&c.endpoint);
    // The 77 is a marker: a refused query has to return 0 and also leave the caller's struct as it
    // was.
    NativeEndpointDisplay untouched{};
    untouched.width = 77;
    EXPECT_EQ(gl_renderer_native_endpoint_metadata(c.endpoint, &untouched), 0);
    EXPECT_EQ(untouched.width, 77u);
  }
  EXPECT_EQ(gl_renderer_native_status(good), 1);  // none of them touched the real slots
  EXPECT_EQ(gl_renderer_native_endpoint_metadata(endpoint, &display), 1);
  gl_renderer_native_release_endpoint(nullptr);
}

TEST_F(NativeSlotsTest, ReusedSlotsRefuseOldHandles) {
  GlNativeHandle endpoint;
  const GlNativeHandle old = publish_commit(&endpoint);
  gl_renderer_native_release_compiled(old);
  EXPECT_EQ(gl_renderer_native_status(old), 2);
  GlNativeHandle endpoint2;
  const GlNativeHandle fresh = publish_commit(&endpoint2);
  EXPECT_EQ(uint32_t(fresh), uint32_t(old));  // the same slot, republished
  EXPECT_EQ(gl_renderer_native_status(old), 2);
  // The old handle names the slot that fresh now occupies. If release looked at the index alone,
  // it would free the new commit and the next check would read 2.
  gl_renderer_native_release_compiled(old);  // does nothing
  EXPECT_EQ(gl_renderer_native_status(fresh), 1);

  // A slot claimed by a compile that has not published (kind 0 or a kind-1
  // slot in state 1) is not ready.
  SDL_LockMutex(g_nsv.mutex);
  const int slot = native_compiled_slot_claim();
  const GlNativeHandle pending = native_compiled_slot_publish(slot, 1, 1, nullptr, 0, 0);
  // The generation wraps past 2^32 - 1 to 1.
  g_nsv.slots[slot].generation = 0xFFFFFFFFu;
  // Publishing steps the generation on. One past 0xFFFFFFFF would be 0, which the handle check
  // refuses, so the count has to skip to 1.
  const GlNativeHandle wrapped = native_compiled_slot_publish(slot, 1, 2, nullptr, 0, 0);
  // Takes the slot back from ready (2) to 1. The generation in wrapped still matches, so its
  // status of 2 comes from the state.
  g_nsv.slots[slot].state = 1;
  SDL_UnlockMutex(g_nsv.mutex);
  EXPECT_EQ(wrapped >> 32, 1u);
  EXPECT_EQ(gl_renderer_native_status(pending), 2);
  EXPECT_EQ(gl_renderer_native_status(wrapped), 2);
}

TEST_F(NativeSlotsTest, CompletionsAnswerOnlyOnThePresentingThread) {
  GlNativeHandle endpoint;
  const GlNativeHandle commit = publish_commit(&endpoint);
  const GlNativeHandle done = publish_completion(endpoint);
  int there = -1;
  std::thread host([&] {
    there = gl_renderer_native_status(done);
    gl_renderer_native_release_compiled(done);  // not the presenting thread: nothing
  });
  host.join();
  EXPECT_EQ(there, 2);
  EXPECT_EQ(gl_renderer_native_status(done), 1);  // its fence has signalled

  // Released while the completion still shows it: the pixels stay.
  gl_renderer_native_release_compiled(commit);
  gl_renderer_native_release_endpoint(&endpoint);
  // A reference to the slot itself, not a copy, so the checks after the last release see the
  // reclaim happen.
  const NativeEndpointSlot& e = g_nsv.endpoints[uint32_t(endpoint) - 1];
  EXPECT_EQ(e.in_use, 1u);
  EXPECT_NE(e.base.staging, nullptr);
  gl_renderer_native_release_compiled(done);
  EXPECT_EQ(e.in_use, 0u);  // reclaimed without a further call
  EXPECT_EQ(e.base.staging, nullptr);
  EXPECT_EQ(gl_renderer_native_status(done), 2);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
}

TEST_F(NativeSlotsTest, ContextGuards) {
  EXPECT_EQ(native_presenting_thread_is_current(), 1);
  EXPECT_EQ(native_context_is_current(), 1);
  ASSERT_EQ(native_present_context_enter(), 1);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_nsv.presenting_context);
  EXPECT_EQ(native_context_is_current(), 0);
  native_present_context_leave();
  EXPECT_EQ(SDL_GL_GetCurrentContext(), g_glctx.context);
  int there = -1, enter_there = -1;
  // A refused enter returns 0 and gets no matching leave; only the successful enter above is
  // paired with one.
  std::thread other([&] {
    there = native_presenting_thread_is_current();
    enter_there = native_present_context_enter();
  });
  other.join();
  EXPECT_EQ(there, 0);
  EXPECT_EQ(enter_there, 0);
}

}  // namespace
