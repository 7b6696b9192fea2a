/*
 * Checks the address of a table about to be walked against the tables the game's own pointers
 * name, and drives the adapter that prepares and completes native draws for it. Prepare finds the
 * boundary target, reuses a pending observation or proves the address and notes a new one, then
 * asks the adapter to prepare. Complete runs after the walk and passes a submitted field to the
 * compositor. Both leave their outcome in g_ui, which the status and snapshot calls read without a
 * lock.
 */
#include "game/authority/observation/ui_ordering_table.h"

#include <algorithm>
#include <climits>

#include "game/authority/proofs/authority_scene.h"
#include "game/authority/composition/runtime_composition_internal.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "runtime/gpu/gpu.h"

namespace {

// Where the game keeps its UI ordering tables. Scene mode 1: a pointer word
// names the current table buffer, whose last entry the GPU is handed; the
// game flips between two such buffers. Scene mode 2: a pointer word names a
// table descriptor whose word at +0x70 is the table's base, handed at its
// last entry; two descriptors are partners.
struct UiOtLayout {
  uint32_t buffer_pointer;
  uint32_t buffers[2];
  uint32_t buffer_entry;  // the last entry's offset
  uint32_t buffer_span;
  uint32_t descriptor_pointer;
  uint32_t descriptors[2];
  uint32_t descriptor_base;  // offset of the base word
  uint32_t descriptor_span;
  uint32_t table_entry;
  uint32_t table_span;
};

// Each pair lies back to back in RAM: 0x800B249C + 0x80F4 is the second buffer at 0x800BA590, and
// 0x8009BBC8 + 0x78 is the second descriptor at 0x8009BC40. The last entry of a table sits one
// word before the end of its span.
constexpr UiOtLayout kGame{0x800C426Cu, {0x800B249Cu, 0x800BA590u}, 0x80F0u, 0x80F4u,
                           0x8009BE3Cu, {0x8009BBC8u, 0x8009BC40u}, 0x70u,   0x78u,
                           0xFFCu,      0x1000u};

constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kEntryMask = 0x1FFFFCu;

struct TitleRestage {
  uint64_t attempts;
  uint32_t status;
  uint32_t words[4];
};

struct UiOtState {
  TitleRestage title{};
  od_render_field_fragment fragments[OD_RENDER_FIELD_FRAGMENT_CAPACITY]{};
  uint32_t fragment_count = 0;
};

UiOtState g_ui;

// A guest pointer to `span` bytes of RAM: KUSEG, KSEG0 or KSEG1 form, word
// aligned, inside the 2 MiB RAM and not wrapping.
bool pointer_valid(uint32_t p, uint32_t span) {
  const uint32_t segment = p & 0xE0000000u;
  if (segment != 0 && segment != 0x80000000u && segment != 0xA0000000u) return false;
  if (p & 3u) return false;
  if (p > UINT32_MAX - span) return false;
  const uint32_t physical = p & 0x1FFFFFFFu;
  // Testing the physical address first keeps the subtraction from wrapping below zero. A span of
  // 0x1000 is accepted up to physical 0x1FF000, where it ends exactly at the end of RAM.
  return physical <= kRamBytes && span <= kRamBytes - physical;
}

// Entries compare as word offsets within 2 MiB, so the segment form of either address does not
// matter. same_address keeps bits 21 to 28 and the low two bits as well.
bool same_entry(uint32_t a, uint32_t b) { return (a & kEntryMask) == (b & kEntryMask); }
bool same_address(uint32_t a, uint32_t b) { return (a & 0x1FFFFFFFu) == (b & 0x1FFFFFFFu); }

// The other of a pair when `p` is one of them, else 0.
uint32_t partner_of(const uint32_t (&pair)[2], uint32_t p) {
  if (same_address(p, pair[0])) return pair[1];
  if (same_address(p, pair[1])) return pair[0];
  return 0;
}

// Either buffer of the pair is accepted, because the pointer word may name the one that is not
// being submitted. A valid pointer outside the pair has no partner and can match only its own last
// entry.
bool prove_mode1(uint32_t a, uint32_t (*read)(uint32_t)) {
  const uint32_t buffer = read(kGame.buffer_pointer);
  if (!pointer_valid(buffer, kGame.buffer_span)) return false;
  if (same_entry(a, buffer + kGame.buffer_entry)) return true;
  const uint32_t other = partner_of(kGame.buffers, buffer);
  return other && same_entry(a, other + kGame.buffer_entry);
}

bool table_matches(uint32_t a, uint32_t descriptor, uint32_t (*read)(uint32_t)) {
  // The descriptor must already be known to be readable: prove_mode2 checks the one from guest
  // RAM, and a partner is one of the fixed addresses. The base read here is itself guest data and
  // is checked before use.
  const uint32_t base = read(descriptor + kGame.descriptor_base);
  return pointer_valid(base, kGame.table_span) && same_entry(a, base + kGame.table_entry);
}

bool prove_mode2(uint32_t a, uint32_t (*read)(uint32_t)) {
  const uint32_t descriptor = read(kGame.descriptor_pointer);
  if (!pointer_valid(descriptor, kGame.descriptor_span)) return false;
  if (table_matches(a, descriptor, read)) return true;
  const uint32_t partner = partner_of(kGame.descriptors, descriptor);
  return partner && table_matches(a, partner, read);
}

// The bridge scene and state the observation belongs to.
void bridge_pair(const od_render_authority_services& authority, uint64_t scene_serial, uint64_t* scene,
                 uint64_t* state) {
  AuthSceneSnapshot snapshot{};
  // The authority's own scene is preferred, then the last scene the bridge completed. With
  // neither, the scene serial + 1 stands in, with state 0.
  if (authority.scene_snapshot(&snapshot) && snapshot.bridge_scene_id != 0) {
    *scene = snapshot.bridge_scene_id;
    *state = snapshot.bridge_state_id;
    return;
  }
  GuestRenderBridgeSnapshot record{};
  GuestRenderBridgeStateKey key{};
  if (guest_render_bridge_last_completed(&record, &key) == 0) {
    *scene = key.scene_id;
    *state = key.state_id;
  } else {
    *scene = scene_serial + 1;
    *state = 0;
  }
}

void set_status(uint32_t code) {
  TitleRestage& t = g_ui.title;
  t.status = code;
  uint16_t page = 0;
  // The texture page comes back as 16 bits, so it goes through a local before it widens into its
  // status word.
  od_render_submission_ordering_table_status(&t.words[0], &t.words[1], &page, &t.words[3]);
  t.words[2] = page;
}

od_render_field_fragment fragment_of(const SourceCommitDraw& draw, uint32_t command) {
  od_render_field_fragment f{};
  if (draw.form == 0) {
    composition_fill_draw_entry(draw.primitive, &f);
  } else {  // a line draw: no triangles to bound
    // The minimums start at the largest value and the maximums at the smallest, which makes an
    // empty box that a reader can tell from a real one.
    f.texture_bounds[0] = f.texture_bounds[1] = 0xFFFF;
    f.position_bounds[0] = f.position_bounds[1] = INT32_MAX;
    f.position_bounds[2] = f.position_bounds[3] = INT32_MIN;
  }
  f.item_words[0] = command - 4;
  f.item_words[1] = uint32_t(draw.identity_pair >> 32);
  f.item_value = uint32_t(draw.identity_pair);
  return f;
}

void refill_fragments() {
  g_ui.fragment_count = 0;
  SourceCommitDraw draw;
  // Prepared draws are read by index until the first refusal, so the table is a dense prefix of at
  // most 16 entries.
  for (uint32_t i = 0; i < OD_RENDER_FIELD_FRAGMENT_CAPACITY; ++i) {
    uint32_t command = 0;
    if (!od_render_submission_prepared_draw_copy(i, &draw, &command)) break;
    g_ui.fragments[g_ui.fragment_count++] = fragment_of(draw, command);
  }
}

}  // namespace

bool od_render_runtime_composition_prepare_ui_ot(uint32_t address) {
  // The early returns below answer true because there is nothing to prepare, and the GPU then
  // walks the table as usual. False is kept for a preparation that was tried and failed.
  const CompositionState& s = composition_state();
  if (od_render_submission_native_work_mode() || !s.configured || !s.authority.status || !s.host_installed)
    return true;
  od_render_authority_status status{};
  s.authority.status(&status);
  if (status.mode != 2 || !s.authority.overlay_artifact_current || !s.authority.overlay_artifact_current())
    return true;
  od_render_field_boundary_target target{};
  if (!od_render_boundary_target_from_source(&target) && !od_render_boundary_target_from_snapshot(&target))
    return true;
  if (target.scene_mode != 1 && target.scene_mode != 2) return true;
  NativeWorkDescription description{};
  composition_describe_target(target, &description);
  uint32_t (*read)(uint32_t) = s.host.read_word;
  const uint64_t frame = s.authority.frame_counter();
  // A pending observation for the same address and description already stands for the proof, so
  // guest RAM is not compared again and no second observation is noted.
  if (!od_render_ui_ot_pending_matches(address, &description)) {
    if (!(target.scene_mode == 1 ? prove_mode1(address, read) : prove_mode2(address, read))) return true;
    uint64_t scene = 0, state = 0;
    bridge_pair(s.authority, status.scene_serial, &scene, &state);
    od_render_ui_ot_note_draw_observation(uint32_t(frame), address, scene, state, &description);
  }
  // Only tables that passed the proof or matched a pending observation count as attempts.
  ++g_ui.title.attempts;
  if (!od_render_ui_ot_prepare(address, status.mode, uint32_t(frame), read)) {
    set_status(OD_RENDER_UI_OT_FAILED);
    return false;
  }
  set_status(OD_RENDER_UI_OT_PREPARED);
  // Scene mode 2 leaves the fragment table as it was; only mode 1 refills it.
  if (target.scene_mode == 2) return true;
  refill_fragments();
  return true;
}

bool od_render_runtime_composition_complete_ordering_table(uint32_t address, uint32_t walk) {
  bool submitted = false;
  if (!od_render_ui_ot_complete(address, walk, &submitted, od_render_runtime_composition_scene_serial())) {
    set_status(OD_RENDER_UI_OT_FAILED);
    // A failed completion also rejects the source frame.
    od_render_fragment_runtime_reject_source_frame();
    return false;
  }
  if (!submitted) return true;
  g_ui.title.status = OD_RENDER_UI_OT_FIELD_SUBMITTED;
  GpuDrawArea area{};
  gpu_get_draw_area(&area);
  const auto in_range = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  // The compositor takes the area as unsigned values, so an edge outside 0 to 0xFFFF skips it, and
  // the walk still counts as completed.
  if (!in_range(area.left) || !in_range(area.top) || !in_range(area.right) || !in_range(area.bottom)) return true;
  return od_render_semantic_compositor_complete_field_submission(address, walk, uint32_t(area.left),
                                                                 uint32_t(area.top), uint32_t(area.right),
                                                                 uint32_t(area.bottom)) != nullptr;
}

void od_render_runtime_composition_title_restage_status(uint64_t* attempts, uint32_t* status, uint32_t* w1,
                                                        uint32_t* w2, uint32_t* w3, uint32_t* w4) {
  const TitleRestage& t = g_ui.title;
  if (attempts) *attempts = t.attempts;
  if (status) *status = t.status;
  if (w1) *w1 = t.words[0];
  if (w2) *w2 = t.words[1];
  if (w3) *w3 = t.words[2];
  if (w4) *w4 = t.words[3];
}

uint64_t od_render_runtime_composition_field_fragment_snapshot(od_render_field_fragment* out, uint64_t capacity) {
  if (out) std::copy_n(g_ui.fragments, std::min<uint64_t>(capacity, g_ui.fragment_count), out);
  // The full count is returned even when capacity cut the copy short, so a caller can ask with a
  // null out and size its buffer first.
  return g_ui.fragment_count;
}

void od_render_runtime_composition_ui_ot_reset(void) { g_ui = UiOtState{}; }

// Readers go by the count, so the old entries can stay in place until the next refill.
void od_render_runtime_composition_field_fragments_clear(void) { g_ui.fragment_count = 0; }
