// The UI ordering-table adapter over a linked list in synthetic guest RAM:
// empty lists, loops, commands that are not UI draws, polylines and their
// terminators, a second prepare, and hashes that repeat from run to run.
#include <cstring>
#include <vector>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/producers/fixture/guest_image.h"
#include "submission_frame_fixture.h"
#include "submission_fixture.h"

using producer_fixture::GuestImage;
using namespace submission_test;

namespace {

// read_word receives nothing but an address, so it finds the running test's RAM through this
// pointer, which is valid only between SetUp and TearDown.
GuestImage* g_ram = nullptr;

uint32_t read_word(uint32_t address) { return g_ram->get32(address); }

class UiOtTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(true);
    SubmissionServices s{};
    s.draw_identity = [](const GpuSemanticDraw*, uint64_t) -> uint64_t { return 7; };
    configure(s);
    od_render_ui_ot_reset();
    g_ram = &ram;
  }
  void TearDown() override {
    od_render_ui_ot_reset();
    guest_render_native_stream_clear();
    guest_render_native_stream_set_enabled(false);
    FrameTest::TearDown();
    g_ram = nullptr;
  }

  // Nodes at 0x80100000 + 0x100 i, each holding its packet's words.
  void write_list(const std::vector<std::vector<uint32_t>>& packets, bool loop = false) {
    for (size_t i = 0; i < packets.size(); ++i) {
      const uint32_t node = kTable + 0x100 * uint32_t(i);
      const bool last = i + 1 == packets.size();
      const uint32_t next = last ? (loop ? kTable & 0x1FFFFC : 0xFFFFFF) : (node + 0x100) & 0x1FFFFC;
      ram.put32(node, uint32_t(packets[i].size()) << 24 | next);
      for (size_t k = 0; k < packets[i].size(); ++k) ram.put32(node + 4 + 4 * uint32_t(k), packets[i][k]);
    }
  }
  // The observation has to be noted first: without one, the adapter's prepare returns true and
  // does nothing. Both calls must name the same table.
  bool prepare() {
    const NativeWorkDescription d = description(7, 0);
    od_render_ui_ot_note_draw_observation(0, kTable, 0x40, 3, &d);
    return od_render_ui_ot_prepare(kTable, 2, 0, read_word);
  }
  UiOtDiagnostics diag() {
    UiOtDiagnostics d{};
    od_render_ui_ot_snapshot(&d);
    return d;
  }

  static constexpr uint32_t kTable = 0x80100000u;
  GuestImage ram;
};

const std::vector<uint32_t> kFlatQuad = {0x28102030, 0x00100010, 0x00100050, 0x00500010, 0x00500050};
const std::vector<uint32_t> kTexpage = {0xE1000005};
const std::vector<uint32_t> kLine = {0x40FFFFFF, 0x00200020, 0x00200080};

TEST_F(UiOtTest, EmptyListPreparesAnEmptyTable) {
  // One node with no words, so its header is 0x00FFFFFF. It counts as walked but yields no item,
  // and completing the table takes a count of 1.
  write_list({{}});
  ASSERT_TRUE(prepare());
  const UiOtDiagnostics d = diag();
  EXPECT_EQ(d.prepares, 1u);
  EXPECT_EQ(d.last_nodes, 1u);
  EXPECT_EQ(d.last_items, 0u);
  EXPECT_EQ(d.last_staged, 0u);
  bool completed = false;
  EXPECT_TRUE(od_render_ui_ot_complete(kTable, 1, &completed, 0));
  EXPECT_TRUE(completed);
}

TEST_F(UiOtTest, PrimitivesAreResolvedAndStaged) {
  write_list({kTexpage, kFlatQuad, kLine});
  ASSERT_TRUE(prepare());
  UiOtDiagnostics d = diag();
  EXPECT_EQ(d.last_nodes, 3u);
  // Three nodes give two items, because the texpage packet is walked but draws nothing itself.
  EXPECT_EQ(d.last_items, 2u);
  EXPECT_EQ(d.last_staged, 2u);
  EXPECT_EQ(d.last_native_items, 0u);
  EXPECT_FALSE(prepare());  // prepared and not completed
  EXPECT_EQ(diag().failures, 1u);
  bool completed = false;
  // 12 is the 3 nodes plus the 1 + 5 + 3 words of their packets. The refused second prepare did
  // not disturb the first, which can still be completed.
  EXPECT_TRUE(od_render_ui_ot_complete(kTable, 3 + 9, &completed, 0));
  EXPECT_TRUE(completed);
  EXPECT_EQ(diag().completions, 1u);
}

TEST_F(UiOtTest, HashesRepeatFromRunToRun) {
  write_list({kTexpage, kFlatQuad, kLine});
  ASSERT_TRUE(prepare());
  const UiOtDiagnostics first = diag();
  // The first table must be completed before the next prepare, which is refused while one is
  // outstanding. A null completed pointer is accepted.
  ASSERT_TRUE(od_render_ui_ot_complete(kTable, 12, nullptr, 0));
  od_render_fragment_runtime_invalidate();
  ASSERT_TRUE(prepare());
  const UiOtDiagnostics second = diag();
  EXPECT_EQ(first.walk_hash, second.walk_hash);
  EXPECT_EQ(first.command_hash, second.command_hash);
  EXPECT_EQ(first.item_hash, second.item_hash);
  EXPECT_EQ(first.environment_hash, second.environment_hash);
  // Guards against hashes that are never computed: if all of them stayed at one constant, the four
  // comparisons above would still pass.
  EXPECT_NE(first.walk_hash, first.command_hash);
}

// The last two cases share their first four words and differ only in the closing 0x55555555, so
// the terminator alone decides between failure and success. Each refused list must count as
// exactly one failure.
TEST_F(UiOtTest, ListsThatAreNotUiDrawsFail) {
  const struct {
    const char* name;
    std::vector<std::vector<uint32_t>> packets;
    bool loop;
    bool ok;
  } cases[] = {
      {"a loop back to a walked command", {kFlatQuad, kLine}, true, false},
      {"a fill", {{0x02000000, 0x00000000, 0x00100010}}, false, false},
      {"a VRAM transfer", {{0xA0000000, 0x00000000, 0x00010001, 0}}, false, false},
      {"a flat polyline without its terminator", {{0x48FFFFFF, 0x00100010, 0x00200020, 0x00300030}}, false, false},
      {"a flat polyline ending at the last word",
       {{0x48FFFFFF, 0x00100010, 0x00200020, 0x00300030, 0x55555555}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also returns the counters to zero, so the failures checked below belong to this case alone.
    od_render_ui_ot_reset();
    od_render_fragment_runtime_invalidate();
    write_list(c.packets, c.loop);
    EXPECT_EQ(prepare(), c.ok);
    EXPECT_EQ(diag().failures, c.ok ? 0u : 1u);
    // The accepted list is left prepared and never completed, so its pending state is dropped
    // here.
    od_render_ui_ot_clear_pending();
  }
}

TEST_F(UiOtTest, NothingToDoWithoutAnObservation) {
  write_list({kFlatQuad});
  EXPECT_TRUE(od_render_ui_ot_prepare(kTable, 2, 0, read_word));
  EXPECT_EQ(diag().prepares, 0u);
  const NativeWorkDescription d = description(7, 0);
  od_render_ui_ot_note_draw_observation(0, kTable, 0x40, 3, &d);
  EXPECT_TRUE(od_render_ui_ot_pending_matches(kTable, &d));
  // With an observation pending, a different class is passed over as no work and returns true,
  // while the same class at a different address is refused.
  EXPECT_TRUE(od_render_ui_ot_prepare(kTable, 1, 0, read_word));  // another table class
  EXPECT_FALSE(od_render_ui_ot_prepare(kTable + 0x40, 2, 0, read_word));  // another table
  InvalidationEvent e{};
  e.kind = 1;
  od_render_ui_ot_handle_invalidation(&e);
  EXPECT_FALSE(od_render_ui_ot_pending_matches(kTable, &d));
}

}  // namespace
