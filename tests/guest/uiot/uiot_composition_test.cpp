// The composition's UI ordering table on the uiot guest program in cutover
// mode, over a test authority table reporting cutover mode, an open scene
// with its bridge scene and producer (the frame test's binding resource), a
// scene-mode-1 boundary source and the overlay artifact current, and the
// host's word read over guest RAM. The program's first two tables sit at
// the last entry of the game's two UI buffers, each named by the word at
// 0x800C426C: each is proven, prepared natively (status 8), walked by the
// GPU's native road drawing every packet from its staged draw, and
// completed with a field submission (status 13), and the field fragment
// table lists its prepared draws. The third table, whose buffer the word
// no longer names, keeps the guest's own packets and leaves the status as
// it was.
//
// The GPU's ordering-table hooks are, first, the composition's prepare and
// complete behind thin adapters to the hooks' types; then the facade's own
// forwarders as start-up installs them (with the host's authority setup in
// cutover mode, in a child process of its own), wrapped here only to watch
// each table's walk.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "guest_harness.h"
#include "host/startup/hooks/hook_adapters.h"
#include "host/startup/hooks/native_authority.h"
#include "runtime/core/memory/memory.h"
#include "uiot_run.h"
#include "uiot_symbols.h"

// The facade's forwarders that start-up puts on the GPU's ordering-table
// hooks.
extern "C" int __real_psx_od_render_auth_prepare_ui_ot(uint32_t head);
extern "C" void __real_psx_od_render_auth_complete_ordering_table(uint32_t list, uint32_t nodes);

namespace {

using uiot_test::kFrames;
using uiot_test::kPrimitives;

constexpr uint64_t kSceneSerial = 5;
constexpr uint32_t kBufferA = 0x800B249Cu, kBufferB = 0x800BA590u, kEntry = 0x80F0u;

// One table's prepare and completion, as plain data (a child's run copies
// it back whole).
struct Frame {
  uint32_t head, head_in_ram;
  uint8_t prepare_result, complete_result;
  uint64_t attempts;
  uint32_t status_after_prepare, status_after_complete;
  uint32_t fragments;
  uint32_t fragment_command[OD_RENDER_FIELD_FRAGMENT_CAPACITY];  // each fragment's command word
  uint8_t fragment_op[OD_RENDER_FIELD_FRAGMENT_CAPACITY];        // the GP0 command byte there
  uiot_test::Walk walk;
};
struct TablesRun {
  int passed, texture_capture;
  uint32_t frames;
  Frame frame[kFrames + 1];
  uint64_t field_submissions;  // the compositor's, during the run
};
TablesRun g_run;
uint64_t g_field_submissions_before = 0;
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

// The test table and the host's word read in place of what the composition
// had.
bool configure_test_authority() {
  od_render_runtime_composition_forget();
  od_render_host_services host{};
  host.frame_counter = frame_counter;
  host.read_word = read_word;
  if (!od_render_runtime_configure_host_services(&host) || !od_render_runtime_composition_configure(&kAuthority))
    return false;
  od_render_runtime_composition_ui_ot_reset();
  return true;
}

uint32_t status_code(uint64_t* attempts = nullptr) {
  uint32_t code = 0;
  od_render_runtime_composition_title_restage_status(attempts, &code, nullptr, nullptr, nullptr, nullptr);
  return code;
}

// One table's prepare and completion around the calls that do them.
bool g_watching = false;
int watch_prepare(uint32_t head, bool (*prepare)(uint32_t)) {
  if (!g_watching || g_run.frames > kFrames) return prepare(head) ? 1 : 0;
  uiot_test::walk_begin();
  Frame& f = g_run.frame[g_run.frames++];
  f.head = head;
  f.prepare_result = prepare(head);
  f.status_after_prepare = status_code(&f.attempts);
  od_render_field_fragment entries[OD_RENDER_FIELD_FRAGMENT_CAPACITY];
  f.fragments = uint32_t(od_render_runtime_composition_field_fragment_snapshot(entries, OD_RENDER_FIELD_FRAGMENT_CAPACITY));
  for (uint32_t i = 0; i < f.fragments; ++i) {
    f.fragment_command[i] = entries[i].item_words[0] + 4;
    f.fragment_op[i] = uint8_t(psx_read_word(f.fragment_command[i]) >> 24);
  }
  uiot_test::walk_prepared(f.walk);
  return f.prepare_result;
}

void watch_complete(uint32_t list, uint32_t walk, bool (*complete)(uint32_t, uint32_t)) {
  if (!g_watching || g_run.frames == 0 || g_run.frames > kFrames) {
    complete(list, walk);
    return;
  }
  Frame& f = g_run.frame[g_run.frames - 1];
  uiot_test::walk_end(f.walk);
  f.complete_result = complete(list, walk);
  f.status_after_complete = status_code();
  uiot_test::complete_end(f.walk);
}

// The thin adapters between the GPU's hook types and the composition's.
int prepare_hook(uint32_t head) { return watch_prepare(head, od_render_runtime_composition_prepare_ui_ot); }
void completion_hook(uint32_t list, uint32_t walk) {
  watch_complete(list, walk, od_render_runtime_composition_complete_ordering_table);
}

uint64_t field_submissions() {
  SemanticCompositorDiagnostics c{};
  od_render_semantic_compositor_diagnostics(&c);
  return c.field_submissions;
}

void finish_run(bool passed, int texture_capture) {
  for (uint32_t k = 0; k < g_run.frames; ++k) g_run.frame[k].head_in_ram = psx_read_word(UI_HEADS + 4 * k);
  g_run.passed = passed;
  g_run.texture_capture = texture_capture;
  g_run.field_submissions = field_submissions() - g_field_submissions_before;
}

// What both hook sets give: the two named buffers' tables prepared
// natively, walked from their staged draws and submitted; the third
// table's packets the guest's own.
void expect_tables(const TablesRun& r) {
  ASSERT_TRUE(r.passed) << "the program's PASS line";
  ASSERT_EQ(r.texture_capture, 0);
  ASSERT_EQ(r.frames, kFrames);
  const uint32_t buffers[] = {kBufferA, kBufferB, kBufferA};
  for (uint32_t k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const Frame& f = r.frame[k];
    EXPECT_EQ(f.head, (buffers[k] + kEntry) & 0x1FFFFC);
    EXPECT_EQ(f.head, f.head_in_ram & 0x1FFFFC);
    EXPECT_TRUE(f.prepare_result);
    EXPECT_TRUE(f.complete_result);
  }

  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("named frame " + std::to_string(k));
    const Frame& f = r.frame[k];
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
    ASSERT_EQ(f.fragments, kPrimitives);
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < f.fragments; ++i) {
      const uint32_t command = f.fragment_command[i];
      EXPECT_GE(command & 0x1FFFFC, buffers[k] & 0x1FFFFC);
      EXPECT_LT(command & 0x1FFFFC, (buffers[k] + kEntry) & 0x1FFFFC);
      EXPECT_TRUE(f.fragment_op[i] >= 0x20 && f.fragment_op[i] <= 0x7F) << std::hex << command << " holds "
                                                                          << int(f.fragment_op[i]);
      EXPECT_TRUE(seen.insert(command).second) << "listed once";
    }
  }

  // The third table is not the one the pointer word names.
  const Frame& other = r.frame[2];
  EXPECT_EQ(other.attempts, 2u) << "no attempt";
  EXPECT_EQ(other.status_after_prepare, OD_RENDER_UI_OT_FIELD_SUBMITTED) << "the status as it was";
  EXPECT_EQ(other.status_after_complete, OD_RENDER_UI_OT_FIELD_SUBMITTED);
  EXPECT_EQ(other.walk.staged_after_prepare, 0u);
  EXPECT_EQ(other.walk.consumed, 0u) << "the guest's own packets";
  // The guest's own road draws each of the two polylines segment by segment.
  EXPECT_EQ(other.walk.drawn, size_t(kPrimitives) + 2);
  EXPECT_EQ(other.walk.fragments, 0u);

  EXPECT_EQ(r.field_submissions, 2u);
}

class UiOtComposition : public uiot_test::GuestMachine {
 protected:
  void SetUp() override {
    GuestMachine::SetUp();
    ASSERT_TRUE(configure_test_authority());
    g_run = TablesRun{};
    g_field_submissions_before = field_submissions();
    g_watching = true;
  }
  void TearDown() override {
    g_watching = false;
    od_render_runtime_composition_forget();
    GuestMachine::TearDown();
  }
};

}  // namespace

// Start-up's forwarders, watched when a test asks.
extern "C" int __wrap_psx_od_render_auth_prepare_ui_ot(uint32_t head) {
  return watch_prepare(head, [](uint32_t h) { return __real_psx_od_render_auth_prepare_ui_ot(h) != 0; });
}
extern "C" void __wrap_psx_od_render_auth_complete_ordering_table(uint32_t list, uint32_t nodes) {
  watch_complete(list, nodes, [](uint32_t l, uint32_t n) {
    __real_psx_od_render_auth_complete_ordering_table(l, n);
    return true;
  });
}

namespace {

TEST_F(UiOtComposition, TheNamedBuffersTablesArePreparedNativelyAndSubmittedTheOtherKeepsTheGuestsPackets) {
  const bool passed = run(prepare_hook, completion_hook);
  finish_run(passed, texture_capture());
  expect_tables(g_run);
}

// Start-up's own hooks: the host's authority setup in cutover mode puts the
// facade's forwarders on the GPU's ordering-table hooks; the test table
// then answers the composition in the facade's place.
TEST_F(UiOtComposition, StartUpsOwnHooksGiveTheSameTables) {
  static TablesRun r;
  r = TablesRun{};
  ASSERT_TRUE(guest::run_in_child(&r, sizeof r, [this](void* record) {
    od_render_runtime_composition_forget();
    if (!host_native_mode_control_init(false, false) || host_native_authority_setup(2) != -1 ||
        !configure_test_authority())
      return;
    const bool passed = run_as_installed();
    finish_run(passed, texture_capture());
    *static_cast<TablesRun*>(record) = g_run;
  }));
  expect_tables(r);
}

}  // namespace
