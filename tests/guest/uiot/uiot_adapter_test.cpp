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

#include <string>
#include <vector>

#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/core/memory/memory.h"
#include "tests/game/native_render/submission_fixture.h"
#include "uiot_run.h"
#include "uiot_symbols.h"

namespace {

using namespace submission_test;
using uiot_test::kPrimitives;

constexpr uint64_t kScene = 0x40, kState = 3;

struct Frame {
  uint32_t head = 0;
  bool prepared = false, completed = false;
  UiOtDiagnostics after_prepare{};
  uiot_test::Walk walk;
};
std::vector<Frame> g_frames;

uint32_t read_word(uint32_t address) { return psx_read_word(address); }

int prepare_hook(uint32_t head) {
  uiot_test::walk_begin();
  Frame f;
  f.head = head;
  const NativeWorkDescription d = description(7, 1);
  od_render_ui_ot_note_draw_observation(0, head, kScene, kState, &d);
  f.prepared = od_render_ui_ot_prepare(head, OD_RENDER_UI_OT_TABLE_CLASS, 0, read_word);
  od_render_ui_ot_snapshot(&f.after_prepare);
  uiot_test::walk_prepared(f.walk);
  g_frames.push_back(f);
  return 1;  // a refusal is the test's to report, not a reason to halt the machine
}

void completion_hook(uint32_t list, uint32_t walk) {
  if (g_frames.empty()) return;
  Frame& f = g_frames.back();
  uiot_test::walk_end(f.walk);
  bool completed = false;
  f.completed = od_render_ui_ot_complete(list, walk, &completed, 0) && completed;
  uiot_test::complete_end(f.walk);
}

class UiOtGuest : public uiot_test::GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    SubmissionServices s{};
    s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
    configure(s);
  }
  std::vector<Frame> run_program() {
    g_frames.clear();
    EXPECT_TRUE(run(prepare_hook, completion_hook));
    return g_frames;
  }
};

TEST_F(UiOtGuest, EveryTableIsStagedDrawnFromItsStagedDrawsAndIngressedOnce) {
  const std::vector<Frame> frames = run_program();
  EXPECT_EQ(texture_capture(), 0) << "the texture's image resource";
  ASSERT_EQ(frames.size(), size_t(uiot_test::kFrames));
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Frame& f = frames[k];
    EXPECT_EQ(f.head, psx_read_word(UI_HEADS + 4 * uint32_t(k)) & 0x1FFFFC);
    ASSERT_TRUE(f.prepared);
    const UiOtDiagnostics& d = f.after_prepare;
    EXPECT_EQ(d.failures, 0u);
    EXPECT_EQ(d.last_nodes, uiot_test::kNodes);
    EXPECT_EQ(d.last_items, kPrimitives);
    EXPECT_EQ(d.last_staged, kPrimitives);
    EXPECT_EQ(f.walk.staged_after_prepare, kPrimitives);
    EXPECT_EQ(f.walk.consumed, kPrimitives) << "each packet drawn from its staged draw";
    EXPECT_EQ(f.walk.staged_after_walk, 0u) << "no staged draw left over";
    EXPECT_EQ(f.walk.drawn, size_t(kPrimitives)) << "the backend drew each once";
    EXPECT_TRUE(f.completed);
    EXPECT_EQ(f.walk.fragments, 1u) << "one production fragment per table";
  }
  UiOtDiagnostics total{};
  od_render_ui_ot_snapshot(&total);
  EXPECT_EQ(total.prepares, uint64_t(uiot_test::kFrames));
  EXPECT_EQ(total.completions, uint64_t(uiot_test::kFrames));
}

TEST_F(UiOtGuest, HashesRepeatOnASecondRun) {
  const std::vector<Frame> first = run_program();
  TearDown();
  SetUp();
  const std::vector<Frame> second = run_program();
  ASSERT_EQ(first.size(), size_t(uiot_test::kFrames));
  ASSERT_EQ(second.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const UiOtDiagnostics &a = first[k].after_prepare, &b = second[k].after_prepare;
    EXPECT_EQ(a.walk_hash, b.walk_hash);
    EXPECT_EQ(a.command_hash, b.command_hash);
    EXPECT_EQ(a.item_hash, b.item_hash);
    EXPECT_EQ(a.environment_hash, b.environment_hash);
    if (k > 0) {
      EXPECT_NE(a.walk_hash, first[k - 1].after_prepare.walk_hash) << "each frame's own table";
    }
  }
}

}  // namespace
