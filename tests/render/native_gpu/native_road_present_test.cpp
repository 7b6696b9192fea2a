// The whole native road on its threads with the real native GPU services:
// a guest thread publishes one sealed native-work commit per frame (an
// upload that clears a band of VRAM, then two red quads decoded from their
// GP0 packets that move along it), the presentation host's worker
// compiles them through the compile entry and the native GPU worker, and
// the owner thread pumps the host, which presents and swaps the pictures.
// Every swapped frame is read back before its swap and compared with the
// block its commit placed; then the shutdown order leaves nothing in use.
// Then the same road with phases: a commit every second guest frame whose
// block motion continuity carries between frames, on a clock the presenter
// loop drives, so every phase is shown however slow the machine. Once on
// SDL's offscreen driver and once under an X server of its own.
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
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/motion/native_motion.h"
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
  // With phases the block may stand between two frames' places: the swap
  // records where its red columns begin and how many red pixels it has.
  bool phases = false;
  std::vector<std::pair<int, uint64_t>> blocks;  // first red column, red pixels
  std::vector<uint64_t> phase_golden{10, 11, 60, 61};  // swaps written as PNG
} g_swaps;

// The clock the presentation host and motion continuity read when the test
// drives time: it moves only when the test moves it.
std::atomic<uint64_t> g_driven_ns{0};
uint8_t driven_host_clock(uint64_t* out) {
  *out = g_driven_ns.load();
  return 1;
}
uint64_t driven_motion_clock() { return g_driven_ns.load(); }
uint64_t driven_tick(void*) { return g_driven_ns.load(); }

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
  if (g_swaps.phases) {
    int first = -1;
    uint64_t red = 0, other = 0;
    for (int j = 0; j < 240; ++j)
      for (int x = 0; x < 320; ++x) {
        const uint8_t* p = &window[(size_t(j) * 320 + x) * 4];
        const bool is_red = p[0] >= 248 && p[1] == 0 && p[2] == 0;
        const bool in_band = 239 - j >= kBandY && 239 - j < kBandY + kBandH;
        if (is_red && in_band) {
          ++red;
          if (first < 0 || x < first) first = x;
        } else if (p[0] | p[1] | p[2]) {
          ++other;
        }
      }
    g_swaps.wrong_pixels += other;
    g_swaps.blocks.emplace_back(first, red);
    if (std::find(g_swaps.phase_golden.begin(), g_swaps.phase_golden.end(), g_swaps.vblanks.size()) !=
        g_swaps.phase_golden.end())
      gl_test::write_png("native_road_phase_swap_" + std::to_string(g_swaps.vblanks.size()) + ".png", 320, 240, window);
    g_swaps.vblanks.push_back(vblank);
    return;
  }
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
    shut_down_with_nothing_in_use();
  }

  // Frame v's commit of a block that moves smoothly: the displayed target
  // begun and filled black, then the block's two halves as keyed quads whose
  // corners carry their identities, on a display of 60 frames a second, so
  // motion continuity can carry the block between two frames.
  uint64_t moving_commit(uint64_t v) {
    if (boundary_ != v) {
      if (od_render_timeline_source_boundary(v, cycle_of(v)) != 0) return 0;
      boundary_ = v;
    }
    SourceCommitIdentity id{};
    if (od_render_timeline_next_work_identity(kScene, cycle_of(v) + 10, &id) != 0) return 0;
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = 1;
    d.frames_per_second = 60;
    const SourceCommitSourceKey key = source_key();
    uint64_t h = 0, sealed = 0;
    if (od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &h) != 0) return 0;
    od_render_source_commit_set_native_work(h, 1);
    const SourceCommitNativeOperation begin = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240);
    SourceCommitNativeOperation fill = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
    fill.fill = 0;
    if (od_render_source_commit_append_native_operation(h, &begin) != 0 ||
        od_render_source_commit_append_native_operation(h, &fill) != 0)
      return 0;
    const uint32_t x0 = block_x(v), xm = x0 + kBlockW / 2, x1 = x0 + kBlockW, y0 = kBandY, y1 = kBandY + kBandH;
    const uint32_t halves[2][2] = {{x0, xm}, {xm, x1}};
    for (uint32_t q = 0; q < 2; ++q) {
      const uint32_t a = halves[q][0], b = halves[q][1];
      const uint32_t quad[5] = {0x280000FFu, y0 << 16 | a, y0 << 16 | b, y1 << 16 | a, y1 << 16 | b};
      GpuNativeEnvironment env{};
      env.draw_right = 1023, env.draw_bottom = 511;
      GpuSemanticDraw draw{};
      if (!gpu_native_semantic_from_gp0(quad, 5, &env, &draw)) return 0;
      draw.interpolation_scene = 0x5100 + q;
      draw.interpolation_id = 7;
      draw.interpolation_index = q;
      draw.interpolation_identity_set = 1;
      const int corner[2][3] = {{0, 1, 2}, {2, 1, 3}};
      for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) {
          GpuSemanticVertex& c = draw.triangles[t].v[k];
          c.corner_id = 7, c.corner_number = q << 2 | uint32_t(corner[t][k]), c.corner_identity_set = 1;
        }
      SourceCommitNativeOperation op = semantic_op(draw);
      if (od_render_source_commit_append_native_operation(h, &op) != 0) return 0;
    }
    if (od_render_source_commit_seal(h, &sealed) != 0) return 0;
    return od_render_source_queue_publish(sealed) == 0 ? sealed : 0;
  }

  // The road with phases: one commit every second guest frame, and a clock
  // that the presenter loop moves only while nothing waits to be compiled,
  // so no compile, however slow the machine, can miss its deadline.
  void run_phases() {
    constexpr uint64_t kCommits = 60, kPeriod = 16666667;
    g_driven_ns = 1'000'000'000;
    od_render_presentation_host_set_clock(driven_host_clock);
    native_motion_set_clock(driven_motion_clock);
    // The presenter's tick is the services' clock: the driven one here.
    GlNativePresentServices present = present_;
    present.tick = driven_tick;
    uint64_t epoch = 0;
    ASSERT_EQ(od_render_presentation_lifecycle_close(presentation_test::kOwner, 0, &epoch), 0);
    PresentationHost* host = od_render_presentation_host_start(&compile_, &present, kPeriod);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(od_render_presentation_host_rebind_owner(host), 1);
    ASSERT_EQ(od_render_presentation_host_sync_source_clock(host, cycle_of(0), 0, 0, 1, 1), 1);
    const uint64_t start = g_driven_ns.load();
    {
      std::lock_guard<std::mutex> l(g_swaps.m);
      g_swaps.armed = true, g_swaps.phases = true;
      g_swaps.vblanks.clear(), g_swaps.blocks.clear();
      g_swaps.wrong_pixels = 0, g_swaps.not_resident = 0;
    }
    // Commit v goes out once the clock reaches the time of frame v - 2.
    std::atomic<uint64_t> next_due{start}, published{0};
    std::atomic<bool> guest_done{false};
    std::thread guest([&] {
      for (uint64_t n = 1; n <= kCommits; ++n) {
        const uint64_t v = 2 * n;
        while (g_driven_ns.load() < next_due.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint64_t h = 0;
        for (int tries = 0; !h && tries < 20000; ++tries) {
          if (od_render_source_queue_has_capacity()) h = moving_commit(v);
          if (!h) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!h) break;
        ++published;
        next_due = start + v * kPeriod;
        od_render_presentation_host_notify(host);
      }
      next_due = UINT64_MAX;
      guest_done = true;
    });
    const auto quiet_limit = std::chrono::seconds(30);
    auto last_change = std::chrono::steady_clock::now();
    size_t seen = 0;
    for (;;) {
      uint64_t wait = 0;
      if (!od_render_presentation_host_pump(host) || !od_render_presentation_host_time_until_pump(host, &wait)) break;
      PresentationDiagnostics d{};
      od_render_semantic_presentation_diagnostics(&d);
      // Time moves only while every published commit is compiled, and
      // never past the next commit's publication.
      if (d.compiled >= published.load() && d.source_queue_count == 0) {
        uint64_t to = g_driven_ns.load() + std::clamp<uint64_t>(wait, 100000, 2000000);
        to = std::min(to, next_due.load());
        if (to > g_driven_ns.load()) g_driven_ns = to;
      }
      size_t now_seen;
      uint64_t newest = 0;
      {
        std::lock_guard<std::mutex> l(g_swaps.m);
        now_seen = g_swaps.vblanks.size();
        if (now_seen) newest = g_swaps.vblanks.back();
      }
      if (now_seen != seen) seen = now_seen, last_change = std::chrono::steady_clock::now();
      if (guest_done && newest == 2 * kCommits) break;
      if (std::chrono::steady_clock::now() - last_change > quiet_limit) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    guest.join();
    {
      std::lock_guard<std::mutex> l(g_swaps.m);
      g_swaps.armed = false, g_swaps.phases = false;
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
    od_render_presentation_host_set_clock(nullptr);
    native_motion_set_clock(nullptr);

    EXPECT_EQ(published.load(), kCommits);
    EXPECT_EQ(s.diagnostics.endpoint_validation_failures, 0u);
    for (const uint64_t mismatches : s.diagnostics.endpoint_mismatches) EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(present_failures, 0u) << "last present blocker " << last_blocker;
    std::lock_guard<std::mutex> l(g_swaps.m);
    const std::vector<uint64_t>& v = g_swaps.vblanks;
    ASSERT_GT(v.size(), 10u);
    EXPECT_EQ(v.back(), 2 * kCommits) << "the last frame is shown";
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "frames are shown in rising sequence";
    EXPECT_EQ(g_swaps.wrong_pixels, 0u);
    EXPECT_EQ(g_swaps.not_resident, 0u);
    // Every swap shows the whole block, at its frame's place or, in a phase,
    // between the places of its frame and the one before.
    uint64_t between = 0, misplaced = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const auto [first, red] = g_swaps.blocks[i];
      EXPECT_EQ(red, uint64_t(kBlockW) * kBandH) << "swap " << i;
      const int here = block_x(v[i]), before = v[i] > 2 ? block_x(v[i] - 2) : here;
      if (first == here) continue;
      if (before < here && first > before && first < here)
        ++between;
      else
        ++misplaced;
    }
    EXPECT_EQ(misplaced, 0u);
    EXPECT_GE(between, kCommits / 2) << "phases between most frames";
    printf("%zu swaps, %llu of them phases\n", v.size(), (unsigned long long)between);
    EXPECT_EQ(s.diagnostics.phases, between);
    shut_down_with_nothing_in_use();
  }

  // Nothing the services handed out is left in use, and shutting them down
  // releases everything the commits held.
  void shut_down_with_nothing_in_use() {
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
TEST_F(NativeRoad, PhasesAppearBetweenFramesOnADrivenClock) { run_phases(); }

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
TEST_F(NativeRoadXvfb, PhasesAppearBetweenFramesOnADrivenClock) { run_phases(); }

}  // namespace
