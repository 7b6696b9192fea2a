// The entity shadows' cutover and hook forwarders (see entity_shadows.h).
#include "game/world_map/entity_shadows/entity_shadows.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/world_map/entity_shadows/entity_shadows_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"

namespace world_entity_shadows {
namespace {

using world_common::kLow29;

// Describes a quad that has no ordering table entry. The cutover passes it with every unlinked
// record it stages, so one value serves the whole pass.
TemporalSubmissionItem far_descriptor() {
  TemporalSubmissionItem t;
  std::memset(&t, 0, sizeof t);
  t.flags = 9;
  t.depth_min = 1;
  t.depth_max = int32_t(kFarDepth);
  t.depth_mode = 1;
  t.depth_shift = 4;
  return t;
}

// Drops the two alignment bits and keeps address bits 2 to 20: slot 0x80123458 contributes
// 0x48D16. Addresses that differ only above bit 20 therefore get the same id.
uint32_t native_id(uint32_t slot) { return kNativeIdTag | ((slot >> 2) & 0x7FFFFu); }

// Slot 0 stands for "no packet", and the native id is then 0 as well instead of a bare tag.
SubmissionPrimitive stage_item(const EntityShadowRecord& r, uint32_t slot) {
  return world_common::staged_item(r.primitive, {slot, slot ? native_id(slot) : 0, uint32_t(r.ordering_index),
                                                 kRoutine, r.entity, kStagingKind});
}

// The slot's static words as the game filled them.
bool slot_as_filled(const PsxCpuContext* ctx, uint32_t slot, const EntityShadowRecord& r, uint32_t& tag) {
  // The tag goes out even when the comparison fails. The cutover keeps it per record and hands it
  // to link_at_head later, so it must be read before any packet is relinked.
  tag = ctx->load32(slot);
  // Words 3 and 5 pair a UV with the CLUT and the page in their upper halves. Words 7 and 9 carry
  // only a UV that matters, so their upper halves are not compared.
  const uint32_t w3 = ctx->load32(slot + 12), w5 = ctx->load32(slot + 20);
  return ctx->load32(slot + 4) == r.colour && w3 >> 16 == r.clut && (w3 & 0xFFFF) == r.uvs[0] &&
         w5 >> 16 == r.page && (w5 & 0xFFFF) == r.uvs[1] && (ctx->load32(slot + 28) & 0xFFFF) == r.uvs[2] &&
         (ctx->load32(slot + 36) & 0xFFFF) == r.uvs[3] && tag >> 24 == kPacketWords &&
         (r.kind & 0x14) == 0x14 && (r.kind & 0x140) == 0x140;
}

// The cutover's working state.
struct Cutover {
  EntityShadowCapture capture;
  EntityShadowRecord records[kSlots];
  // Indexed by record, not by slot, because several records can share a slot. Records of kind 0
  // leave their element unset.
  uint32_t tags[kSlots];
  // The current head of each ordering entry, meaningful only where seen is 1 in the same call.
  uint32_t entries[kOrderingEntries];
  uint8_t seen[kOrderingEntries];
};
// One instance serves every cutover call, so two calls must not overlap. Only seen is cleared here
// by the cutover itself; the rest is overwritten as needed.
Cutover g_cutover;

}  // namespace
}  // namespace world_entity_shadows

EntityShadowCaptureRequest od_world_entity_shadows_request(const PsxCpuContext* ctx, uint64_t sequence,
                                                           const GpuDrawState* draw) {
  EntityShadowCaptureRequest r;
  std::memset(&r, 0, sizeof r);
  // A null argument gives an all-zero request. Its valid byte and sequence are both 0, and
  // request_valid refuses either.
  if (!ctx || !draw) return r;
  r.sequence = sequence;
  r.call_site = world_entity_shadows::kCaller;
  world_common::fill_request_view(r, ctx, draw);
  r.valid = 1;
  return r;
}

// Works in three passes over the same records: check, stage, store. Each failure return comes
// before the first store made here, so the caller can still let the guest routine run when the
// result is false. A new check that can fail belongs before the store pass.
bool od_render_world_entity_shadows_cutover(PsxCpuContext* ctx, const WorldProducerServices* s) {
  using namespace world_entity_shadows;
  if (!ctx || !od_world_producer_services_complete(s) || s->ready() != 0) return false;
  if (!ctx->load32 || !ctx->load16 || !ctx->load8 || !ctx->store32 || (ctx->gpr[31] & kLow29) != (kReturn & kLow29))
    return false;
  uint64_t sequence = 0;
  // This number ties the steps together: the reader, the request, the capture and the plan must
  // all carry it, or the capture or the plan is refused.
  if (!s->next_observation_sequence(&sequence)) return false;
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  const EntityShadowCaptureRequest request = od_world_entity_shadows_request(ctx, sequence, &draw);
  // Every read and range goes through the authority's range check before
  // the CPU context loads it.
  WorldReadRecord checked{ctx, s->guest_range_is_valid};
  const WorldGuestReader reader = od_world_guest_reader(&checked, sequence);
  Cutover& w = g_cutover;
  EntityShadowCutoverPlan plan;
  if (od_world_entity_shadows_source_capture(&request, &reader, &w.capture) != OD_WORLD_ENTITY_SHADOWS_OK ||
      od_world_entity_shadows_prepare_native_cutover(&w.capture, sequence, w.records, kSlots, &plan) !=
          OD_WORLD_ENTITY_SHADOWS_OK)
    return false;
  if (!plan.valid[0] || !plan.valid[1] || plan.sequence != sequence || plan.count > kSlots ||
      (plan.return_address & kLow29) != (ctx->gpr[31] & kLow29))
    return false;

  // Every guest word the cutover stores to is checked before the first
  // stage.
  uint32_t base = 0, table = 0;
  // With an empty queue both bases stay 0 and none of the loops run, yet the cutover still counts
  // as done and returns true.
  if (plan.count > 0) {
    // The value picks one of two packet bases, so anything but 0 or 1 would index past the pair.
    const uint32_t buffer = ctx->load32(kPacketBuffer);
    if (buffer > 1) return false;
    const uint32_t frame = ctx->load32(kFrameRecord);
    if (!s->guest_range_is_valid(frame, kFrameRecordBytes, 4, false)) return false;
    base = ctx->load32(kPacketBases + 4 * buffer);
    table = ctx->load32(frame + kOrderingBaseOffset);
  }
  WorldEntityShadowsSnapshot snap;
  od_world_entity_shadows_shadow_snapshot(&snap);
  // Tests for counter overflow by subtraction, since adding plan.linked first could wrap and hide
  // it.
  if (snap.native_cutovers == UINT64_MAX || snap.native_linked > UINT64_MAX - plan.linked) return false;
  std::memset(w.seen, 0, sizeof w.seen);
  for (uint32_t i = 0; i < plan.count; ++i) {
    const EntityShadowRecord& r = w.records[i];
    if (r.kind == 0) continue;
    const uint32_t slot = base + r.packet_offset;
    if (!s->guest_range_is_valid(slot, kSlotBytes, 4, false) || !slot_as_filled(ctx, slot, r, w.tags[i]))
      return false;
    if (!r.linked) continue;
    const uint32_t entry = table + 4 * r.ordering_index;
    // The index bound must come before the lookup in seen and entries below, which have
    // kOrderingEntries elements.
    if (r.ordering_index >= kOrderingEntries || !s->guest_range_is_valid(entry, 4, 4, false)) return false;
    // Loads each head once. When two shadows fall on the same index, the second must link to the
    // first one's packet, which the store pass tracks in entries rather than in guest memory.
    if (!w.seen[r.ordering_index]) {
      w.seen[r.ordering_index] = 1;
      w.entries[r.ordering_index] = ctx->load32(entry);
    }
  }

  const TemporalSubmissionItem far = far_descriptor();
  for (uint32_t i = 0; i < plan.count; ++i) {
    const EntityShadowRecord& r = w.records[i];
    bool staged = true;
    if (r.linked) {
      const uint32_t slot = base + r.packet_offset;
      const SubmissionPrimitive item = stage_item(r, slot);
      staged = s->stage_standalone_primitive_identified(&item, slot, native_id(slot), kRoutine, r.entity);
    } else if (r.primitive.triangle_count != 0) {
      const SubmissionPrimitive item = stage_item(r, 0);
      staged = s->stage_temporal_primitive_identified(&item, kRoutine, r.entity, &far);
    }
    if (!staged) {
      // Items of earlier records may already be staged, so every failure from here on has to abort
      // before it returns.
      s->standalone_abort();
      return false;
    }
  }
  // Comes after staging but before the stores, because it can still refuse, for instance while
  // shadow mode is active.
  if (!od_world_entity_shadows_shadow_record_native_cutover(plan.linked)) {
    s->standalone_abort();
    return false;
  }

  for (uint32_t i = 0; i < plan.count; ++i) {
    const EntityShadowRecord& r = w.records[i];
    if (r.kind == 0) continue;
    const uint32_t slot = base + r.packet_offset;
    // Unlinked records of non-zero kind write positions too. They share the slot of the next
    // linked record, so the loop must keep queue order for that record to overwrite them.
    world_common::store_positions(ctx, slot, r.positions);
    if (!r.linked) continue;
    uint32_t& entry = w.entries[r.ordering_index];
    // The returned value becomes the head for the next record with the same index.
    entry = world_common::link_at_head(ctx, slot, w.tags[i], table + 4 * r.ordering_index, entry);
  }
  // The plan is accepted only with a new count of 0, so this empties the queue. A queue that was
  // already empty is not written.
  if (plan.summary.count_above_zero) ctx->store32(kQueueCount, plan.summary.new_queue_count);
  // Resumes the guest at the routine's return address, as if the routine had run.
  ctx->pending_pc = kReturn;
  return true;
}

void od_render_world_entity_shadows_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* s) {
  using namespace world_entity_shadows;
  if (!od_world_producer_services_complete(s)) return;
  uint64_t sequence = 0;
  // Without a number the call still goes ahead with 0, a sequence that request_valid does not
  // accept.
  if (!s->next_observation_sequence(&sequence)) sequence = 0;
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  od_world_entity_shadows_shadow_begin(ctx, sequence, &draw);
}

void od_render_world_entity_shadows_shadow_observe_transform(PsxCpuContext* ctx) {
  // The result code is dropped here, as in the other shadow forwarders; the state stays readable
  // through the snapshot.
  od_world_entity_shadows_shadow_observe_transform(ctx);
}

void od_render_world_entity_shadows_shadow_finish(PsxCpuContext* ctx) { od_world_entity_shadows_shadow_finish(ctx); }

void od_render_world_entity_shadows_snapshot(WorldEntityShadowsSnapshot* out) {
  od_world_entity_shadows_shadow_snapshot(out);
}
