// The entity shadows' shadow mode: the prediction at the routine's entry,
// the first transform's check and the comparison at its exit (see
// entity_shadows.h). Nothing here writes guest memory.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/entity_shadows/entity_shadows_layout.h"
#include "game/world_map/world_producer_common.h"

namespace world_entity_shadows {
namespace {

using world_common::count_one;
using world_common::kLow29;
// The three scratchpad areas are adjacent: 0x1F8000F0 plus five words (20 bytes) is 0x1F800104,
// where the offset starts. Only words 0 to 4 of the local matrix can therefore be compared there,
// since what follows belongs to the offset.
constexpr uint32_t kScratchLocal = 0x1F8000F0u, kScratchOffset = 0x1F800104u, kScratchComposed = 0x1F800110u;

// One begin fills everything from capture down, and the matching observe and finish calls read it.
// The snapshot and the accepted flag outlive a pass, so begin clears the other members one by one
// instead of wiping the whole struct.
struct State {
  WorldEntityShadowsSnapshot snap;
  EntityShadowCapture capture;
  EntityShadowRecord records[kSlots];
  // Holds the queue as it was at entry, which is also its expected content at exit.
  uint32_t queue[kQueueBytes / 4];
  // Slot words as they were before the routine ran. Finish uses them as the expected value of the
  // words the routine should leave alone.
  uint32_t slots[kSlots][kSlotBytes / 4];
  // Indexed by record, not by slot, so entries of records that are not linked stay zero.
  uint32_t tags[kSlots];
  uint32_t entries_read[kOrderingEntries], entries_expected[kOrderingEntries];
  // Marks the ordering entries the prediction touched, so finish compares those and skips the rest
  // of the table.
  uint8_t in_use[kOrderingEntries];
  uint32_t sp, queue_address, packet_base, ordering_base, count, linked;
  uint32_t tail;  // record index; kSlots when none
  uint8_t has_tail_slot, has_tail_record;
  bool accepted;  // an observation sequence is held
};
// Static storage starts zeroed, so shadow mode begins unblocked, inactive and with no sequence
// held.
State g;

using world_common::in_main_ram;

void clear_tail() { g.has_tail_slot = g.has_tail_record = 0; }

// Blocking is sticky: later begins return 3 until the reset wipes the state. The first reason is
// kept, so a follow-up failure cannot hide the original cause. The return value lets callers leave
// with the blocked code in one statement.
int block(uint32_t reason) {
  g.snap.active = 0;
  clear_tail();
  g.snap.blocked = 1;
  if (g.snap.reason == 0) g.snap.reason = reason;
  return 3;
}

// Adds every pair or, when one would pass all ones, none.
bool add_all(std::initializer_list<std::pair<uint64_t*, uint64_t>> sums) {
  // Every sum is checked before any is applied, so a failure leaves no counter half updated. Each
  // pair is tested on its own, which requires the pointers in one list to be distinct.
  for (const auto& s : sums)
    if (*s.first > UINT64_MAX - s.second) return false;
  for (const auto& s : sums) *s.first += s.second;
  return true;
}

// The shadow pass's reader: plain loads, and only the two ranges the
// capture asks for, in main RAM.
bool plain8(void* user, uint32_t a, uint8_t* out) {
  *out = uint8_t(static_cast<const PsxCpuContext*>(user)->load8(a));
  return true;
}
bool plain16(void* user, uint32_t a, uint16_t* out) {
  *out = uint16_t(static_cast<const PsxCpuContext*>(user)->load16(a));
  return true;
}
bool plain32(void* user, uint32_t a, uint32_t* out) {
  *out = static_cast<const PsxCpuContext*>(user)->load32(a);
  return true;
}
// The kind and the exact length must agree: 128 bytes for the queue or 1808 for a cell. A queue
// request of 1808 bytes is refused even if it lies in main RAM.
bool plain_range(void*, uint32_t kind, uint32_t a, uint32_t length) {
  return ((kind == kRangeQueue && length == kQueueBytes) || (kind == kRangeCell && length == kCellBytes)) &&
         in_main_ram(a, length);
}

// Reads the matrix as eight raw words, the form in which guest memory is compared. The caller's
// destination must have room for all eight.
void packed(const Host3dMatrix& m, uint32_t out[8]) { std::memcpy(out, &m, 32); }

// The prediction of the packets, links and queue the routine leaves.
int predict(const PsxCpuContext* ctx) {
  // The count must be above zero here, because the tail test below indexes the last record. Begin
  // skips this call for an empty queue.
  if (!in_main_ram(g.queue_address, kQueueBytes)) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  for (uint32_t w = 0; w < kQueueBytes / 4; ++w) g.queue[w] = ctx->load32(g.queue_address + 4 * w);
  const uint32_t buffer = ctx->load32(kPacketBuffer);
  // The buffer number picks one of two packet bases, so any value above 1 would read past the
  // pair.
  if (buffer > 1) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  g.packet_base = ctx->load32(kPacketBases + 4 * buffer);
  if (g.packet_base % 4 || !in_main_ram(g.packet_base, kSlots * kSlotBytes)) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  // All 16 slots (640 bytes) are saved before the routine can write to them, because the original
  // words cannot be recovered at exit.
  for (uint32_t s = 0; s < kSlots; ++s)
    for (uint32_t w = 0; w < kSlotBytes / 4; ++w) g.slots[s][w] = ctx->load32(g.packet_base + kSlotBytes * s + 4 * w);
  uint32_t linked = 0;
  g.tail = kSlots;
  for (uint32_t i = 0; i < g.count; ++i) {
    const EntityShadowRecord& r = g.records[i];
    // A record always points at the next free slot, and only a linked one uses it up. Linked,
    // culled, linked therefore gives offsets 0, 40 and 40.
    if (r.packet_offset != linked * kSlotBytes) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
    if (r.linked) {
      if (r.status != OD_WORLD_ENTITY_SHADOWS_LINKED || r.ordering_index >= kOrderingEntries)
        return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
      ++linked;
    } else if (r.status != OD_WORLD_ENTITY_SHADOWS_CULLED && r.status != OD_WORLD_ENTITY_SHADOWS_FAR) {
      return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
    }
  }
  if (linked != g.linked) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  // When the last record is not linked, the slot after the last linked packet is left unused by
  // the list but may still have been written, so finish has to check it separately.
  if (!g.records[g.count - 1].linked) {
    g.has_tail_slot = 1;
    // The search runs backwards because several far records can share this slot and the last one's
    // corners are those that remain. Culled records are passed over, and if no far record is found
    // the slot is expected to be unchanged.
    for (uint32_t i = g.count; i-- > 0;)
      if (g.records[i].status == OD_WORLD_ENTITY_SHADOWS_FAR && g.records[i].packet_offset == linked * kSlotBytes) {
        g.tail = i;
        g.has_tail_record = 1;
        break;
      }
  }
  // With nothing linked the ordering table is not touched, so its address need not be valid and no
  // entry is marked in use.
  if (linked == 0) return 0;
  const uint32_t frame = ctx->load32(kFrameRecord);
  if (frame % 4 || !in_main_ram(frame, kFrameRecordBytes)) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  g.ordering_base = ctx->load32(frame + kOrderingBaseOffset);
  if (g.ordering_base % 4 || !in_main_ram(g.ordering_base, 4 * kOrderingEntries))
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_GUEST);
  // Replays the linking in record order, since each link depends on the one before it at the same
  // depth.
  for (uint32_t i = 0; i < g.count; ++i) {
    const EntityShadowRecord& r = g.records[i];
    if (!r.linked) continue;
    const uint32_t index = r.ordering_index;
    // The guest entry is loaded only on first use. Loading it again for a second record at the
    // same index would lose the link just predicted.
    if (!g.in_use[index]) {
      g.in_use[index] = 1;
      g.entries_read[index] = g.entries_expected[index] = ctx->load32(g.ordering_base + 4 * index);
    }
    // The packet takes over the entry's old link and the entry then points at the packet. With
    // entry 0x00123456 and slot 0x800A0028, the tag becomes 0x09123456 and the entry 0x000A0028.
    // The next record at that index gets the tag 0x090A0028.
    g.tags[i] = (kPacketWords << 24) | (g.entries_expected[index] & 0xFFFFFFu);
    const uint32_t slot = g.packet_base + r.packet_offset;
    g.entries_expected[index] = (g.entries_expected[index] & 0xFF000000u) | (slot & 0xFFFFFFu);
  }
  return 0;
}

// Remembers the first difference and answers whether the words differ.
struct Compare {
  uint32_t flags = 0;
  // An empty flag set means nothing has differed yet, so each caller must pass a nonzero flag for
  // the first difference to stay the first.
  bool differ(uint32_t flag, uint32_t address, uint32_t entity, uint32_t expected, uint32_t observed) {
    if (expected == observed) return false;
    if (flags == 0) {
      g.snap.first_address = address;
      g.snap.first_entity = entity;
      g.snap.first_expected = expected;
      g.snap.first_observed = observed;
    }
    flags |= flag;
    return true;
  }
};

}  // namespace
}  // namespace world_entity_shadows

// Captures the inputs, builds the records and predicts the guest writes, then arms the comparison.
// It returns 0 when armed, 1 for unusable arguments with no state changed, and 3 when blocked. It
// has to run at entry, before the routine alters its queue count, packets or ordering table.
int od_world_entity_shadows_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw) {
  using namespace world_entity_shadows;
  WorldEntityShadowsSnapshot& s = g.snap;
  if (!ctx || !draw || sequence == 0) return 1;
  if (s.blocked) return 3;
  if (s.active) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_ACTIVE);
  // Once a sequence is accepted, later passes must carry the same one until the lifecycle
  // invalidation releases it.
  if (g.accepted && s.sequence != sequence) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_SEQUENCE);
  const uint32_t sp = ctx->gpr[29];
  // Return addresses are compared by their low 29 bits, so mirrors of the same address in
  // different segments match. The test that sp is at least 104 comes before the subtraction, which
  // could otherwise wrap.
  if ((ctx->gpr[31] & kLow29) != (kReturn & kLow29) || !ctx->load32 || !ctx->load16 || !ctx->load8 || sp < kFrame ||
      sp % 4 || !in_main_ram(sp - kFrame, kFrame))
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_CONTEXT);

  std::memset(&g.capture, 0, sizeof g.capture);
  std::memset(g.records, 0, sizeof g.records);
  std::memset(g.queue, 0, sizeof g.queue);
  std::memset(g.slots, 0, sizeof g.slots);
  std::memset(g.tags, 0, sizeof g.tags);
  std::memset(g.entries_read, 0, sizeof g.entries_read);
  std::memset(g.entries_expected, 0, sizeof g.entries_expected);
  std::memset(g.in_use, 0, sizeof g.in_use);
  g.sp = sp;
  g.packet_base = g.ordering_base = g.count = g.linked = 0;
  clear_tail();

  // The request and the reader carry the same sequence, which the plan is given again below, so
  // all three steps refer to one observation.
  const EntityShadowCaptureRequest request = od_world_entity_shadows_request(ctx, sequence, draw);
  const WorldGuestReader reader{ctx, plain8, plain16, plain32, plain_range, sequence, 1};
  s.capture_result = od_world_entity_shadows_source_capture(&request, &reader, &g.capture);
  if (s.capture_result != OD_WORLD_ENTITY_SHADOWS_OK) {
    count_one(s.capture_failures);
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_CAPTURE);
  }
  EntityShadowCutoverPlan plan;
  s.build_result = od_world_entity_shadows_prepare_native_cutover(&g.capture, sequence, g.records, kSlots, &plan);
  if (s.build_result != OD_WORLD_ENTITY_SHADOWS_OK) {
    count_one(s.build_failures);
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_BUILD);
  }
  // The statuses are counted again and checked against the plan's own summary, and an unknown
  // status blocks, so the counters never rest on an inconsistent plan.
  uint32_t linked = 0, culled = 0, far = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    const uint32_t status = g.records[i].status;
    if (status == OD_WORLD_ENTITY_SHADOWS_LINKED) ++linked;
    else if (status == OD_WORLD_ENTITY_SHADOWS_CULLED) ++culled;
    else if (status == OD_WORLD_ENTITY_SHADOWS_FAR) ++far;
    else return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_BUILD);
  }
  if (plan.summary.count != plan.count || plan.summary.linked != linked)
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_BUILD);
  g.count = plan.count;
  g.linked = linked;
  g.queue_address = g.capture.queue_address;
  if (g.count > 0)
    if (const int code = predict(ctx)) return code;

  // The totals are added only after capture, build and prediction have all succeeded, so a
  // rejected pass does not raise them.
  if (!add_all({{&s.begins, 1},
                {&s.reads, g.capture.reads},
                {&s.bytes_read, g.capture.bytes_read},
                {&s.records, g.count},
                {&s.linked, linked},
                {&s.culled, culled},
                {&s.far_records, far}}))
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_OVERFLOW);
  s.sequence = sequence;
  g.accepted = true;
  // The stack pointer expected inside the routine, 104 bytes below its value at entry.
  s.begin_frame = sp - kFrame;
  s.expected_return = kReturn;
  s.record_count = g.count;
  s.linked_count = linked;
  s.flags = 0;
  s.transform_observed = 0;
  // Set last, so observe and finish cannot act on a partly prepared pass.
  s.active = 1;
  return 0;
}

// Checks the scratchpad matrices of the first record only, once per pass, and must be called while
// they still hold that record's values. A mismatch is counted but does not block, and the result
// is 0 in every case.
int od_world_entity_shadows_shadow_observe_transform(PsxCpuContext* ctx) {
  using namespace world_entity_shadows;
  WorldEntityShadowsSnapshot& s = g.snap;
  if (!ctx || !ctx->load32 || !s.active || s.blocked || s.transform_observed || g.count == 0) return 0;
  s.transform_observed = 1;
  count_one(s.transforms);
  const EntityShadowRecord& r = g.records[0];
  const EntityShadowEntity& e = g.capture.entities[0];
  packed(r.local, s.expected_local);
  packed(r.composed, s.expected_composed);
  s.expected_offset[0] = r.view_offset.x;
  s.expected_offset[1] = r.view_offset.y;
  s.expected_offset[2] = r.view_offset.z;
  bool differs = false;
  for (uint32_t w = 0; w < 8; ++w) {
    s.observed_composed[w] = ctx->load32(kScratchComposed + 4 * w);
    // Word 4 holds the ninth 16-bit matrix element in its low half. The upper half is padding, so
    // it is masked out.
    const uint32_t mask = w == 4 ? 0xFFFFu : 0xFFFFFFFFu;
    differs |= ((s.observed_composed[w] ^ s.expected_composed[w]) & mask) != 0;
  }
  for (uint32_t w = 0; w < 5; ++w) {
    s.observed_local[w] = ctx->load32(kScratchLocal + 4 * w);
    const uint32_t mask = w == 4 ? 0xFFFFu : 0xFFFFFFFFu;
    differs |= ((s.observed_local[w] ^ s.expected_local[w]) & mask) != 0;
  }
  for (uint32_t w = 0; w < 3; ++w) {
    s.observed_offset[w] = int32_t(ctx->load32(kScratchOffset + 4 * w));
    differs |= s.observed_offset[w] != s.expected_offset[w];
  }
  // The first entity's inputs are stored beside the matrices, so a mismatch can be traced to its
  // source values.
  s.cell = e.cell;
  s.anchor = e.anchor;
  std::memcpy(&s.x, e.raw, 2);
  std::memcpy(&s.kind, e.raw + 2, 2);
  std::memcpy(&s.z, e.raw + 4, 2);
  s.h00 = e.h00;
  s.flags_byte = e.flags;
  s.h10 = e.h10;
  s.h01 = e.h01;
  s.h11 = e.h11;
  count_one(s.transform_differences, differs);
  return 0;
}

// Compares guest memory with the prediction, and must run before the routine releases its stack
// frame. It returns 0 when the comparison was made, even if differences were found, 2 when no pass
// is open and 3 when blocked.
int od_world_entity_shadows_shadow_finish(PsxCpuContext* ctx) {
  using namespace world_entity_shadows;
  WorldEntityShadowsSnapshot& s = g.snap;
  if (!s.active) return s.blocked ? 3 : 2;
  if (!ctx || !ctx->load32 || !ctx->load16) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_FINISH);
  const uint32_t sp = ctx->gpr[29];
  s.finish_sp = sp;
  // The frame must still be in place, because the saved return address is read from it at sp +
  // 100. Another depth would mean that a different call is being observed.
  const bool frame_ok = sp == g.sp - kFrame && sp % 4 == 0 && in_main_ram(sp, kFrame);
  s.observed_return = frame_ok ? ctx->load32(sp + kSavedReturn) : 0;
  if (!frame_ok || s.observed_return != kReturn) return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_FINISH);

  Compare c;
  uint64_t matched = 0, differing = 0, tail_matched = 0, tail_differing = 0, queue_count = 0, queue_changed = 0,
           end_pointer = 0, statics = 0, xys = 0, tags = 0, ordering = 0;
  // The routine is expected to empty the queue by zeroing its count, while the entries themselves
  // stay as they were.
  queue_count = c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE_COUNT, kQueueCount, 0, 0, ctx->load32(kQueueCount));
  if (g.count > 0) {
    for (uint32_t w = 0; w < kQueueBytes / 4; ++w) {
      const uint32_t a = g.queue_address + 4 * w;
      // Two words make one entry, so word 5 is reported as entry 2.
      if (c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_QUEUE, a, w / 2, g.queue[w], ctx->load32(a))) queue_changed = 1;
    }
    // Register 18 should point just past the last linked packet; three linked records give the
    // base plus 120.
    const uint32_t end = g.packet_base + g.linked * kSlotBytes;
    end_pointer = c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_END_POINTER, 0, 0, end, ctx->gpr[18]);
    for (uint32_t i = 0; i < g.count; ++i) {
      const EntityShadowRecord& r = g.records[i];
      if (!r.linked) continue;
      const uint32_t slot = g.packet_base + r.packet_offset, index = r.packet_offset / kSlotBytes;
      bool st = false, xy = false;
      // The odd words hold colour, texture coordinates, palette and page, which must keep their
      // entry values. The compound assignment does not short-circuit, so each word is still
      // compared after a mismatch.
      for (uint32_t w : {1u, 3u, 5u, 7u, 9u})
        st |= c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_STATIC, slot + 4 * w, i, g.slots[index][w],
                       ctx->load32(slot + 4 * w));
      for (uint32_t k = 0; k < 4; ++k) {
        // The corners sit in words 2, 4, 6 and 8, that is at byte offsets 8, 16, 24 and 32.
        const uint32_t a = slot + 8 + 8 * k;
        xy |= c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_XY, a, i, od_render_projected_xy(&r.positions[k]), ctx->load32(a));
      }
      const bool tag = c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_TAG, slot, i, g.tags[i], ctx->load32(slot));
      if (st || xy || tag) ++differing;
      else ++matched;
      statics += st;
      xys += xy;
      tags += tag;
    }
    if (g.has_tail_slot) {
      const uint32_t slot = g.packet_base + g.linked * kSlotBytes;
      const EntityShadowRecord* tail = g.has_tail_record ? &g.records[g.tail] : nullptr;
      // With no far record to name, the record count serves as the entity number, which no real
      // record has.
      const uint32_t entity = tail ? g.tail : g.count;
      bool clean = true;
      for (uint32_t w = 0; w < kSlotBytes / 4; ++w) {
        const bool xy_word = w >= 2 && w % 2 == 0;
        // A far record has its corners written but is never linked, so only the corner words take
        // predicted values; word 6 maps to corner 2. The tag and static words must match the entry
        // copy.
        const uint32_t expected =
            tail && xy_word ? od_render_projected_xy(&tail->positions[w / 2 - 1]) : g.slots[g.linked][w];
        const uint32_t flag = OD_WORLD_ENTITY_SHADOWS_DIFF_TAIL | (w == 0 ? OD_WORLD_ENTITY_SHADOWS_DIFF_TAG
                                                                : xy_word ? OD_WORLD_ENTITY_SHADOWS_DIFF_XY
                                                                          : OD_WORLD_ENTITY_SHADOWS_DIFF_STATIC);
        clean &= !c.differ(flag, slot + 4 * w, entity, expected, ctx->load32(slot + 4 * w));
      }
      // An untouched slot can still raise difference flags, but the tail totals count only slots
      // that belong to a far record.
      if (tail) (clean ? tail_matched : tail_differing) = 1;
    }
    for (uint32_t index = 0; index < kOrderingEntries; ++index) {
      if (!g.in_use[index]) continue;
      const uint32_t a = g.ordering_base + 4 * index;
      ordering += c.differ(OD_WORLD_ENTITY_SHADOWS_DIFF_ORDERING, a, index, g.entries_expected[index], ctx->load32(a));
    }
  }
  // The choice between differing and matched is made inside the list, so the finish total and its
  // two parts rise together or not at all.
  if (!add_all({{&s.finishes, 1},
                {c.flags ? &s.finishes_differing : &s.finishes_matched, 1},
                {&s.records_matched, matched},
                {&s.records_differing, differing},
                {&s.tails_matched, tail_matched},
                {&s.tails_differing, tail_differing},
                {&s.queue_not_cleared, queue_count},
                {&s.queue_changed, queue_changed},
                {&s.end_pointer_differences, end_pointer},
                {&s.static_differences, statics},
                {&s.xy_differences, xys},
                {&s.tag_differences, tags},
                {&s.ordering_differences, ordering}}))
    return block(OD_WORLD_ENTITY_SHADOWS_BLOCK_OVERFLOW);
  s.flags = c.flags;
  // The accepted sequence is kept, so the next begin in the same sequence can go ahead.
  s.active = 0;
  clear_tail();
  return 0;
}

// Refused while a comparison is open or blocked. On overflow neither total changes and the result
// is also false.
bool od_world_entity_shadows_shadow_record_native_cutover(uint32_t linked) {
  using namespace world_entity_shadows;
  WorldEntityShadowsSnapshot& s = g.snap;
  if (s.active || s.blocked) return false;
  return add_all({{&s.native_cutovers, 1}, {&s.native_linked, linked}});
}

void od_world_entity_shadows_shadow_lifecycle_invalidate(void) {
  using namespace world_entity_shadows;
  // An open pass can no longer be compared with trustworthy inputs, so it blocks. Between passes,
  // dropping the held sequence is enough, and the next begin may bring a new one.
  if (g.snap.active) {
    block(OD_WORLD_ENTITY_SHADOWS_BLOCK_INVALIDATED);
    return;
  }
  if (!g.snap.blocked) g.accepted = false;
}

void od_world_entity_shadows_shadow_lifecycle_block(void) {
  world_entity_shadows::block(OD_WORLD_ENTITY_SHADOWS_BLOCK_EXTERNAL);
}

// The one way out of the blocked state. It also drops all counters and any open pass.
void od_world_entity_shadows_shadow_reset(void) {
  using namespace world_entity_shadows;
  std::memset(&g, 0, sizeof g);
}

// Copies the state at any time, including during a pass or when blocked, and changes nothing.
int od_world_entity_shadows_shadow_snapshot(WorldEntityShadowsSnapshot* out) {
  if (!out) return 1;
  *out = world_entity_shadows::g.snap;
  return 0;
}
