/*
 * Boots the uiot guest program on a fresh machine and measures what the GPU's walk of each
 * ordering table did. A test's hooks call walk_begin, walk_prepared, walk_end and complete_end in
 * that order around one table. The first call saves running counters in g_start, and the later
 * ones fill a Walk from the current staged entries or from differences against those counters.
 * Since g_start is a single global, a table must be finished before the next one begins.
 */
#include "uiot_run.h"

#include <string>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/native_render/vram/vram_resources.h"
#include "guest_harness.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "uiot_symbols.h"
#include "tests/game/native_render/resources_fixture.h"
#include "tests/runtime/gpu/recording_backend.h"

namespace uiot_test {

namespace {

constexpr uint64_t kScope = 0x51;
int allow(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

uint64_t accepted_fragments() {
  FragmentRuntimeDiagnostics d{};
  od_render_fragment_runtime_diagnostics(&d);
  return d.words[1];
}

struct Start {
  size_t draws;
  uint64_t consumed, accepted;
} g_start;

const PsxCpuContext* g_ctx = nullptr;  // the running machine's CPU record
// Doubles as the once-only latch: a result of 0 or more makes upload_hook ignore later uploads in
// the same run.
int g_texture_capture = -1;

void upload_hook(const GpuVramEvent* e) {
  if (e->kind != GPU_VRAM_EVENT_UPLOAD || g_texture_capture >= 0 || !g_ctx) return;
  g_texture_capture = capture_texture(*g_ctx, UI_RECT, UI_TEXTURE);
}

void clear_hooks() {
  gpu_set_ordering_table_submission_hook(nullptr);
  gpu_set_ordering_table_completion_hook(nullptr);
  gpu_set_vram_event_hook(nullptr);
}

}  // namespace

bool passed() {
  int passes = 0;
  // rfind with position 0 matches only at the start of the line, so FAIL further along a line does
  // not count.
  for (const std::string& line : guest::console_lines()) {
    if (line.rfind("FAIL", 0) == 0) return false;
    if (line.rfind("PASS uiot", 0) == 0) ++passes;
  }
  return passes == 1;
}

int capture_texture(const PsxCpuContext& context, uint32_t rect, uint32_t texels) {
  // The registers are set on a copy, so the running guest keeps its own. Registers 4 and 5 are a0
  // and a1, the first two arguments in the MIPS calling convention.
  PsxCpuContext c = context;
  c.gpr[4] = rect;
  c.gpr[5] = texels;
  const VramCaptureSource source{allow, resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
  // A nonzero code from begin or upload returns at once, so the commit is reached only when both
  // gave 0.
  if (int code = od_render_vram_image_begin(2, kScope)) return code;
  if (int code = od_render_vram_resources_upload(&c, OD_RENDER_VRAM_IMAGE, kScope, &source)) return code;
  return od_render_vram_resources_commit(kScope);
}

void walk_begin() {
  g_start = {gpu_test::recorder().semantic_draws.size(), guest_render_native_stream_diagnostic_count(0),
             accepted_fragments()};
}

void walk_prepared(Walk& w) { w.staged_after_prepare = native_stream::staged_entries(); }

void walk_end(Walk& w) {
  w.staged_after_walk = native_stream::staged_entries();
  w.consumed = guest_render_native_stream_diagnostic_count(0) - g_start.consumed;
  // The recorder's list grows across tables: 10 draws at walk_begin and 20 here give 10 for this
  // table.
  w.drawn = gpu_test::recorder().semantic_draws.size() - g_start.draws;
}

void complete_end(Walk& w) { w.fragments = accepted_fragments() - g_start.accepted; }

void GuestMachine::SetUp() {
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx_, TESTROM_ROM, "TESTROM", error)) << error;
  g_ctx = &ctx_;
  gpu_test::use(gpu_test::recording_table());
  gpu_init();
  dma_init();
  FrameTest::SetUp();
  od_render_vram_resources_reset();
  od_render_ui_ot_reset();
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(true);
}

// A test may call this and SetUp again in mid-test to repeat a run, so the pair has to restore the
// starting state.
void GuestMachine::TearDown() {
  clear_hooks();
  od_render_ui_ot_reset();
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
  od_render_vram_resources_reset();
  FrameTest::TearDown();
  gpu_test::use_software();
  g_ctx = nullptr;
}

bool GuestMachine::run(GpuOrderingTableSubmissionHook prepare, GpuOrderingTableCompletionHook complete) {
  gpu_set_ordering_table_submission_hook(prepare);
  gpu_set_ordering_table_completion_hook(complete);
  return run_as_installed();
}

bool GuestMachine::run_as_installed() {
  // Without this reset, a second run would skip its capture and report the first run's result.
  g_texture_capture = -1;
  gpu_set_vram_event_hook(upload_hook);
  std::string error;
  const bool loaded = guest::sideload_exe(GUEST_EXE, error);
  EXPECT_TRUE(loaded) << error;
  gpu_test::clear();
  if (loaded) guest::run_from_reset(ctx_);
  clear_hooks();
  EXPECT_TRUE(passed()) << guest::console();
  return loaded && passed();
}

int GuestMachine::texture_capture() const { return g_texture_capture; }

}  // namespace uiot_test
