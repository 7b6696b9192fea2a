// Native presentation scheduling with a fake presentation host and a clock
// the test drives (sleeps move it on): the test ROM's shell runs the
// VBlank-counting program on the guest fiber, which yields to the host at
// every VBlank while it runs ahead; the wall clock's guest-time conversion;
// the presenter thread's start, pumps and failure; the fail-closed text.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <vector>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "guest_harness.h"
#include "host/run/native/native_clock.h"
#include "host/run/native/native_present.h"
#include "host/run/native/native_services.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/native_render/native_work/native_work.h"
#include "runtime/gpu/gpu_hooks.h"
#include "host/run/native/native_gate.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/runtime/native_mode_control.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/video_settings.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_side.h"
#include "state/replay/replay_internal.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/gpu/gpu_vblank.h"
#include "support/temp_path.h"

namespace {

struct FakeHost {
  std::atomic<uint64_t> now{1000000000ull};
  std::atomic<uint64_t> pumps{0}, waits{0}, syncs{0}, notifies{0}, pumps_without_hold{0};
  std::atomic<bool> pump_fails{false};
  std::atomic<bool> stop{false};  // a stop request or the window's close pending
  int token = 0;
  bool services_ok = true, start_ok = true, hold_ok = true;
  uint64_t period = 0;
  PresentationHoldPresenter hold = nullptr;
  int hold_calls = 0;
  void (*worker_notify)(void*) = nullptr;
  void* worker_user = nullptr;
  // The native view as the authority and the renderer were asked for it.
  bool auth_view_ok = true, view_ok = true;
  std::vector<std::array<int, 5>> auth_views, views;
};
FakeHost* s_fake = nullptr;

uint64_t fake_now() { return s_fake->now.load(); }
void fake_sleep(uint64_t ns) {
  s_fake->now += ns;
  std::this_thread::yield();
}
void no_events() {}
int fake_stop_wanted() { return s_fake->stop.load() ? 1 : 0; }
int fake_gpu_services(GlNativeCompileServices*, GlNativePresentServices*) { return s_fake->services_ok ? 1 : 0; }
void* fake_start(const GlNativeCompileServices*, const GlNativePresentServices*, uint64_t period) {
  s_fake->period = period;
  return s_fake->start_ok ? &s_fake->token : nullptr;
}
int fake_hold(void*, PresentationHoldPresenter hold) {
  s_fake->hold = hold;
  ++s_fake->hold_calls;
  return s_fake->hold_ok ? 1 : 0;
}
void fake_worker_notify(void (*notify)(void*), void* user) {
  s_fake->worker_notify = notify;
  s_fake->worker_user = user;
}
int fake_auth_view(int on, int n, int d, int w, int h) {
  s_fake->auth_views.push_back({on, n, d, w, h});
  return s_fake->auth_view_ok ? 1 : 0;
}
int fake_view(int on, int n, int d, int w, int h) {
  s_fake->views.push_back({on, n, d, w, h});
  return s_fake->view_ok ? 1 : 0;
}
int fake_pump(void*) {
  ++s_fake->pumps;
  if (!s_fake->hold) ++s_fake->pumps_without_hold;
  return s_fake->pump_fails.load() ? 0 : 1;
}
int fake_until_pump(void*, uint64_t* ns) {
  *ns = 1000000;
  return 1;
}
int fake_until_present(void*, uint64_t* ns) {
  *ns = 4000000;
  return 1;
}
int ok(void*) { return 1; }
int ok0() { return 1; }
void ignore0() {}
int none0() { return 0; }
int fake_period(void*, uint64_t) { return 1; }
void ignore(void*) {}
void fake_notify(void*) { ++s_fake->notifies; }
int fake_sync(void*, uint64_t, int64_t, uint64_t, int, int) {
  ++s_fake->syncs;
  return 1;
}
int fake_snapshot(void*, HostPresentationSnapshot* out) {
  out->state = 2;
  out->drain_failures = 3;
  out->owner_rejections = 0;
  out->last_presenter = 1;
  return 1;
}

class NativeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    s_fake = &fake;
    HostNativeServices t = host_native_services_default();
    t.now_ns = fake_now;
    t.sleep_ns = fake_sleep;
    t.pump_events = no_events;
    t.stop_wanted = fake_stop_wanted;
    t.init_services = fake_gpu_services;
    t.host_start = fake_start;
    t.host_set_hold_presenter = fake_hold;
    t.set_worker_notify = fake_worker_notify;
    t.auth_configure_native_view = fake_auth_view;
    t.configure_native_view = fake_view;
    // The default table hands these to the real presentation host, which
    // the fake token is not.
    t.host_set_period = fake_period;
    t.host_set_display_locked = fake_period;
    t.host_notify = fake_notify;
    t.host_pump = fake_pump;
    t.host_time_until_pump = fake_until_pump;
    t.host_time_until_present = fake_until_present;
    t.host_rebind_owner = ok;
    t.host_sync_source_clock = fake_sync;
    t.host_snapshot = fake_snapshot;
    t.host_shutdown = ignore;
    t.host_join = ok;
    t.host_destroy = ok;
    t.main_detach_window = ok0;
    t.main_attach_window = ok0;
    t.presenter_begin = ok0;
    t.presenter_end = ignore0;
    // No native services run under the fake host: nothing to step inline.
    t.native_service = none0;
    t.native_service_pending = none0;
    t.stop_gpu_worker = ignore0;
    host_native_services_install(&t);
    host_native_reset();
    host_runtime_settings_reset();
    host_runtime_settings().native_render_mode = true;
    host_native_clock() = HostNativeClock{};
  }
  void TearDown() override {
    stop_native_presentation();
    g_host_presentation.smooth_60fps = 0;
    host_native_reset();
    host_runtime_settings_reset();
    host_native_services_install(nullptr);
    unsetenv("PSX_PRESENTER_THREAD");
    s_fake = nullptr;
  }
  FakeHost fake;
};

TEST_F(NativeRun, WallTargetCarriesTheFractionOverTenThousandVblanks) {
  HostNativeClock& c = host_native_clock();
  for (uint64_t i = 1; i <= 10000; ++i) host_native_clock_advance(i * 564480, 0);
  const long double want = 10000.0L * 564480.0L * 29.52569916855631L;
  EXPECT_LE(std::fabs((long double)c.wall_target_ns - want), 1.0L) << c.wall_target_ns;
  EXPECT_FALSE(c.resync);

  // 300 ms behind: the target starts again from now instead of catching up.
  const uint64_t now = c.wall_target_ns + 564480ull * 30 + 300000000ull;
  host_native_clock_advance(10001ull * 564480, now);
  EXPECT_EQ(c.wall_target_ns, now);
  EXPECT_TRUE(c.resync);
}

TEST_F(NativeRun, GuestFiberYieldsAtEveryVblankWhileAhead) {
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  ASSERT_TRUE(host_native_presentation_start(16666667));
  gpu_set_vblank_callback(nullptr);
  psx_interrupts_set_vblank_host_hook(on_vblank_host_clock);
  psx_cpu_context_reset(&ctx);
  psx_icache_reset();
  ctx.pending_pc = 0xBFC00000;
  ctx.cop0[PSX_COP0_SR] = 0x00400000;

  const uint64_t start = fake.now.load();
  uint64_t vblanks_before = g_vblank_raise_count;
  host_native_run_guest(&ctx);
  psx_interrupts_set_vblank_host_hook(nullptr);

  EXPECT_NE(guest::console().find("PASS frames\n"), std::string::npos) << guest::console();
  const uint64_t vblanks = g_vblank_raise_count - vblanks_before;
  EXPECT_GE(vblanks, 120u);
  EXPECT_FALSE(host_native_fiber_mode());  // the guest returned
  // Every VBlank synchronised the host's clock and waited on the host fiber
  // for its wall time, servicing the host: the clock stands at the last
  // VBlank's target, vblanks x 16.67 ms after the start.
  EXPECT_EQ(fake.syncs.load(), vblanks);
  EXPECT_GE(fake.pumps.load(), vblanks);
  const double elapsed_ms = double(fake.now.load() - start) / 1e6;
  EXPECT_NEAR(elapsed_ms, double(vblanks) * 564480 * 29.52569916855631 / 1e6, 17.0);
}

TEST_F(NativeRun, PresenterThreadPumpsStopsAndFailsClosed) {
  unsetenv("PSX_PRESENTER_THREAD");
  ASSERT_TRUE(host_native_presentation_start(16666667));
  host_native_start_threads();
  ASSERT_TRUE(host_native_presenter_running());
  while (fake.pumps.load() < 5) std::this_thread::yield();

  // A failed pump: the main thread's service notices and fails closed.
  fake.pump_fails = true;
  for (int i = 0; i < 1000000 && !host_native_fail_latched(); ++i) host_service_wait(fake.now.load() + 1000000);
  ASSERT_TRUE(host_native_fail_latched());
  EXPECT_FALSE(host_native_presenter_running());
  const std::string first = psx_native_render_fail_origin();
  EXPECT_EQ(first.rfind("fail_closed@main:4156 host_state=2 presenter_thread=1/-1 drain_failures=3 ", 0), 0u)
      << first;
  native_fail_closed(4166);
  EXPECT_EQ(first, psx_native_render_fail_origin());  // the first text stays
}

TEST_F(NativeRun, StartConfiguresNativeWorkAndStopUndoesIt) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  ASSERT_TRUE(host_native_presentation_start(8333333));
  EXPECT_EQ(fake.period, 8333333u);
  void* host = host_native_presentation_host();
  ASSERT_EQ(host, &fake.token);
  EXPECT_EQ(fake.hold, &od_render_presenter_present_hold);
  ASSERT_TRUE(fake.worker_notify);
  EXPECT_EQ(fake.worker_user, host);
  fake.worker_notify(fake.worker_user);
  EXPECT_EQ(fake.notifies.load(), 1u) << "the worker's progress wakes the host";
  EXPECT_EQ(od_render_native_work_enabled(), 1);
  EXPECT_EQ(psx_od_render_auth_native_work_mode(), 1);
  // The GPU hands draws over only once presentation is running.
  EXPECT_EQ(gpu_native_work_active(), 0);
  host_native_start_threads();
  EXPECT_EQ(gpu_native_work_active(), 1);
  EXPECT_FALSE(host_native_fail_latched());
  // Failing closed gives the GPU its own road back at once.
  native_fail_closed(704);
  EXPECT_EQ(gpu_native_work_active(), 0);

  EXPECT_TRUE(stop_native_presentation());
  EXPECT_EQ(host_native_presentation_host(), nullptr);
  EXPECT_EQ(gpu_native_work_active(), 0);
  EXPECT_EQ(od_render_native_work_enabled(), 0);
  EXPECT_EQ(psx_od_render_auth_native_work_mode(), 0);
  EXPECT_EQ(fake.worker_notify, nullptr);
}

TEST_F(NativeRun, StartFailuresFailClosedAndStopWhatStarted) {
  const struct {
    bool services, start, hold;
    int site;
  } cases[] = {{false, true, true, 884}, {true, false, true, 895}, {true, true, false, 906}};
  for (const auto& c : cases) {
    host_native_reset();
    fake.services_ok = c.services;
    fake.start_ok = c.start;
    fake.hold_ok = c.hold;
    EXPECT_FALSE(host_native_presentation_start(16666667)) << c.site;
    const std::string text = psx_native_render_fail_origin();
    EXPECT_EQ(text.rfind("fail_closed@main:" + std::to_string(c.site) + " ", 0), 0u) << text;
    EXPECT_TRUE(host_native_fail_latched());
    EXPECT_EQ(host_native_presentation_host(), nullptr) << c.site;
    EXPECT_EQ(od_render_native_work_enabled(), 0) << c.site;
    EXPECT_EQ(psx_od_render_auth_native_work_mode(), 0) << c.site;
  }
}

// The gate: native render mode without OpenGL fails closed; provenance is
// followed (CPU registers and RAM, no data flow or preflight) only in native
// render mode; the mode control starts with the settings; only native
// render mode starts the presentation host and its draw hook.
TEST_F(NativeRun, NativeGate) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  const struct {
    bool native, gl, smooth;
    int status;
  } cases[] = {{true, false, false, 1}, {true, true, true, -1}, {false, true, true, -1}, {false, false, false, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "native " << c.native << " gl " << c.gl << " smooth " << c.smooth);
    host_native_reset();
    host_runtime_settings().native_render_mode = c.native;
    host_runtime_settings().frame_interpolation = 1;
    g_host_presentation.smooth_60fps = c.smooth ? 1 : 0;
    gte_native_provenance_set_enabled(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_native_gate(c.gl), c.status);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.status > 0) {
      EXPECT_EQ(err.rfind("corvane: native render mode failed closed: fail_closed@main:17900 ", 0), 0u) << err;
      EXPECT_EQ(gte_native_provenance_enabled(), 0);
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(gte_native_provenance_enabled(), c.native ? 1 : 0);
    EXPECT_EQ(g_gte_native_provenance_active, 0) << "no data flow in either mode";
    EXPECT_EQ(ram_provenance_preflight_tracking(), 0);
    EXPECT_EQ(psx_od_render_auth_terrain_temporal_coverage(), c.native && c.smooth ? 1 : 0);
    NativeRenderModeControlState control{};
    ASSERT_TRUE(native_render_mode_control_snapshot(&host_native_mode_control(), &control));
    EXPECT_EQ(control.interpolation_requested, 1);
    EXPECT_EQ(control.smoothing_requested, c.smooth ? 1 : 0);
    EXPECT_EQ(host_native_presentation_host() != nullptr, c.native);
    EXPECT_EQ(gpu_native_work_active(), c.native ? 1 : 0);
    EXPECT_TRUE(stop_native_presentation());
  }
  host_runtime_settings().native_render_mode = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(host_native_gate_headless(), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("fail_closed@main:17900 "), std::string::npos);
  host_runtime_settings().native_render_mode = false;
  EXPECT_EQ(host_native_gate_headless(), -1);
  gte_native_provenance_set_enabled(0);
  ram_provenance_set_cpu_tracking(0);
}

namespace {

// Three RTPS of sub-pixel screen positions that are collinear, (0, 0),
// (5.0, 10.0) and (2.5, 5.0), while their whole pixels are not (2.5 is 2),
// then an NCLIP run at pc: 0 when the precise sign decides, else the
// integer cross product 5.
int32_t nclip_of_collinear_points(PsxCpuContext& ctx, uint32_t pc) {
  using namespace gte_test;
  const uint32_t offsets[3][2] = {{0, 0}, {0x00050000, 0x000A0000}, {0x00028000, 0x00050000}};
  gte_write_ctrl(&ctx, RT11RT12, 0x1000);
  gte_write_ctrl(&ctx, RT13RT21, 0);
  gte_write_ctrl(&ctx, RT22RT23, 0x1000);
  gte_write_ctrl(&ctx, RT31RT32, 0);
  gte_write_ctrl(&ctx, RT33, 0x1000);
  gte_write_ctrl(&ctx, TRX, 0);
  gte_write_ctrl(&ctx, TRY, 0);
  gte_write_ctrl(&ctx, TRZ, 0x100);
  gte_write_data(&ctx, VXY0, 0);
  gte_write_data(&ctx, VZ0, 0);
  gte_write_ctrl(&ctx, H, 0x100);
  for (const auto& o : offsets) {
    gte_write_ctrl(&ctx, OFX, o[0]);
    gte_write_ctrl(&ctx, OFY, o[1]);
    gte_execute_at(&ctx, cmd(kRTPS), 0x80010000u);
  }
  gte_execute_at(&ctx, cmd(kNCLIP, false), pc);
  return int32_t(gte_read_data(&ctx, MAC0));
}

}  // namespace

// Start-up's provenance gate over the three render modes: only native
// render mode follows projections, through CPU registers and RAM without
// the data flow, and hands the GTE the host's NCLIP filter, so an NCLIP at
// one of the battle's sites takes the precise sign; the original and shadow
// modes leave provenance and the filter off.
TEST_F(NativeRun, ProvenanceGateOnlyInNativeRenderMode) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  constexpr uint32_t kBattleSite = 0x800999AC;
  psx_write_word(0x8006FAF0, 5);            // the battle scene
  psx_write_word(kBattleSite, 0x4B400006);  // an NCLIP at one of its listed sites
  psx_write_word(0x80010000, 0x4B400006);   // an NCLIP no scene lists
  // The flag as start-up resolves it from the render mode's texts; the
  // render authority keeps the mode it was first configured with for the
  // whole process, so its mode stays the fixture's.
  for (const char* text : {"original", "shadow", "native"}) {
    SCOPED_TRACE(text);
    const bool native = native_render_mode_resolve(nullptr, nullptr, text) == NATIVE_RENDER_MODE_NATIVE;
    host_native_reset();
    host_runtime_settings().native_render_mode = native;
    gte_native_provenance_set_enabled(0);
    ASSERT_EQ(host_native_gate(true), -1);
    EXPECT_EQ(gte_native_provenance_enabled(), native ? 1 : 0);
    EXPECT_EQ(g_gte_native_provenance_active, 0) << "no data flow";
    EXPECT_EQ((g_gte_side_channels & Corvane::GTE::kSideNclipFilter) != 0, native)
        << "outside native render mode NCLIP runs the console's arithmetic alone";
    EXPECT_EQ(nclip_of_collinear_points(ctx, kBattleSite), native ? 0 : 5);
    EXPECT_EQ(nclip_of_collinear_points(ctx, 0x80010000), 5) << "a site the filter refuses";
    EXPECT_TRUE(stop_native_presentation());
  }
  gte_native_provenance_set_enabled(0);
  ram_provenance_set_cpu_tracking(0);
}

// The native view at start-up: on only in native render mode with OpenGL
// ready, at the display aspect over 320 x 240, recorded as wide when the
// aspect is not 4:3; a refusal by either side ends the run with its line.
TEST_F(NativeRun, NativeGateConfiguresTheNativeView) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  const struct {
    bool native, auth_ok, view_ok;
    int num, den;
    int status, on, wide;
  } cases[] = {
      {true, true, true, 16, 9, -1, 1, 1},  {true, true, true, 4, 3, -1, 1, 0},
      {false, true, true, 16, 9, -1, 0, 0}, {true, false, true, 16, 9, 1, 1, 0},
      {true, true, false, 16, 9, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.native << c.auth_ok << c.view_ok << " " << c.num << ":" << c.den);
    host_native_reset();
    fake.auth_views.clear();
    fake.views.clear();
    fake.auth_view_ok = c.auth_ok;
    fake.view_ok = c.view_ok;
    host_runtime_settings().native_render_mode = c.native;
    g_host_presentation.display_aspect_num = c.num;
    g_host_presentation.display_aspect_den = c.den;
    g_host_presentation.native_view_wide = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(host_native_gate(true), c.status);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("corvane: Native widescreen initialization failed\n") != std::string::npos, c.status > 0);
    ASSERT_EQ(fake.auth_views.size(), 1u);
    EXPECT_EQ(fake.auth_views[0], (std::array<int, 5>{c.on, c.num, c.den, 320, 240}));
    ASSERT_EQ(fake.views.size(), c.auth_ok ? 1u : 0u);
    if (c.auth_ok) {
      EXPECT_EQ(fake.views[0], (std::array<int, 5>{c.on, c.num, c.den, 320, 240}));
    }
    EXPECT_EQ(g_host_presentation.native_view_wide, c.wide);
    stop_native_presentation();
  }
  g_host_presentation.display_aspect_num = 4;
  g_host_presentation.display_aspect_den = 3;
  gte_native_provenance_set_enabled(0);
  ram_provenance_set_cpu_tracking(0);
}

TEST_F(NativeRun, InterpolationRequestsReachTheModeControl) {
  ASSERT_TRUE(host_native_mode_control_init(false, false));
  for (const int on : {1, 0, 1}) {
    psx_frame_interpolation_set(on);
    NativeRenderModeControlState control{};
    ASSERT_TRUE(native_render_mode_control_snapshot(&host_native_mode_control(), &control));
    EXPECT_EQ(control.interpolation_requested, on);
    EXPECT_EQ(control.interpolation_applied, on);
    EXPECT_EQ(host_runtime_settings().frame_interpolation, on);
  }
}

// The native layer's wait from the guest fiber: an ordinary wait moves the
// wall target by the time spent; once an input replay has stopped, the wait
// runs without the hold presenter, puts it back and leaves the target.
struct ServiceWaitRun {
  int32_t results[2];
  uint64_t target_moves[2];
};
ServiceWaitRun s_wait_run;

void service_wait_body(PsxCpuContext*) {
  for (int i = 0; i < 2; ++i) {
    input_replay::replay_state().stop_reason = i == 0 ? 0 : 3;
    const uint64_t before = host_native_clock().wall_target_ns;
    s_wait_run.results[i] = psx_native_render_service_wait(nullptr);
    s_wait_run.target_moves[i] = host_native_clock().wall_target_ns - before;
  }
  input_replay::replay_state().stop_reason = 0;
}

TEST_F(NativeRun, ServiceWaitDropsTheHoldPresenterOnceAReplayStopped) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  ASSERT_TRUE(host_native_presentation_start(16666667));
  EXPECT_EQ(psx_native_render_service_wait(nullptr), 0) << "not from the guest fiber";
  const int holds = fake.hold_calls;
  PsxCpuContext ctx{};
  host_native_run_guest(&ctx, service_wait_body);
  EXPECT_EQ(s_wait_run.results[0], 1);
  EXPECT_EQ(s_wait_run.results[1], 1);
  EXPECT_GE(s_wait_run.target_moves[0], 1000000u);
  EXPECT_EQ(s_wait_run.target_moves[1], 0u);
  EXPECT_EQ(fake.hold_calls - holds, 2) << "removed for the wait and put back";
  EXPECT_EQ(fake.hold, &od_render_presenter_present_hold);
  EXPECT_GE(fake.pumps_without_hold.load(), 1u);
}

// A stop (a signal or the window's close) and the host's waits: the
// service wait returns after one service pass instead of sleeping to its
// deadline; after a replay's end the native layer's wait, through which the
// evidence drains presentation, answers 0 so that the drain ends; before
// the end it keeps waiting, since native work counts a refused wait as its
// failure.
struct StopWaitRun {
  uint32_t stop_reason;
  int waits_before_stop;
  int answered;  // waits that answered 1 before one answered 0
  bool ended;    // one answered 0
};

StopWaitRun* s_stop_run = nullptr;

void stop_wait_body(PsxCpuContext*) {
  StopWaitRun& r = *s_stop_run;
  input_replay::replay_state().stop_reason = r.stop_reason;
  for (int i = 0; i < 20 && !r.ended; ++i) {
    if (i == r.waits_before_stop) s_fake->stop = true;
    if (psx_native_render_service_wait(nullptr)) ++r.answered;
    else r.ended = true;
  }
  input_replay::replay_state().stop_reason = 0;
  s_fake->stop = false;
}

TEST_F(NativeRun, AStopEndsTheServiceWaitAndTheDrainAfterAReplaysEnd) {
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  ASSERT_TRUE(host_native_presentation_start(16666667));
  host_native_start_threads();
  fake.stop = true;
  const uint64_t start = fake.now.load(), pumps = fake.pumps.load();
  host_service_wait(start + 1000000000ull);
  EXPECT_EQ(fake.now.load(), start) << "no sleep toward the deadline";
  EXPECT_EQ(fake.pumps.load(), pumps + 1) << "the host is still serviced once";
  fake.stop = false;

  StopWaitRun runs[] = {{3, 3, 3, true}, {1, 0, 0, true}, {0, 2, 20, false}};
  for (StopWaitRun& want : runs) {
    SCOPED_TRACE(::testing::Message() << "stop reason " << want.stop_reason);
    StopWaitRun got{want.stop_reason, want.waits_before_stop, 0, false};
    s_stop_run = &got;
    PsxCpuContext ctx{};
    host_native_run_guest(&ctx, stop_wait_body);
    EXPECT_EQ(got.answered, want.answered);
    EXPECT_EQ(got.ended, want.ended);
    EXPECT_EQ(fake.hold, &od_render_presenter_present_hold) << "the hold presenter is in place";
  }
  s_stop_run = nullptr;
}

TEST_F(NativeRun, PresentationHostSnapshotOnlyWhileAHostRuns) {
  PsxPresentationHostSnapshot snap;
  std::memset(&snap, 0xAB, sizeof snap);
  EXPECT_EQ(psx_native_render_presentation_host_snapshot(&snap), 0);
  EXPECT_EQ(snap.state, 0) << "cleared even without a host";
  EXPECT_EQ(snap.reserved[sizeof snap.reserved - 1], 0);
  EXPECT_EQ(psx_native_render_presentation_host_snapshot(nullptr), 0);
  ASSERT_TRUE(host_native_presentation_start(16666667));
  std::memset(&snap, 0xAB, sizeof snap);
  ASSERT_EQ(psx_native_render_presentation_host_snapshot(&snap), 1);
  EXPECT_EQ(snap.state, 2);
  EXPECT_EQ(snap.drain_failures, 3u);
  EXPECT_EQ(snap.owner_rejections, 0u);
  EXPECT_EQ(snap.last_presenter, 1);
  EXPECT_EQ(snap.reserved[0], 0);
}

TEST_F(NativeRun, PresenterThreadSwitch) {
  const struct {
    const char* value;
    bool thread;
  } cases[] = {{"0", false}, {"00", false}, {"1", true}, {"", true}, {nullptr, true}};
  for (const auto& c : cases) EXPECT_EQ(host_presenter_thread_wanted(c.value), c.thread) << (c.value ? c.value : "unset");
  setenv("PSX_PRESENTER_THREAD", "0", 1);
  ASSERT_TRUE(host_native_presentation_start(16666667));
  host_native_start_threads();
  EXPECT_FALSE(host_native_presenter_running());
  // Without the thread the main thread pumps the host itself.
  host_service_wait(fake.now.load() + 3000000);
  EXPECT_GE(fake.pumps.load(), 3u);
}

TEST_F(NativeRun, VblankTimingFile) {
  host_runtime_settings().native_render_mode = false;
  std::string dir = test_support::temp_path("corvane_vblank_XXXXXX");
  ASSERT_TRUE(mkdtemp(dir.data()));
  const std::string path = std::string(dir) + "/timing.csv";
  host_vblank_timing_arm(path.c_str());
  const uint64_t first = g_vblank_raise_count + 1;
  for (int i = 0; i < 3; ++i) {
    on_vblank_host_clock();
    fake.now += 16000000;
  }
  ASSERT_TRUE(host_vblank_timing_write());
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "start_ns,total,capacity");
  std::getline(in, line);
  EXPECT_EQ(line, "1000000000,3,16384");
  std::getline(in, line);
  EXPECT_EQ(line, "ns,vblank,cycle,scene,thread_cpu_ns,pace_ns");
  for (uint64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream fields(line);
    uint64_t ns = 0, vblank = 0;
    char comma = 0;
    fields >> ns >> comma >> vblank;
    EXPECT_EQ(ns, 1000000000ull + i * 16000000) << line;
    EXPECT_EQ(vblank, first) << line;  // no VBlank was raised in between
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 5) << line;
  }
  EXPECT_FALSE(std::getline(in, line));
  host_vblank_timing_arm(nullptr);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
