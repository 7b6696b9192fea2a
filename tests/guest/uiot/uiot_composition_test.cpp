// The composition's UI ordering table on the uiot guest program in cutover
// mode: the composition's prepare and complete sit on the GPU's
// ordering-table hooks (each behind a thin adapter to the hooks' types),
// over a test authority table reporting cutover mode, an open scene with
// its bridge scene and producer (the frame test's binding resource), a
// scene-mode-1 boundary source and the overlay artifact current, and the
// host's word read over guest RAM. The program's first two tables sit at
// the last entry of the game's two UI buffers, each named by the word at
// 0x800C426C: each is proven, prepared natively (status 8), walked by the
// GPU's native road drawing every packet from its staged draw, and
// completed with a field submission (status 13), and the field fragment
// table lists its prepared draws. The third table, whose buffer the word
// no longer names, keeps the guest's own packets and leaves the status as
// it was.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/authority/authority_scene.h"
#include "game/authority/runtime_composition.h"
#include "game/authority/runtime_composition_seam.h"
#include "game/authority/ui_ordering_table.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "runtime/core/memory.h"
#include "uiot_run.h"
#include "uiot_symbols.h"

namespace {

using uiot_test::kPrimitives;

constexpr uint64_t kSceneSerial = 5;
constexpr uint32_t kBufferA = 0x800B249Cu, kBufferB = 0x800BA590u, kEntry = 0x80F0u;

struct Frame {
  uint32_t head = 0;
  bool prepare_result = false, complete_result = false;
  uint64_t attempts = 0;
  uint32_t status_after_prepare = 0, status_after_complete = 0;
  std::vector<od_render_field_fragment> fragments;
  uiot_test::Walk walk;
};
std::vector<Frame> g_frames;
uint64_t g_frame_counter = 0;

uint32_t read_word(uint32_t address) { return psx_read_word(address); }
uint64_t frame_counter() { return ++g_frame_counter; }

// The test authority table.
void status(od_render_authority_status* out) {
  *out = {};
  out->mode = 2;
  out->scene_serial = kSceneSerial;
  out->boundary_generation = 1;
  out->scene_open = 1;
}
bool scene_snapshot(AuthSceneSnapshot* out) {
  *out = {};
  out->disposition = 2;
  out->bridge_scene_id = 0x40;
  out->bridge_state_id = 3;
  const ResourceSnapshotRef& b = submission_test::frame_binding();
  out->producer_handle = {b.ref.identity_id, b.ref.generation, b.digest};
  return true;
}
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = {};
  out->profile_id = 1;
  out->digest_prefix[0] = 0x11;
  out->digest_prefix[1] = 0x22;
  out->source_words[0] = 0x2E;  // the compositor keys fragments by these
  out->source_words[1] = 0x3F;
  out->scene_mode = 1;
  *serial = kSceneSerial;
  return true;
}
bool yes() { return true; }
bool accept_boundary(const od_render_field_boundary_target*, const od_render_boundary_source*) { return true; }
bool no_item(uint64_t, AuthenticatedIrItem*) { return false; }
int refuse_insertion(uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 1; }
bool no_view(void*) { return false; }
bool no_proof(uint32_t, od_render_authority_proof_record*) { return false; }
bool no_candidate(uint32_t, OdRenderArtifactCandidate*) { return false; }
bool no_contract(uint32_t, uint32_t, od_render_authority_proof_record*) { return false; }
bool no_pc(uint32_t) { return false; }
bool no_key(uint64_t) { return false; }
void nothing() {}

const od_render_authority_services kAuthority = {
    status,  scene_snapshot, no_item,      refuse_insertion, accept_boundary, boundary_source,
    no_view, no_proof,       no_candidate, no_contract,      no_pc,           no_pc,
    yes,     no_key,         nothing,      yes,              frame_counter,   read_word};

uint32_t status_code(uint64_t* attempts = nullptr) {
  uint32_t code = 0;
  od_render_runtime_composition_title_restage_status(attempts, &code, nullptr, nullptr, nullptr, nullptr);
  return code;
}

// The thin adapters between the GPU's hook types and the composition's.
int prepare_hook(uint32_t head) {
  uiot_test::walk_begin();
  Frame f;
  f.head = head;
  f.prepare_result = od_render_runtime_composition_prepare_ui_ot(head);
  f.status_after_prepare = status_code(&f.attempts);
  f.fragments.resize(OD_RENDER_FIELD_FRAGMENT_CAPACITY);
  f.fragments.resize(od_render_runtime_composition_field_fragment_snapshot(f.fragments.data(), f.fragments.size()));
  uiot_test::walk_prepared(f.walk);
  g_frames.push_back(f);
  return f.prepare_result ? 1 : 0;
}

void completion_hook(uint32_t list, uint32_t walk) {
  if (g_frames.empty()) return;
  Frame& f = g_frames.back();
  uiot_test::walk_end(f.walk);
  f.complete_result = od_render_runtime_composition_complete_ordering_table(list, walk);
  f.status_after_complete = status_code();
  uiot_test::complete_end(f.walk);
}

class UiOtComposition : public uiot_test::GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    od_render_runtime_composition_forget();
    od_render_host_services host{};
    host.frame_counter = frame_counter;
    host.read_word = read_word;
    ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
    ASSERT_TRUE(od_render_runtime_composition_configure(&kAuthority));
    od_render_runtime_composition_ui_ot_reset();
    g_frames.clear();
  }
  void TearDown() override {
    od_render_runtime_composition_forget();
    GuestMachine::TearDown();
  }
};

TEST_F(UiOtComposition, TheNamedBuffersTablesArePreparedNativelyAndSubmittedTheOtherKeepsTheGuestsPackets) {
  ASSERT_TRUE(run(prepare_hook, completion_hook));
  ASSERT_EQ(texture_capture(), 0);
  ASSERT_EQ(g_frames.size(), size_t(uiot_test::kFrames));
  const uint32_t buffers[] = {kBufferA, kBufferB, kBufferA};
  for (size_t k = 0; k < g_frames.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Frame& f = g_frames[k];
    EXPECT_EQ(f.head, (buffers[k] + kEntry) & 0x1FFFFC);
    EXPECT_EQ(f.head, psx_read_word(UI_HEADS + 4 * uint32_t(k)) & 0x1FFFFC);
    EXPECT_TRUE(f.prepare_result);
    EXPECT_TRUE(f.complete_result);
  }

  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("named frame " + std::to_string(k));
    const Frame& f = g_frames[k];
    EXPECT_EQ(f.attempts, k + 1);
    EXPECT_EQ(f.status_after_prepare, OD_RENDER_UI_OT_PREPARED);
    EXPECT_EQ(f.walk.staged_after_prepare, kPrimitives);
    EXPECT_EQ(f.walk.consumed, kPrimitives) << "every packet drawn from its staged draw";
    EXPECT_EQ(f.walk.staged_after_walk, 0u);
    EXPECT_EQ(f.walk.drawn, size_t(kPrimitives));
    EXPECT_EQ(f.walk.fragments, 1u);
    EXPECT_EQ(f.status_after_complete, OD_RENDER_UI_OT_FIELD_SUBMITTED);
    // The field fragments: one per prepared draw, each the word before a
    // drawing command of this table's buffer.
    ASSERT_EQ(f.fragments.size(), size_t(kPrimitives));
    std::set<uint32_t> seen;
    for (const od_render_field_fragment& e : f.fragments) {
      const uint32_t command = e.item_words[0] + 4;
      EXPECT_GE(command & 0x1FFFFC, buffers[k] & 0x1FFFFC);
      EXPECT_LT(command & 0x1FFFFC, (buffers[k] + kEntry) & 0x1FFFFC);
      const uint32_t op = psx_read_word(command) >> 24;
      EXPECT_TRUE(op >= 0x20 && op <= 0x7F) << std::hex << command << " holds " << op;
      EXPECT_TRUE(seen.insert(command).second) << "listed once";
    }
  }

  // The third table is not the one the pointer word names.
  const Frame& other = g_frames[2];
  EXPECT_EQ(other.attempts, 2u) << "no attempt";
  EXPECT_EQ(other.status_after_prepare, OD_RENDER_UI_OT_FIELD_SUBMITTED) << "the status as it was";
  EXPECT_EQ(other.status_after_complete, OD_RENDER_UI_OT_FIELD_SUBMITTED);
  EXPECT_EQ(other.walk.staged_after_prepare, 0u);
  EXPECT_EQ(other.walk.consumed, 0u) << "the guest's own packets";
  // The guest's own road draws each of the two polylines segment by segment.
  EXPECT_EQ(other.walk.drawn, size_t(kPrimitives) + 2);
  EXPECT_EQ(other.walk.fragments, 0u);

  SemanticCompositorDiagnostics c{};
  od_render_semantic_compositor_diagnostics(&c);
  EXPECT_EQ(c.field_submissions, 2u);
}

}  // namespace
