// Exact and native-work staging, interpolation anchors and the pre-scene
// queue.
#include "game/native_render/submission/pre_scene.h"

#include <cstring>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/render_transaction.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/submission_state.h"
#include "runtime/gpu/render/gr_backend.h"

using namespace od_render_submission;

namespace {

// Two triangles of three corners each, the most that the anchor recording walks.
constexpr uint32_t kMaxAnchors = 6;

// Identified and packet items never match each other. Packet addresses are compared by their word
// within the low 2 MB, so 0x80012340 and 0x00012340 are one key.
bool same_key(const SubmissionPrimitive& a, const SubmissionPrimitive& b) {
  if (a.identified != b.identified) return false;
  if (a.identified) return a.identity_id == b.identity_id && a.identity_second_id == b.identity_second_id;
  return (a.packet_address & 0x1FFFFCu) == (b.packet_address & 0x1FFFFCu);
}

// Linear scan in queue order. The index it returns goes stale once an earlier item is discarded,
// because later items move down.
int find_item(const SubmissionPrimitive& key) {
  const State& s = state();
  for (uint32_t i = 0; i < s.pre_scene_count; ++i)
    if (same_key(s.pre_scene[i].item, key)) return int(i);
  return -1;
}

// Must run before anchors are recorded or the draw is staged, since both take the draw as it
// stands. An item without an identity leaves the translated draw unchanged.
void give_identity(GpuSemanticDraw& draw, const SubmissionPrimitive& item) {
  if (!item.has_identity) return;
  const uint64_t value = temporal_value(&draw);
  od_render_semantic_set_interpolation_identity(&draw, value, item.identity_id, item.identity_second_id);
}

uint32_t stage_for(const uint64_t scene[2], uint32_t id, const GpuSemanticDraw& draw) {
  if (state().native_work) return od_render_submission_native_work_stage(id, &draw);
  return od_render_submission_stage_exact(scene[0], scene[1], id, &draw);
}

// One queued item staged in the current scene; 0 or the reason it failed.
uint32_t flush_item(const SubmissionPrimitive& item, const uint64_t scene[2], const SubmissionBinding& binding) {
  State& s = state();
  GpuSemanticDraw draw;
  if (od_render_backend_translate_primitive(&item.primitive, &draw) != OD_RENDER_TRANSLATE_OK)
    return OD_RENDER_PRE_SCENE_TRANSLATION;
  give_identity(draw, item);
  // An identified item has no guest command to bind. Native work mode therefore finishes it here,
  // while exact mode needs its identity and hands the draw to the temporal submission instead.
  if (s.native_work) {
    if (item.identified) return 0;
  } else {
    if (item.has_identity && !od_render_submission_record_interpolation_anchors(&draw))
      return OD_RENDER_PRE_SCENE_ANCHORS;
    if (item.identified) {
      if (!item.has_identity || !od_render_temporal_submission_stage(&draw, &item.temporal))
        return OD_RENDER_PRE_SCENE_TEMPORAL;
      return 0;
    }
  }
  // Masking drops the segment bits. The command id is the word after the packet's tag, so packet
  // 0x80012340 is bound at 0x12340 and staged under 0x12344.
  const uint32_t address = item.packet_address & 0x1FFFFCu;
  uint32_t reason = 0;
  if (!s.services.bind_command(address, item.primitive_index, item.order, item.producer_kind, &item, 1, &reason))
    return OD_RENDER_PRE_SCENE_BIND + reason;
  if (stage_for(scene, address + 4, draw) != OD_RENDER_STAGE_OK) return OD_RENDER_PRE_SCENE_STAGE;
  // In native work mode the staging above has already registered this id, with the id as primitive
  // index and no binding. This second registration replaces that entry with the item's own index
  // and the scene's binding.
  if (!od_render_submission_register_production(&item, &draw, item.packet_address, item.primitive_index, item.order,
                                                &binding))
    return OD_RENDER_PRE_SCENE_PRODUCTION;
  return 0;
}

}  // namespace

namespace od_render_submission {

// Example: stream result 2 becomes 3 (invalid), and a result of 6 or more becomes 4 (unavailable)
// instead of reading past the table.
uint32_t stage_code_of_stream(uint32_t result) {
  // Native stream results 0..5 in the transaction's code space.
  static constexpr uint32_t kCodes[6] = {0, 4, 3, 5, 10, 11};
  return result < 6 ? kCodes[result] : OD_RENDER_STAGE_UNAVAILABLE;
}

// Closes the gap by shifting, not by swapping in the last item, so the remaining items keep the
// order in which a flush stages them. An index past the end is ignored.
void discard_pre_scene_item(uint32_t i) {
  State& s = state();
  if (i >= s.pre_scene_count) return;
  for (uint32_t k = i + 1; k < s.pre_scene_count; ++k) s.pre_scene[k - 1] = s.pre_scene[k];
  --s.pre_scene_count;
}

// Takes a command id, not a packet address: a queued packet at 0x80012340 answers to id 0x12344.
// Identified items are passed over because their key is not a packet.
int pre_scene_item_for(uint32_t id) {
  const State& s = state();
  for (uint32_t i = 0; i < s.pre_scene_count; ++i) {
    const SubmissionPrimitive& item = s.pre_scene[i].item;
    if (!item.identified && ((item.packet_address + 4) & 0x1FFFFCu) == id) return int(i);
  }
  return -1;
}

}  // namespace od_render_submission

// Native work mode is tested first and ignores both scene ids. Otherwise the enabled native stream
// takes the draw, with its result translated, and the render transaction is the fallback whose
// codes are returned unchanged.
uint32_t od_render_submission_stage_exact(uint64_t scene_id, uint64_t state_id, uint64_t command_id,
                                          const GpuSemanticDraw* draw) {
  if (!draw) return OD_RENDER_STAGE_INVALID;
  if (state().native_work) return od_render_submission_native_work_stage(command_id, draw);
  if (guest_render_native_stream_enabled()) {
    return stage_code_of_stream(guest_render_native_stream_stage_exact(scene_id, state_id, command_id, draw));
  }
  return guest_render_transaction_stage_exact(scene_id, state_id, command_id, draw).result;
}

uint32_t od_render_submission_native_work_stage(uint64_t command_id, const GpuSemanticDraw* draw) {
  // The id must fit in 32 bits and be word aligned before it is narrowed; 0x12346 is refused.
  if (!draw || (command_id >> 32) || (command_id & 3)) return OD_RENDER_STAGE_INVALID;
  // Native work keeps the semantic draw; only the checks of its
  // materialisation decide whether it is staged.
  if (!od_render_submission::materializable(*draw)) return OD_RENDER_STAGE_INVALID;
  const uint32_t id = uint32_t(command_id);
  // The id doubles as the primitive index, as for a plain guest draw. Any refusal by the cache is
  // reported as full, whatever its cause.
  return od_render_submission_command_draw_register(draw, id, id, nullptr) ? OD_RENDER_STAGE_OK
                                                                           : OD_RENDER_STAGE_FULL;
}

bool od_render_submission_record_interpolation_anchors(const GpuSemanticDraw* draw) {
  if (!draw) return false;
  if (state().native_work) return true;
  GpuSemanticAnchor anchors[kMaxAnchors];
  uint32_t n = 0;
  for (uint32_t t = 0; t < draw->triangle_count && t < 2; ++t) {
    for (const GpuSemanticVertex& v : draw->triangles[t].v) {
      if (!v.corner_identity_set) continue;
      bool seen = false;
      // Corners shared by both triangles are recorded once. A quad whose triangles share two
      // identified corners gives four anchors, not six.
      for (uint32_t k = 0; k < n; ++k)
        seen |= anchors[k].corner_identity == (uint64_t(v.corner_number) << 32 | v.corner_id);
      if (seen || n == kMaxAnchors) continue;
      GpuSemanticAnchor& a = anchors[n++];
      // Fields not set below must read as zero, notably native_x, native_y and native_valid for a
      // corner that is not projective.
      std::memset(&a, 0, sizeof a);
      a.anchor_id = draw->interpolation_scene;
      a.anchor_slot = draw->interpolation_id;
      a.primitive = draw->interpolation_index;
      // Copies everything ahead of kind in one block, so the anchor's fields from texpage on must
      // keep the same layout as the draw's header.
      std::memcpy(&a.texpage, &draw->texpage, offsetof(GpuSemanticDraw, kind));  // the shared header
      a.x = v.x, a.y = v.y, a.u = v.u, a.v = v.v;
      a.r = v.r, a.g = v.g, a.b = v.b;
      if (v.projective) {
        a.native_x = v.projective_payload[0], a.native_y = v.projective_payload[1];
        a.native_valid = 1;
      }
      a.native_depth_q12 = v.native_value;
      a.view_x = v.view_x, a.view_y = v.view_y, a.view_z = v.view_z;
      a.screen_offset_x = v.ofx, a.screen_offset_y = v.ofy;
      a.native_margin = v.wide_shift_x;
      a.reserved = v.reserved;
      a.projection_distance = uint16_t(v.h);
      a.projection_valid = v.in_range;
      a.view_depth = v.sz, a.view_depth_valid = v.sz_nonzero;
      // Number in the high half, id in the low half: number 2 with id 0x10 gives 0x200000010. The
      // duplicate test above builds the same value, so the two must change together.
      a.corner_identity = uint64_t(v.corner_number) << 32 | v.corner_id;
      a.corner_identity_valid = 1;
    }
  }
  // A draw without identified corners succeeds without calling the backend, whose success value is
  // 0.
  return n == 0 || gr_record_interpolation_anchors(anchors, n) == 0;
}

// Lifts a block as well as emptying the queue. The sequence counter runs on, so later items still
// get newer numbers than earlier ones.
void od_render_submission_pre_scene_clear(void) {
  State& s = state();
  s.pre_scene_count = 0;
  s.pre_scene_blocker = 0;
  s.pre_scene_blocked = false;
}

void od_render_submission_pre_scene_block(uint32_t reason, bool keep_first) {
  State& s = state();
  s.pre_scene_blocked = true;
  // A stored reason of 0 counts as none, so keep_first still lets the new reason in.
  if (!(keep_first && s.pre_scene_blocker != 0)) s.pre_scene_blocker = reason;
}

bool od_render_submission_pre_scene_blocked(void) { return state().pre_scene_blocked; }
uint32_t od_render_submission_pre_scene_count(void) { return state().pre_scene_count; }
uint32_t od_render_submission_pre_scene_blocker(void) { return state().pre_scene_blocker; }

bool od_render_submission_pre_scene_available(uint32_t n) {
  const State& s = state();
  // Bounding n first also keeps the sum below from wrapping. With 4000 items queued, 96 more fit
  // and 97 do not. Native work ignores the queue's count because its items go straight to the
  // cache.
  if (s.pre_scene_blocked || n > OD_RENDER_PRE_SCENE_CAPACITY) return false;
  return s.native_work || s.pre_scene_count + n <= OD_RENDER_PRE_SCENE_CAPACITY;
}

bool od_render_submission_pre_scene_item_copy(uint32_t index, SubmissionPrimitive* out) {
  const State& s = state();
  if (!out || index >= s.pre_scene_count) return false;
  *out = s.pre_scene[index].item;
  return true;
}

bool od_render_submission_pre_scene_stage(const SubmissionPrimitive* item) {
  State& s = state();
  // Refusing at the largest sequence value keeps the increment below from wrapping to 0.
  if (!item || s.pre_scene_blocked || s.sequence == ~uint64_t{0}) return false;
  if (s.native_work) {
    if (item->identified) {
      ++s.counters.native_work_identified_skipped;
      return true;
    }
    GpuSemanticDraw draw;
    if (od_render_backend_translate_primitive(&item->primitive, &draw) != OD_RENDER_TRANSLATE_OK) return false;
    give_identity(draw, *item);
    if (item->has_identity) od_render_semantic_set_corner_identities(&draw, item->identity_id, item->identity_second_id);
    const bool ok = od_render_submission_command_draw_register(&draw, (item->packet_address & 0x1FFFFCu) + 4,
                                                              item->primitive_index, nullptr);
    if (ok) ++s.counters.native_work_registrations;
    return ok;
  }
  // A match is overwritten in place: it keeps its position in the queue but takes a new sequence.
  // That is why a full queue still accepts an item whose key it already holds.
  int i = find_item(*item);
  if (i < 0) {
    if (s.pre_scene_count == OD_RENDER_PRE_SCENE_CAPACITY) return false;
    // Storage is allocated at full capacity on first use; pre_scene_count, not the vector's size,
    // says how many items are live.
    if (s.pre_scene.empty()) s.pre_scene.resize(OD_RENDER_PRE_SCENE_CAPACITY);
    i = int(s.pre_scene_count++);
  }
  s.pre_scene[i].item = *item;
  s.pre_scene[i].sequence = ++s.sequence;
  return true;
}

bool od_render_submission_pre_scene_discard(const SubmissionPrimitive* key) {
  if (!key) return false;
  const int i = find_item(*key);
  if (i < 0) return false;
  discard_pre_scene_item(uint32_t(i));
  return true;
}

// The scene and binding are fetched once and shared by all items. An empty queue still needs a
// current scene to succeed.
bool od_render_submission_pre_scene_flush(void) {
  State& s = state();
  if (s.pre_scene_blocked || !s.configured || !s.services.current_scene || !s.services.bind_command) return false;
  uint64_t scene[2] = {0, 0};
  SubmissionBinding binding{};
  if (!s.services.current_scene(scene, &binding)) return false;
  for (uint32_t i = 0; i < s.pre_scene_count; ++i) {
    if (const uint32_t reason = flush_item(s.pre_scene[i].item, scene, binding)) {
      // Only the reason is stored, not the blocked flag, so staging stays open and the flush can
      // be called again.
      s.pre_scene_blocker = reason;
      return false;
    }
  }
  od_render_submission_pre_scene_clear();
  return true;
}

bool od_render_submission_register_production(const SubmissionPrimitive* primitive, const GpuSemanticDraw* draw,
                                              uint32_t packet_address, uint32_t primitive_index, uint32_t order,
                                              const SubmissionBinding* binding) {
  State& s = state();
  // This path does not look at the primitive, the order or the source frame, so the checks below
  // apply only outside native work mode.
  if (s.native_work) return od_render_submission_command_draw_register(draw, packet_address + 4, primitive_index, binding);
  if (!primitive || !draw || int32_t(order) < 0 || !s.configured || !s.services.describe_source_frame) return false;
  NativeWorkDescription d;
  std::memset(&d, 0, sizeof d);
  if (!s.services.describe_source_frame(&d)) return false;
  const uint32_t mode = d.source_key.kind;
  // For these two kinds the cache is tried first. If it refuses the draw, or for any other kind,
  // the draw goes into a production fragment of the described frame.
  if ((mode == 1 || mode == 2) &&
      od_render_submission_command_draw_register(draw, packet_address + 4, primitive_index, binding))
    return true;
  return register_production_fragment(d, *primitive, primitive_index, order, binding);
}
