// The host's hook adapters: host-state answers, forwards fitted to their
// slots, the game-specific scene kind and normal-clip filter, and the VBlank
// timing log.
#include <gtest/gtest.h>

#include "game/authority/frames/native_target.h"
#include "game/authority/render_authority_facade.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "game/authority/boundaries/boundaries.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/native_work/native_work.h"
#include "host/frame/pacing_state.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/hooks/hook_adapters.h"
#include "mods/runtime/hd_texture.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "runtime/core/memory/memory.h"
#include "startup_fixture.h"

using namespace startup_test;

namespace {

// How often the presentation timeline was invalidated for the reason.
uint64_t timeline_invalidations(uint32_t reason) {
  PresentationDiagnostics d{};
  od_render_semantic_presentation_diagnostics(&d);
  return d.invalidations_by_reason[reason];
}

uint64_t authority_epoch() {
  OdRenderAuthSummary summary{};
  psx_od_render_auth_state_summary(&summary);
  return summary.epoch;
}

TEST(HookAdapters, CheckpointSizeFitsItsSlot) {
  const struct {
    uint64_t size;
    uint32_t slot;
  } cases[] = {{0, 0}, {4096, 4096}, {0xFFFFFFFFull, 0xFFFFFFFFu}, {0x100000000ull, 0}, {0x140000000ull, 0}};
  for (const auto& c : cases) EXPECT_EQ(host_checkpoint_size32(c.size), c.slot) << c.size;
  EXPECT_EQ(psx_host_vram_resources_quiet(), 1);
}

TEST(HookAdapters, CheckpointTableCarriesTheChunkOnlyInNativeMode) {
  const BootStateNativeCheckpointHooks off = host_checkpoint_hooks(false);
  EXPECT_EQ(off.disabled, 1);
  EXPECT_EQ(off.size, nullptr);
  const BootStateNativeCheckpointHooks on = host_checkpoint_hooks(true);
  EXPECT_EQ(on.disabled, 0);
  EXPECT_EQ(on.stage, psx_host_checkpoint_prepare);
  EXPECT_EQ(on.commit, psx_host_checkpoint_commit_boot_restore);
  EXPECT_EQ(on.discard, psx_host_checkpoint_cancel);
  EXPECT_EQ(on.ready, psx_host_vram_resources_quiet);

  const uint8_t junk[64] = {'O', 'D', 'C', 'P'};
  void* token = &token;
  EXPECT_EQ(psx_host_checkpoint_prepare(junk, sizeof junk, nullptr), 0);
  EXPECT_EQ(psx_host_checkpoint_prepare(junk, sizeof junk, &token), 0);
  EXPECT_EQ(token, nullptr);
  psx_host_checkpoint_cancel(nullptr);  // nothing staged, nothing to drop
}

TEST(HookAdapters, InterpolationFollowsTheHostState) {
  reset_process_state();
  HostHookState& hooks = host_hook_state();
  HostRuntimeSettings& rt = host_runtime_settings();
  hooks.exec_phase = 3;
  EXPECT_EQ(psx_host_exec_phase_exchange(5), 3u);
  EXPECT_EQ(psx_host_exec_phase_exchange(9), 5u);
  psx_host_set_present_flag(0x1234);
  EXPECT_EQ(g_host_present_flag, 0x34);

  // Interpolation counts only on the OpenGL renderer.
  hooks.interpolation_active = true;
  rt.renderer = 0;
  EXPECT_EQ(psx_host_interpolation_active(), 0);
  rt.renderer = 1;
  EXPECT_EQ(psx_host_interpolation_active(), 1);

  hooks.interpolation_first = false;
  hooks.interpolation_counters[2] = 7;
  EXPECT_EQ(psx_host_interpolation_reset(), 0);
  EXPECT_TRUE(hooks.interpolation_first);
  EXPECT_EQ(hooks.interpolation_counters[2], 0u);
  int32_t active = -1, suspended = -1;
  double host_hz = 0, output_rate = -1;
  auto diag = [&] { gl_renderer_interpolation_diag(&active, &suspended, nullptr, &host_hz, &output_rate, nullptr); };
  diag();
  EXPECT_EQ(suspended, 1);
  psx_host_interpolation_suspend(0);
  diag();
  EXPECT_EQ(suspended, 0);

  host_mod_policy().frame_interpolation_blend = 1;
  rt.frame_interpolation_fps = 120;
  hooks.panel_hz = 144.0;
  pacing_period_ms = 20.0;
  psx_host_interpolation_configure(1);
  diag();
  EXPECT_EQ(active, 1);
  EXPECT_EQ(host_hz, 144.0);
  EXPECT_EQ(output_rate, 120.0);
  // The native render mode presents on its own clock.
  rt.native_render_mode = true;
  pacing_period_ms = 0;
  psx_host_interpolation_configure(1);
  diag();
  EXPECT_EQ(active, 0);
  EXPECT_EQ(output_rate, 0.0);
  rt.native_render_mode = false;

  hooks.pending_frames = 2;
  EXPECT_EQ(psx_host_interpolation_extra_frames(), 2);
  // Inactive interpolation leaves the renderer alone.
  hooks.interpolation_active = false;
  psx_host_interpolation_configure(1);
  psx_host_interpolation_suspend(1);
  diag();
  EXPECT_EQ(suspended, 0);
  EXPECT_EQ(active, 0);
}

TEST(HookAdapters, ForwardsWithNativeWorkOff) {
  RamProvenanceWriter writer{1, 2};
  EXPECT_EQ(psx_host_ram_last_writer(0x80010000, nullptr), 0);
  EXPECT_EQ(psx_host_ram_last_writer(0x80010000, &writer), 0);  // no writer is tracked

  // The observer's answers; what reaches the HD texture runtime is checked
  // with a pack in the HD texture tests.
  EXPECT_EQ(psx_host_hd_fill(0, 0, 16, 16), 0);
  EXPECT_EQ(psx_host_hd_copy(0, 0, 16, 16, 16, 16), 0);
  EXPECT_EQ(psx_host_hd_upload(0, 0, 16, 16, nullptr), 0);

  // An event the authority does not handle is answered with 0 and the run
  // goes on.
  GpuVramEvent event{};
  event.kind = GPU_VRAM_EVENT_COPY;
  EXPECT_EQ(psx_host_vram_event(&event), 0);
  EXPECT_EQ(psx_host_vram_event(nullptr), 0);

  // The boundary asks for a guest reference; without the services and the
  // visual-truth switch none is kept. The scene tracker's first step after a
  // reset is a new scene, which moves the authority's epoch; the next step
  // over the same guest words is none.
  psx_orvandale_scene_reset();
  const uint64_t scenes = host_hook_state().scene_boundaries;
  const uint64_t epoch = authority_epoch();
  psx_host_source_boundary();
  EXPECT_EQ(gl_renderer_native_guest_reference_total(), 0u);
  EXPECT_EQ(host_hook_state().scene_boundaries, scenes + 1);
  EXPECT_EQ(authority_epoch(), epoch + 1);
  psx_host_source_boundary();
  EXPECT_EQ(host_hook_state().scene_boundaries, scenes + 1);
  EXPECT_EQ(authority_epoch(), epoch + 1);

  EXPECT_EQ(psx_host_native_work_environment(-1, nullptr), 1);
  EXPECT_EQ(psx_host_native_work_environment(0x1FFFFD, nullptr), 1);
  EXPECT_EQ(psx_host_native_work_environment(0x10000, nullptr), 1);
  EXPECT_EQ(psx_host_capture_source(0, nullptr), 0);
  EXPECT_EQ(psx_host_native_mode_boundary(1, 0), 0);  // the control is not initialised

  const uint64_t invalidations = timeline_invalidations(2);
  psx_host_netplay_episode_begin();
  EXPECT_EQ(timeline_invalidations(2), invalidations + 1);
}

// The environment hook hands a recorded target to native work and answers
// what native work answers (here a refusal: native work is not configured);
// an address without a target, or the tag's address, answers 1.
uint32_t g_target_ram[4] = {0, 0xE3000000u, 0xE4000000u | 319u | 239u << 10, 0xE5000000u};
uint32_t target_word(uint32_t a) {
  return a >= 0x80012340u && a < 0x80012350u ? g_target_ram[(a - 0x80012340u) / 4] : 0;
}
uint32_t target_environment(uint32_t a) { return a == 0x80013004u ? 320 : a == 0x80013006u ? 240 : 0; }
bool target_text(uint32_t) { return true; }
uint64_t target_serial() { return 1; }
bool target_range(uint32_t, uint32_t, uint32_t, bool) { return true; }

TEST(HookAdapters, NativeWorkEnvironmentHandsTheTargetToNativeWork) {
  const od_render_native_target_services services = {target_text, target_range, target_serial, target_word};
  PsxCpuContext ctx{};
  ctx.load16 = target_environment;
  ctx.gpr[4] = 0x80012340u;
  ctx.gpr[5] = 0x80013000u;
  ASSERT_TRUE(od_render_native_target_observe(&ctx, 0x80045534u, 0x27BDFFC0u, &services));
  NativeWorkSnapshot before{};
  od_render_native_work_snapshot(&before);
  EXPECT_EQ(psx_host_native_work_environment(0x12340, nullptr), 1);
  SourceCommitNativeOperation op{};
  ASSERT_TRUE(od_render_native_target_take(0x12344u, &op));
  const int expected = od_render_native_work_operation(&op, 0);
  EXPECT_EQ(psx_host_native_work_environment(0x12344, nullptr), expected);
  EXPECT_NE(expected, 1);  // taken: answered by native work, not the "no target" 1
  od_render_native_target_reset();
  EXPECT_EQ(psx_host_native_work_environment(0x12344, nullptr), 1);
}

TEST(HookAdapters, SceneKindAndNclipFilter) {
  memory_init(TESTROM_IMAGE);
  reset_process_state();
  int32_t kind = -1;
  EXPECT_EQ(psx_host_scene_kind(nullptr), 0);
  const struct {
    uint32_t mode;
    int32_t kind;
  } cases[] = {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {0, 0}, {8, 0}};
  for (const auto& c : cases) {
    psx_write_word(0x8006FAF0, c.mode);
    ASSERT_EQ(psx_host_scene_kind(&kind), 1) << c.mode;
    EXPECT_EQ(kind, c.kind) << c.mode;  // without a scene record the kind is 0
  }

  // NCLIP sites of the battle scene.
  psx_write_word(0x8006FAF0, 5);
  psx_write_word(0x800999AC, 0x4B400006);
  psx_write_word(0x80099B18, 0x4B400006);
  psx_write_word(0x800999B0, 0x4B400006);
  const uint32_t addresses[] = {0x800999AC, 0x80099B18, 0x800999B0, 0x8002C700, 0x80072E84};
  for (uint32_t a : addresses) EXPECT_EQ(psx_host_nclip_filter(a), 0) << std::hex << a;
  host_runtime_settings().native_render_mode = true;
  EXPECT_EQ(psx_host_nclip_filter(0x800999AC), 1);
  EXPECT_EQ(psx_host_nclip_filter(0x00099B18), 1);
  EXPECT_EQ(psx_host_nclip_filter(0x800999B0), 0);  // an NCLIP, but no listed site
  psx_write_word(0x8006FAF0, 7);
  EXPECT_EQ(psx_host_nclip_filter(0x800999AC), 0);  // a battle site outside the battle
  host_runtime_settings().native_render_mode = false;
}

TEST(HookAdapters, TimingLog) {
  ScratchDir dir;
  host_timing_record(1, 1, 1, 1, 1, 1);  // no path: not kept
  host_timing_set_log_path((dir / "timing.csv").c_str());
  host_timing_record(100, 1, 564480, 2, 30, 16);
  host_timing_record(200, 2, 1128960, 2, 31, 17);
  psx_host_timing_dump();
  const std::string csv = read_file(dir / "timing.csv");
  const std::string head = "start_ns,total,capacity\n";
  ASSERT_EQ(csv.rfind(head, 0), 0u) << csv;
  const std::string rest = csv.substr(csv.find(',', head.size()));
  EXPECT_EQ(rest, ",2,16384\nns,vblank,cycle,scene,thread_cpu_ns,pace_ns\n100,1,564480,2,30,16\n"
                  "200,2,1128960,2,31,17\n");
  host_timing_set_log_path(nullptr);
}

}  // namespace
