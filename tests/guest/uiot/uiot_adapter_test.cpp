// The UI ordering-table adapter on the uiot guest program, translated as the
// game and booted through the test ROM with the game's native stream on
// and the GPU drawing on the recording backend. The GPU's ordering-table
// hooks hand the adapter each table the program sends by DMA channel 2: the
// submission hook notes the draw observation and prepares the table, the
// completion hook completes it. The texture the program uploads is captured
// into the VRAM resources at its upload, as the image-load route does, so
// its textured packets resolve their image. Every frame's table is then
// resolved whole, staged under a fresh visual and activated; the walk draws
// each of its packets once, from its staged draw; completion ingresses one
// production fragment; and a second run of the program gives the same
// diagnostics hashes, frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/native_render/vram/vram_resources.h"
#include "guest_harness.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "tests/game/native_render/submission_fixture.h"
#include "tests/game/native_render/submission_frame_fixture.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "uiot_run.h"
#include "uiot_symbols.h"

namespace {

using namespace submission_test;

// A table's drawing packets: the window, the shaded and the textured quad,
// the sprite, the 8 x 8 sprite, the tile, the dot, the line and the two
// polylines (the E1 to E6 packet draws nothing).
constexpr uint32_t kPrimitives = 10;
constexpr uint64_t kScene = 0x40, kState = 3;

struct Frame {
  uint32_t head = 0;
  bool prepared = false, completed = false;
  UiOtDiagnostics after_prepare{};
  uint64_t staged_after_prepare = 0;
  uint64_t staged_after_walk = 0;
  uint64_t consumed = 0;  // staged draws the walk took
  size_t drawn = 0;       // semantic draws the backend received
  uint64_t fragments = 0;  // production fragments accepted
};

struct GuestRun {
  std::vector<Frame> frames;
  size_t draws_before = 0;
  uint64_t consumed_before = 0, accepted_before = 0;
  int texture_capture = -1;
} g_run;

const PsxCpuContext* g_ctx = nullptr;  // the running machine's CPU record

uint32_t read_word(uint32_t address) { return psx_read_word(address); }

uint64_t accepted_fragments() {
  FragmentRuntimeDiagnostics d{};
  od_render_fragment_runtime_diagnostics(&d);
  return d.words[1];
}

int prepare_hook(uint32_t head) {
  Frame f;
  f.head = head;
  g_run.draws_before = gpu_test::recorder().semantic_draws.size();
  g_run.consumed_before = guest_render_native_stream_diagnostic_count(0);
  g_run.accepted_before = accepted_fragments();
  const NativeWorkDescription d = description(7, 1);
  od_render_ui_ot_note_draw_observation(0, head, kScene, kState, &d);
  f.prepared = od_render_ui_ot_prepare(head, OD_RENDER_UI_OT_TABLE_CLASS, 0, read_word);
  od_render_ui_ot_snapshot(&f.after_prepare);
  f.staged_after_prepare = native_stream::staged_entries();
  g_run.frames.push_back(f);
  return 1;  // a refusal is the test's to report, not a reason to halt the machine
}

void completion_hook(uint32_t list, uint32_t walk) {
  if (g_run.frames.empty()) return;
  Frame& f = g_run.frames.back();
  f.staged_after_walk = native_stream::staged_entries();
  f.consumed = guest_render_native_stream_diagnostic_count(0) - g_run.consumed_before;
  f.drawn = gpu_test::recorder().semantic_draws.size() - g_run.draws_before;
  bool completed = false;
  f.completed = od_render_ui_ot_complete(list, walk, &completed, 0) && completed;
  f.fragments = accepted_fragments() - g_run.accepted_before;
}

void upload_hook(const GpuVramEvent* e) {
  if (e->kind != GPU_VRAM_EVENT_UPLOAD || g_run.texture_capture >= 0) return;
  g_run.texture_capture = uiot_test::capture_texture(*g_ctx, UI_RECT, UI_TEXTURE);
}

class UiOtGuest : public FrameTest {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx_, TESTROM_ROM, "TESTROM", error)) << error;
    g_ctx = &ctx_;
    gpu_test::use(gpu_test::recording_table());
    gpu_init();
    dma_init();
    FrameTest::SetUp();
    SubmissionServices s{};
    s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
    configure(s);
    od_render_vram_resources_reset();
    od_render_ui_ot_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(true);
  }
  void TearDown() override {
    gpu_set_ordering_table_submission_hook(nullptr);
    gpu_set_ordering_table_completion_hook(nullptr);
    gpu_set_vram_event_hook(nullptr);
    od_render_ui_ot_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(false);
    od_render_vram_resources_reset();
    FrameTest::TearDown();
    gpu_test::use_software();
  }

  // One run of the program from a fresh machine with the adapter on the
  // GPU's hooks.
  GuestRun run_program() {
    g_run = GuestRun{};
    gpu_set_ordering_table_submission_hook(prepare_hook);
    gpu_set_ordering_table_completion_hook(completion_hook);
    gpu_set_vram_event_hook(upload_hook);
    std::string error;
    EXPECT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    gpu_test::clear();
    guest::run_from_reset(ctx_);
    gpu_set_ordering_table_submission_hook(nullptr);
    gpu_set_ordering_table_completion_hook(nullptr);
    gpu_set_vram_event_hook(nullptr);
    EXPECT_TRUE(uiot_test::passed()) << guest::console();
    return g_run;
  }

  PsxCpuContext ctx_;
};

TEST_F(UiOtGuest, EveryTableIsStagedDrawnFromItsStagedDrawsAndIngressedOnce) {
  const GuestRun run = run_program();
  EXPECT_EQ(run.texture_capture, 0) << "the texture's image resource";
  ASSERT_EQ(run.frames.size(), size_t(uiot_test::kFrames));
  for (size_t k = 0; k < run.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Frame& f = run.frames[k];
    EXPECT_EQ(f.head, psx_read_word(UI_HEADS + 4 * uint32_t(k)) & 0x1FFFFC);
    ASSERT_TRUE(f.prepared);
    const UiOtDiagnostics& d = f.after_prepare;
    EXPECT_EQ(d.failures, 0u);
    EXPECT_EQ(d.last_nodes, uiot_test::kNodes);
    EXPECT_EQ(d.last_items, kPrimitives);
    EXPECT_EQ(d.last_staged, kPrimitives);
    EXPECT_EQ(f.staged_after_prepare, kPrimitives);
    EXPECT_EQ(f.consumed, kPrimitives) << "each packet drawn from its staged draw";
    EXPECT_EQ(f.staged_after_walk, 0u) << "no staged draw left over";
    EXPECT_EQ(f.drawn, size_t(kPrimitives)) << "the backend drew each once";
    EXPECT_TRUE(f.completed);
    EXPECT_EQ(f.fragments, 1u) << "one production fragment per table";
  }
  UiOtDiagnostics total{};
  od_render_ui_ot_snapshot(&total);
  EXPECT_EQ(total.prepares, uint64_t(uiot_test::kFrames));
  EXPECT_EQ(total.completions, uint64_t(uiot_test::kFrames));
}

TEST_F(UiOtGuest, HashesRepeatOnASecondRun) {
  const GuestRun first = run_program();
  TearDown();
  SetUp();
  const GuestRun second = run_program();
  ASSERT_EQ(first.frames.size(), size_t(uiot_test::kFrames));
  ASSERT_EQ(second.frames.size(), first.frames.size());
  for (size_t k = 0; k < first.frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const UiOtDiagnostics &a = first.frames[k].after_prepare, &b = second.frames[k].after_prepare;
    EXPECT_EQ(a.walk_hash, b.walk_hash);
    EXPECT_EQ(a.command_hash, b.command_hash);
    EXPECT_EQ(a.item_hash, b.item_hash);
    EXPECT_EQ(a.environment_hash, b.environment_hash);
    if (k > 0) {
      EXPECT_NE(a.walk_hash, first.frames[k - 1].after_prepare.walk_hash) << "each frame's own table";
    }
  }
}

}  // namespace
