// The whole native road on its threads with the real native GPU services:
// a guest thread publishes one sealed native-work commit per frame (an
// upload that clears a band of VRAM, then two red quads decoded from their
// GP0 packets that move along it), the presentation host's worker
// compiles them through the compile entry and the native GPU worker, and
// the owner thread pumps the host, which presents and swaps the pictures.
// Every swapped frame is read back before its swap and compared with the
// block its commit placed; then the shutdown order leaves nothing in use.
// Once on SDL's offscreen driver and once under an X server of its own.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "game/native_render/presentation/presentation_host.h"
#include "presentation_fixture.h"
#include "render/gl/gl_post.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "support/xvfb.h"

using namespace commit_test;

namespace {

constexpr uint64_t kFrames = 120;
constexpr uint16_t kBandY = 100, kBandH = 16, kBlockW = 32;

uint16_t block_x(uint64_t vblank) { return uint16_t(8 + (vblank * 2) % 256); }

// What the swaps showed: per swapped frame its guest vblank and the pixels
// that differ from the block of that vblank.
struct Swaps {
  std::mutex m;
  bool armed = false;
  std::vector<uint64_t> vblanks;
  uint64_t wrong_pixels = 0;
  uint64_t not_resident = 0;  // frames shown from an endpoint the worker did not fill
  std::vector<uint64_t> golden{30, 90};  // frames written as PNG
} g_swaps;

}  // namespace

// The swap's hook before a swap on the owner thread: the back buffer holds
// the frame about to be shown.
extern "C" void psx_runtime_menu_pre_swap_target(uint32_t) {
  std::lock_guard<std::mutex> l(g_swaps.m);
  if (!g_swaps.armed) return;
  uint64_t vblank = 0;
  bool resident = false;
  {
    SDL_LockMutex(g_nsv.mutex);
    const int i = native_handle_slot(g_nsv.book.pending_endpoint, kNativeEndpointSlots);
    if (i >= 0) vblank = g_nsv.endpoints[i].retained.vblank;
    if (i >= 0) resident = g_nsv.endpoints[i].base.state == kNativeImageResident;
    SDL_UnlockMutex(g_nsv.mutex);
  }
  if (!vblank) return;
  g_swaps.not_resident += !resident;
  const std::vector<uint8_t> window = gl_test::read_window(0, 0, 320, 240);
  const uint16_t x0 = block_x(vblank);
  for (int j = 0; j < 240; ++j)
    for (int x = 0; x < 320; ++x) {
      const int y = 239 - j;
      const bool inside = x >= x0 && x < x0 + kBlockW && y >= kBandY && y < kBandY + kBandH;
      const uint8_t* p = &window[(size_t(j) * 320 + x) * 4];
      // The worker's draws widen 5-bit colour to 8 bits by scaling (31 ->
      // 255), its uploads by shifting (31 -> 248).
      g_swaps.wrong_pixels += inside ? !(p[0] >= 248 && p[1] == 0 && p[2] == 0) : (p[0] | p[1] | p[2]) != 0;
    }
  if (std::find(g_swaps.golden.begin(), g_swaps.golden.end(), vblank) != g_swaps.golden.end())
    gl_test::write_png("native_road_frame_" + std::to_string(vblank) + ".png", 320, 240, window);
  g_swaps.vblanks.push_back(vblank);
}

namespace {

class NativeRoad : public presentation_test::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240, driver_)) << error;
    ASSERT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
    aa_ = g_glsettings.aa_mode;
    gl_renderer_set_antialiasing(0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      gl_renderer_set_antialiasing(aa_);
      gl_renderer_native_shutdown();
      gl_test::stop();
    }
    PresentationTest::TearDown();
  }

  // Frame v's commit: the band of VRAM rows uploaded black, then the block
  // drawn from two GP0 packets (flat red quads), so the picture depends on
  // this commit alone.
  // A refused begin (every commit lane still held by the consumer) is
  // retried; the frame's boundary is sent once, since a second boundary for
  // the same vblank is refused as a duplicate.
  uint64_t frame_commit(uint64_t v) {
    if (boundary_ != v) {
      if (od_render_timeline_source_boundary(v, cycle_of(v)) != 0) return 0;
      boundary_ = v;
    }
    SourceCommitIdentity id{};
    if (od_render_timeline_next_work_identity(kScene, cycle_of(v) + 10, &id) != 0) return 0;
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = 1;
    const SourceCommitSourceKey key = source_key();
    uint64_t h = 0, sealed = 0;
    if (od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &h) != 0) return 0;
    od_render_source_commit_set_native_work(h, 1);
    SourceCommitNativeOperation clear = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, 0, kBandY, 320, kBandH);
    clear.pixels = upload_pixels(std::vector<uint16_t>(size_t(320) * kBandH, 0), 320, kBandH);
    if (od_render_source_commit_append_native_operation(h, &clear) != 0) return 0;
    // The block in two halves, each its own packet.
    const uint32_t x0 = block_x(v), xm = x0 + kBlockW / 2, x1 = x0 + kBlockW, y0 = kBandY, y1 = kBandY + kBandH;
    const uint32_t halves[2][2] = {{x0, xm}, {xm, x1}};
    for (const auto& half : halves) {
      const uint32_t a = half[0], b = half[1];
      const uint32_t quad[5] = {0x280000FFu, y0 << 16 | a, y0 << 16 | b, y1 << 16 | a, y1 << 16 | b};
      GpuNativeEnvironment env{};
      env.draw_right = 1023, env.draw_bottom = 511;
      GpuSemanticDraw draw{};
      if (!gpu_native_semantic_from_gp0(quad, 5, &env, &draw)) return 0;
      SourceCommitNativeOperation op = semantic_op(draw);
      if (od_render_source_commit_append_native_operation(h, &op) != 0) return 0;
    }
    if (od_render_source_commit_seal(h, &sealed) != 0) return 0;
    return od_render_source_queue_publish(sealed) == 0 ? sealed : 0;
  }

  void run_road() {
    uint64_t epoch = 0;
    ASSERT_EQ(od_render_presentation_lifecycle_close(presentation_test::kOwner, 0, &epoch), 0);
    PresentationHost* host = od_render_presentation_host_start(&compile_, &present_, 16666667);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(od_render_presentation_host_rebind_owner(host), 1);
    {
      std::lock_guard<std::mutex> l(g_swaps.m);
      g_swaps.armed = true;
      g_swaps.vblanks.clear();
      g_swaps.wrong_pixels = 0;
      g_swaps.not_resident = 0;
    }
    std::atomic<bool> guest_done{false};
    std::atomic<uint64_t> published{0};
    std::thread guest([&] {
      for (uint64_t v = 1; v <= kFrames; ++v) {
        uint64_t h = 0;
        for (int tries = 0; !h && tries < 20000; ++tries) {
          if (od_render_source_queue_has_capacity()) h = frame_commit(v);
          if (!h) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!h) break;
        ++published;
        od_render_presentation_host_notify(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
      }
      guest_done = true;
    });
    // The presenter loop on this (the owner) thread, until the guest is
    // done and the last frame was shown or nothing moves for a while.
    const auto quiet_limit = std::chrono::seconds(20);
    auto last_change = std::chrono::steady_clock::now();
    size_t seen = 0;
    for (;;) {
      uint64_t wait = 0;
      if (!od_render_presentation_host_pump(host) || !od_render_presentation_host_time_until_pump(host, &wait)) break;
      size_t now_seen;
      uint64_t newest = 0;
      {
        std::lock_guard<std::mutex> l(g_swaps.m);
        now_seen = g_swaps.vblanks.size();
        if (now_seen) newest = g_swaps.vblanks.back();
      }
      if (now_seen != seen) seen = now_seen, last_change = std::chrono::steady_clock::now();
      if (guest_done && newest == kFrames) break;
      if (std::chrono::steady_clock::now() - last_change > quiet_limit) break;
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<uint64_t>(wait, 2000000)));
    }
    guest.join();
    {
      std::lock_guard<std::mutex> l(g_swaps.m);
      g_swaps.armed = false;
    }
    PresentationHostSnapshot s{};
    ASSERT_EQ(od_render_presentation_host_snapshot(host, &s), 1);
    SDL_LockMutex(g_nsv.mutex);
    const uint64_t present_failures = g_nsv.book.failures;
    const uint32_t last_blocker = g_nsv.book.last_blocker;
    SDL_UnlockMutex(g_nsv.mutex);
    od_render_presentation_host_shutdown(host);
    EXPECT_EQ(od_render_presentation_host_join(host), 1);
    EXPECT_EQ(od_render_presentation_host_destroy(host), 1);

    EXPECT_EQ(published.load(), kFrames);
    EXPECT_EQ(s.diagnostics.endpoint_validation_failures, 0u);
    EXPECT_EQ(present_failures, 0u) << "last present blocker " << last_blocker;
    std::lock_guard<std::mutex> l(g_swaps.m);
    const std::vector<uint64_t>& v = g_swaps.vblanks;
    ASSERT_GT(v.size(), 10u);
    EXPECT_EQ(v.back(), kFrames) << "the last frame is shown";
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "frames are shown in rising sequence";
    EXPECT_EQ(g_swaps.wrong_pixels, 0u);
    EXPECT_EQ(g_swaps.not_resident, 0u) << "every frame shown is the worker's picture";
    // Nothing the services handed out is left in use.
    SDL_LockMutex(g_nsv.mutex);
    uint32_t endpoints = 0, slots = 0;
    for (const NativeEndpointSlot& e : g_nsv.endpoints) endpoints += e.in_use;
    for (const NativeCompiledSlot& c : g_nsv.slots) slots += c.state != 0;
    SDL_UnlockMutex(g_nsv.mutex);
    EXPECT_EQ(endpoints, 0u);
    EXPECT_EQ(slots, 0u);
    gl_renderer_native_shutdown();
    EXPECT_EQ(gl_renderer_native_services_active(), 0);
    commit_test::expect_all_released();
  }

  uint64_t boundary_ = 0;  // the vblank whose boundary was sent
  const char* driver_ = nullptr;
  bool started_ = false;
  int aa_ = 0;
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
};

TEST_F(NativeRoad, FramesFromTheGuestAppearInTheWindow) { run_road(); }

class NativeRoadXvfb : public NativeRoad {
 protected:
  void SetUp() override {
    if (!test_support::Xvfb::available()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(xvfb_.start("640x480x24"));
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    driver_ = "x11";
    NativeRoad::SetUp();
  }
  void TearDown() override {
    NativeRoad::TearDown();
    unsetenv("DISPLAY");
  }
  test_support::Xvfb xvfb_;
};

TEST_F(NativeRoadXvfb, FramesFromTheGuestAppearInTheWindow) { run_road(); }

}  // namespace
