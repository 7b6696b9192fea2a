// The UI ordering table's proof on synthetic guest RAM, its preparation and
// completion, the title-restage status and the field fragment table; the
// adapter's entry points, the prepared draws, the compositor's field
// submission, the GPU's draw area and the boundary target are recording
// doubles linked in their place with --wrap.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/authority/composition/runtime_composition_internal.h"
#include "game/authority/composition/runtime_composition_seam.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/commits/source_commit.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/gpu/gpu.h"

namespace {
// Keys have the segment bits and the low two bits masked off, so poke and read_word must use the
// same mask.
std::map<uint32_t, uint32_t> g_ram;  // guest words by physical address
uint32_t g_scene_mode = 1;
bool g_artifact_current = true;
uint32_t g_mode = 2;
std::vector<uint32_t> g_prepared;   // addresses handed to the adapter's prepare
std::vector<uint32_t> g_observed;   // addresses of noted observations
bool g_prepare_result = true;
bool g_complete_result = true;
bool g_complete_submitted = true;
uint32_t g_prepared_draws = 0;
std::vector<uint32_t> g_field_submissions;
GpuDrawArea g_area{0, 0, 319, 239, 0, 0};
int g_rejects = 0;

// The mask lets KSEG0 and KSEG1 addresses share a word: 0x800C426C and 0xA00C426C both become
// 0x000C426C. An unaligned address reads the word that contains it, and a word never poked reads
// as 0, so a test must poke each pointer it relies on.
uint32_t read_word(uint32_t address) {
  const auto it = g_ram.find(address & 0x1FFFFFFCu);
  return it == g_ram.end() ? 0 : it->second;
}
void poke(uint32_t address, uint32_t value) { g_ram[address & 0x1FFFFFFCu] = value; }
uint64_t frame_counter() { return 7; }
// g_mode 2 is the mode in which the tests expect tables to be prepared; mode 1 is the refused
// shadow row. The scene serial is 5 here and in the boundary target below, so both doubles
// describe the same scene.
void status(od_render_authority_status* out) {
  *out = {};
  out->mode = g_mode;
  out->scene_serial = 5;
}
bool scene_snapshot(AuthSceneSnapshot*) { return false; }
bool artifact_current() { return g_artifact_current; }
}  // namespace

extern "C" {
// Succeeds on every call with a valid 320 by 240 target; only the scene mode varies, through
// g_scene_mode.
bool __wrap_od_render_boundary_target_from_source(od_render_field_boundary_target* out) {
  *out = {};
  out->profile_id = 1;
  out->digest_prefix[0] = out->digest_prefix[1] = 2;
  out->scene_mode = g_scene_mode;
  out->display_width = 320;
  out->display_height = 240;
  out->scene_serial = 5;
  out->valid = 1;
  return true;
}
bool __wrap_od_render_ui_ot_pending_matches(uint32_t, const NativeWorkDescription*) { return false; }
void __wrap_od_render_ui_ot_note_draw_observation(uint32_t, uint32_t address, uint64_t, uint64_t,
                                                  const NativeWorkDescription*) {
  g_observed.push_back(address);
}
bool __wrap_od_render_ui_ot_prepare(uint32_t address, uint32_t, uint32_t, UiOtWordReader) {
  g_prepared.push_back(address);
  return g_prepare_result;
}
// The return value and *completed are separate answers: a call can succeed and still report that
// nothing was submitted, which is the "nothing handed over" case.
bool __wrap_od_render_ui_ot_complete(uint32_t, uint32_t, bool* completed, uint64_t) {
  *completed = g_complete_submitted;
  return g_complete_result;
}
// An index at or past g_prepared_draws returns false with both outputs untouched. Even indexes
// have one triangle and odd ones two, but the coordinates of both triangles are filled in every
// time. Bounds that ignored triangle_count would therefore reach x 112 on draw 0 instead of 12.
bool __wrap_od_render_submission_prepared_draw_copy(uint32_t index, SourceCommitDraw* out, uint32_t* command) {
  if (index >= g_prepared_draws) return false;
  *out = SourceCommitDraw{};
  out->identity_pair = 0x1122334455667788ull + index;
  out->primitive.triangle_count = (index & 1) ? 2 : 1;
  for (int t = 0; t < 2; ++t)
    for (int v = 0; v < 3; ++v) {
      // Coordinates are 16.16 fixed point, x and y with a half added away from zero. The last
      // vertex of the second triangle has x 112.5 and y -122.5. The negative half matters:
      // truncating -20.5 gives -20, while an arithmetic right shift would give -21.
      RenderVertex& vx = out->primitive.triangles[t].vertices[v];
      vx.x = (10 + t * 100 + v) * 65536 + 0x8000;  // 10.5 truncates to 10
      vx.y = -(20 + t * 100 + v) * 65536 - 0x8000;  // -20.5 truncates to -20
      vx.u = (t * 50 + v) << 16;
      vx.v = (t * 60 + v) << 16;
    }
  *command = 0x80100004u + index * 16;
  return true;
}
const SemanticComposition* __wrap_od_render_semantic_compositor_complete_field_submission(uint32_t a, uint32_t,
                                                                                          uint32_t, uint32_t,
                                                                                          uint32_t, uint32_t) {
  g_field_submissions.push_back(a);
  // Only a non-null marker: the pointer is the address of g_area under another type and must not
  // be read through.
  static SemanticComposition* const any = reinterpret_cast<SemanticComposition*>(&g_area);
  return any;
}
void __wrap_gpu_get_draw_area(GpuDrawArea* out) { *out = g_area; }
void __wrap_od_render_fragment_runtime_reject_source_frame(void) { ++g_rejects; }
}

namespace {

class UiOrderingTable : public ::testing::Test {
 protected:
  // Tests with row tables also call this themselves between rows, so it has to undo whatever a row
  // can change: every recording double's setting, the guest words, the native work mode and the
  // composition state. A new global that steers a double needs its default here too, or one row
  // leaks into the next.
  void SetUp() override {
    od_render_runtime_composition_forget();
    od_render_host_services host{};
    host.frame_counter = frame_counter;
    host.read_word = read_word;
    ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
    // The authority functions are written straight into the composition state, after the host
    // services are configured, so the code under test gets its mode, artifact and frame answers
    // from the doubles.
    CompositionState& s = composition_state();
    s.authority.status = status;
    s.authority.scene_snapshot = scene_snapshot;
    s.authority.overlay_artifact_current = artifact_current;
    s.authority.frame_counter = frame_counter;
    s.configured = true;
    od_render_submission_set_native_work_mode(false);
    od_render_runtime_composition_ui_ot_reset();
    g_ram.clear();
    g_scene_mode = 1;
    g_mode = 2;
    g_artifact_current = true;
    g_prepare_result = g_complete_result = g_complete_submitted = true;
    g_prepared_draws = 0;
    g_area = {0, 0, 319, 239, 0, 0};
    g_rejects = 0;
    clear();
  }
  void TearDown() override { od_render_runtime_composition_forget(); }
  // Empties the recordings only; settings, guest words and the reject count stay, so proven can
  // call it in the middle of a test.
  static void clear() {
    g_prepared.clear();
    g_observed.clear();
    g_field_submissions.clear();
  }
  static uint32_t status_code() {
    uint32_t code = 0;
    od_render_runtime_composition_title_restage_status(nullptr, &code, nullptr, nullptr, nullptr, nullptr);
    return code;
  }
  // Whether the table at `address` was proven and handed to the adapter.
  static bool proven(uint32_t address) {
    // A refused table still returns true from prepare, so acceptance is read from the recordings,
    // which are emptied first to count this call alone. The noted address must equal the one
    // passed in, segment bits included. This works only while g_prepare_result is true, since a
    // failing adapter makes prepare return false.
    clear();
    EXPECT_TRUE(od_render_runtime_composition_prepare_ui_ot(address));
    return g_prepared.size() == 1 && g_observed.size() == 1 && g_observed[0] == address;
  }
};

TEST_F(UiOrderingTable, SceneModeOneAcceptsEitherKnownBufferInBothForms) {
  struct Case {
    uint32_t pointer;  // the value of the word at 0x800C426C
    uint32_t table;
    bool accepted;
  };
  // The accepted entry lies 0x80F0 above a buffer: 0x800B249C gives 0x800BA58C and 0x800BA590
  // gives 0x800C2680. A pointer to either of these two buffers admits the entry of both. For
  // 0x801F8000 the entry would be 0x802000F0, past the 2 MB of RAM, and 0xFFFFFFFC plus 0x80F0
  // wraps round to 0x80EC.
  const Case cases[] = {
      {0x800B249Cu, 0x800B249Cu + 0x80F0, true},
      {0x800B249Cu, 0x800BA590u + 0x80F0, true},   // the other buffer of the pair
      {0x800BA590u, 0x800B249Cu + 0x80F0, true},
      {0xA00BA590u, 0x800BA590u + 0x80F0, true},   // KSEG1 pointer
      {0x800B249Cu, 0xA00BA590u + 0x80F0, true},   // KSEG1 table address
      {0x800B249Cu, 0x800B249Cu + 0x80EC, false},  // the entry one word below
      {0x800BA590u, 0x800BA590u + 0x80EC, false},
      {0x80120000u, 0x80120000u + 0x80F0, true},   // another buffer: only itself
      {0x80120000u, 0x800B249Cu + 0x80F0, false},
      {0x80120000u, 0x800BA590u + 0x80F0, false},
      {0x801F8000u, 0x801F8000u + 0x80F0, false},  // its table would leave RAM
      {0x800B249Eu, 0x800B249Cu + 0x80F0, false},  // unaligned pointer
      {0xC00B249Cu, 0x800B249Cu + 0x80F0, false},  // KSEG2 pointer
      {0xFFFFFFFCu, 0x800B249Cu + 0x80F0, false},  // would wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.pointer << " " << c.table);
    // Each row overwrites the same pointer word, so no reset is needed between rows.
    poke(0x800C426Cu, c.pointer);
    EXPECT_EQ(proven(c.table), c.accepted);
  }
}

// The proof follows a chain here: the word at 0x8009BE3C points to a descriptor, the word 0x70
// into that is the table base, and the accepted entry is 0xFFC above the base. The descriptors at
// 0x8009BBC8 and 0x8009BC40 are partners, and either one also admits the other's table.
TEST_F(UiOrderingTable, SceneModeTwoAcceptsTheDescriptorsTableAndThePartners) {
  g_scene_mode = 2;
  // The names tell whose partner owns the table: partner_of_bc40 is the base stored in descriptor
  // 0x8009BBC8, and partner_of_bbc8 the one in 0x8009BC40. With 0x8009BBC8 current, 0x80140FFC is
  // its own entry and 0x80150FFC comes through the partner.
  const uint32_t own = 0x80130000u, partner_of_bc40 = 0x80140000u, partner_of_bbc8 = 0x80150000u;
  poke(0x8009BBC8u + 0x70, partner_of_bc40);  // 0x8009BC38
  poke(0x8009BC40u + 0x70, partner_of_bbc8);  // 0x8009BCB0
  poke(0x80160000u + 0x70, own);
  struct Case {
    uint32_t descriptor;
    uint32_t table;
    bool accepted;
  };
  // In the last row the table itself would be fine, but its base word would sit at 0x801FFFA0 +
  // 0x70 = 0x80200010, beyond the end of RAM.
  const Case cases[] = {
      {0x8009BBC8u, partner_of_bc40 + 0xFFC, true},
      {0x8009BBC8u, partner_of_bbc8 + 0xFFC, true},  // through the partner
      {0xA009BC40u, partner_of_bc40 + 0xFFC, true},
      {0x8009BC40u, partner_of_bbc8 + 0xFFC - 4, false},
      {0x80160000u, own + 0xFFC, true},
      {0x80160000u, partner_of_bc40 + 0xFFC, false},  // no partner for another descriptor
      {0x80160000u, partner_of_bbc8 + 0xFFC, false},
      {0x801FFFA0u, own + 0xFFC, false},  // the descriptor would leave RAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.descriptor << " " << c.table);
    poke(0x8009BE3Cu, c.descriptor);
    EXPECT_EQ(proven(c.table), c.accepted);
  }
  // A table base that would leave RAM is refused.
  poke(0x8009BE3Cu, 0x80160000u);
  // The base is inside RAM but the entry, 0x801FF800 + 0xFFC = 0x802007FC, is not.
  poke(0x80160000u + 0x70, 0x801FF800u);
  EXPECT_FALSE(proven(0x801FF800u + 0xFFC));
}

TEST_F(UiOrderingTable, NothingIsPreparedOutsideCutoverOrItsPreconditions) {
  poke(0x800C426Cu, 0x800B249Cu);
  const uint32_t table = 0x800B249Cu + 0x80F0;
  // Shows that the table is accepted under the defaults, so each refusal below is down to the one
  // condition its row changes.
  ASSERT_TRUE(proven(table));
  struct Case {
    const char* name;
    void (*apply)();
  };
  const Case cases[] = {
      {"shadow mode", [] { g_mode = 1; }},
      {"artifact not current", [] { g_artifact_current = false; }},
      {"no artifact slot", [] { composition_state().authority.overlay_artifact_current = nullptr; }},
      {"native work mode", [] { od_render_submission_set_native_work_mode(true); }},
      {"unconfigured", [] { composition_state().configured = false; }},
      {"scene mode 3", [] { g_scene_mode = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reset undoes the previous row and empties guest RAM, so the pointer has to be poked
    // again. The row's change comes after it, or the reset would wipe it out.
    SetUp();
    poke(0x800C426Cu, 0x800B249Cu);
    c.apply();
    EXPECT_FALSE(proven(table));
    EXPECT_TRUE(g_prepared.empty());
    // Starts at 1 so that the 0 expected below must come from the call: a table refused this early
    // is not counted as an attempt.
    uint64_t attempts = 1;
    od_render_runtime_composition_title_restage_status(&attempts, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(attempts, 0u);
  }
}

TEST_F(UiOrderingTable, PreparationStatusAndFragmentRefill) {
  poke(0x800C426Cu, 0x800B249Cu);
  const uint32_t table = 0x800B249Cu + 0x80F0;
  g_prepared_draws = 20;  // more than the table holds
  EXPECT_TRUE(od_render_runtime_composition_prepare_ui_ot(table));
  EXPECT_EQ(status_code(), 8u);
  // A null buffer with capacity 0 asks for the count alone. Of the 20 draws on offer 16 are kept,
  // and the surplus does not make the preparation fail.
  EXPECT_EQ(od_render_runtime_composition_field_fragment_snapshot(nullptr, 0), 16u);

  g_prepared_draws = 3;  // a refill starts afresh
  EXPECT_TRUE(od_render_runtime_composition_prepare_ui_ot(table));
  std::vector<od_render_field_fragment> out(5);
  // A marker in the first slot past the three fragments, to catch a snapshot that writes up to the
  // capacity instead of the count.
  out[3].item_words[0] = 0xDEAD;
  ASSERT_EQ(od_render_runtime_composition_field_fragment_snapshot(out.data(), out.size()), 3u);
  EXPECT_EQ(out[3].item_words[0], 0xDEADu);  // beyond the count: untouched
  // Draw 0 reports its command at 0x80100004, and the fragment holds the address one word lower.
  // The 64-bit identity 0x1122334455667788 is split, with the high half in item_words[1] and the
  // low half in item_value.
  EXPECT_EQ(out[0].item_words[0], 0x80100000u);
  EXPECT_EQ(out[0].item_words[1], 0x11223344u);
  EXPECT_EQ(out[0].item_value, 0x55667788u);
  // Class 1 bounds over three vertices, class 2 over six; whole pixels toward zero.
  EXPECT_EQ(out[0].vertex_class, 1u);
  // Bounds are ordered min x, min y, max x, max y. The y values -20.5, -21.5 and -22.5 truncate to
  // -20, -21 and -22, so the minimum is -22.
  EXPECT_EQ((std::vector<int32_t>(out[0].position_bounds, out[0].position_bounds + 4)),
            (std::vector<int32_t>{10, -22, 12, -20}));
  EXPECT_EQ((std::vector<uint16_t>(out[0].texture_bounds, out[0].texture_bounds + 4)),
            (std::vector<uint16_t>{0, 0, 2, 2}));
  EXPECT_EQ(out[1].vertex_class, 2u);
  EXPECT_EQ((std::vector<int32_t>(out[1].position_bounds, out[1].position_bounds + 4)),
            (std::vector<int32_t>{10, -122, 112, -20}));
  // The second triangle starts at u 50 and v 60, and its last vertex adds 2 to each, giving 52 and
  // 62.
  EXPECT_EQ((std::vector<uint16_t>(out[1].texture_bounds, out[1].texture_bounds + 4)),
            (std::vector<uint16_t>{0, 0, 52, 62}));
  EXPECT_EQ(out[0].resolved, 0u);  // an untextured draw resolves nothing

  // Scene mode 2 prepares but keeps no field fragments.
  g_scene_mode = 2;
  // Builds the mode 2 chain: descriptor 0x80160000 leads to base 0x80130000, whose entry is
  // 0x80130FFC.
  poke(0x8009BE3Cu, 0x80160000u);
  poke(0x80160000u + 0x70, 0x80130000u);
  EXPECT_TRUE(od_render_runtime_composition_prepare_ui_ot(0x80130000u + 0xFFC));
  EXPECT_EQ(od_render_runtime_composition_field_fragment_snapshot(nullptr, 0), 3u);

  g_prepare_result = false;
  EXPECT_FALSE(od_render_runtime_composition_prepare_ui_ot(0x80130000u + 0xFFC));
  uint64_t attempts = 0;
  od_render_runtime_composition_title_restage_status(&attempts, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Three preparations that succeeded and the one the adapter failed: a failure counts as an
  // attempt and replaces status 8 with 15.
  EXPECT_EQ(attempts, 4u);
  EXPECT_EQ(status_code(), 15u);

  od_render_runtime_composition_ui_ot_reset();
  EXPECT_EQ(od_render_runtime_composition_field_fragment_snapshot(nullptr, 0), 0u);
  EXPECT_EQ(status_code(), 0u);
}

TEST_F(UiOrderingTable, CompletionHandsTheDrawAreaInRangeOnly) {
  struct Case {
    const char* name;
    bool result, submitted;
    GpuDrawArea area;
    bool want;
    uint32_t status;
    size_t submissions;
    int rejects;
  };
  // Status 13 marks a completed table, 15 a failure, and 0 is what the reset left when nothing was
  // handed over. A draw area with a negative edge or one above 0xFFFF still completes with 13, but
  // no field submission follows. Only the failure rejects the source frame.
  const Case cases[] = {
      {"field submission", true, true, {0, 0, 319, 239, 0, 0}, true, 13, 1, 0},
      {"area past 0xFFFF", true, true, {0, 0, 0x10000, 239, 0, 0}, true, 13, 0, 0},
      {"negative area", true, true, {-1, 0, 319, 239, 0, 0}, true, 13, 0, 0},
      {"nothing handed over", true, false, {0, 0, 319, 239, 0, 0}, true, 0, 0, 0},
      {"failure", false, false, {0, 0, 319, 239, 0, 0}, false, 15, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to run before the row's values are stored, because it sets the same globals back to
    // their defaults; it also returns the status to 0 and empties the submission list.
    SetUp();
    g_complete_result = c.result;
    g_complete_submitted = c.submitted;
    g_area = c.area;
    EXPECT_EQ(od_render_runtime_composition_complete_ordering_table(0x800BA590u + 0x80F0, 12), c.want);
    EXPECT_EQ(status_code(), c.status);
    EXPECT_EQ(g_field_submissions.size(), c.submissions);
    EXPECT_EQ(g_rejects, c.rejects);
  }
}

}  // namespace
