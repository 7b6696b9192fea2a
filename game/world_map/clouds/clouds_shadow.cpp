// The clouds' shadow comparison (see clouds_shadow.h).
#include "game/world_map/clouds/clouds_shadow.h"

#include <cstring>

#include "game/producers/capture/guest_capture.h"
#include "game/world_map/clouds/clouds_internal.h"
#include "game/world_map/clouds/clouds_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"

namespace world_clouds {
namespace {

// Drops the segment bits, so that cached, uncached and physical forms of one address compare
// equal.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// One static block, cleared only by reset.
struct Shadow {
  CloudsCapture capture;
  CloudRecord records[kRecords];
  // The positions as the guest should leave them; the capture keeps the ones from before the move.
  CloudsPosition moved[kClouds];
  // Ten words per slot for the whole buffer, not just for the predicted packets, so that writes
  // past the prediction show up too.
  uint32_t packets[kRecords * 10];
  uint32_t ordering[kOrderingEntries];
  WorldCloudsShadowSnapshot snapshot;
  // sp is the stack pointer at entry, before the routine takes its 80-byte frame.
  uint32_t sp, buffer, ordering_base, position_array;
  // Not owned; it ties the anchor and the finish to the context that opened the frame.
  const PsxCpuContext* ctx;
};
// Zeroed static storage is the ready state: not open, not disabled, all counters at zero.
Shadow g_shadow;

// The length is compared with the space left after the address, so a large length cannot overflow
// a sum.
bool in_ram_or_pad(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  if (p < (2u << 20)) return bytes <= (2u << 20) - p;
  return p >= 0x1F800000u && p < 0x1F800400u && bytes <= 0x1F800400u - p;
}
// Stricter than the check above: the block must be word aligned and the scratchpad does not count.
bool in_ram(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  return a % 4 == 0 && p < (2u << 20) && bytes <= (2u << 20) - p;
}

// Closes the frame and refuses everything until reset; 3.
int disable(uint32_t reason) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  // The first reason stays, as later failures only follow from it. The counters and recorded
  // differences are kept for inspection as well.
  if (!n.reason) n.reason = reason;
  n.open = 0;
  n.anchor_observed = 0;
  n.open_sequence = 0;
  n.state = 2;
  n.disabled = 1;
  s.sp = s.buffer = s.ordering_base = s.position_array = 0;
  s.ctx = nullptr;
  return 3;
}

// Stops at the maximum instead of wrapping to zero; a false return leaves the counter unchanged.
bool step(uint64_t& counter) {
  if (counter == UINT64_MAX) return false;
  ++counter;
  return true;
}

// The address is checked before the context's loader is called, so a bad guest pointer becomes a
// failed load.
bool load(const PsxCpuContext& ctx, uint32_t a, uint32_t& out) {
  return od_render_runtime_word_address_is_valid(a) && od_world_read32_plain(ctx.load32, a, &out);
}

// Begin steps 4 to 7; the failure reason, or 0.
uint32_t predict(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw, int32_t margin) {
  // Everything is predicted from guest memory as it stands at the routine's entry, and each stage
  // needs the one before it: capture, build, move, buffers, packets. A nonzero return makes the
  // caller disable the shadow, so partly filled fields are never compared.
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  const CloudsSource source = od_world_clouds_source(ctx, sequence, draw, margin);
  const WorldSourceReader reader = world_common::context_source_reader(ctx, sequence);
  n.capture_result = od_world_clouds_source_capture(&source, &reader, &s.capture);
  if (n.capture_result != 0) {
    // The result of step is ignored because the frame is being refused anyway; a full counter
    // simply stays full.
    step(n.capture_failures);
    return OD_WORLD_CLOUDS_REASON_CAPTURE;
  }
  // Both totals are tested before either is changed, so a refusal leaves them consistent.
  if (n.reads > UINT64_MAX - s.capture.reads || n.bytes_read > UINT64_MAX - s.capture.bytes_read)
    return OD_WORLD_CLOUDS_REASON_SATURATED;
  n.reads += s.capture.reads;
  n.bytes_read += s.capture.bytes_read;
  uint32_t count = 0;
  n.build_result = od_world_clouds_build(&s.capture, s.records, kRecords, &count, &n.summary);
  if (n.build_result != 0) {
    step(n.build_failures);
    return OD_WORLD_CLOUDS_REASON_BUILD;
  }
  // The move is done on a copy, which leaves the capture with the positions it read.
  std::memcpy(s.moved, s.capture.positions, sizeof s.moved);
  if (od_world_clouds_step_positions(s.moved, s.capture.steps) != 0) return OD_WORLD_CLOUDS_REASON_BUILD;

  uint32_t index = 0, buffer = 0, header = 0, base = 0;
  // The order matters: index must be 0 or 1 before it selects a buffer pointer, and the frame
  // record must be loaded before the ordering base at +112 in it.
  if (!load(*ctx, kPacketBuffer, index) || index > 1 || !load(*ctx, kPacketBuffers + 4 * index, buffer) ||
      !in_ram(buffer, kBufferBytes) || !load(*ctx, kFrameRecord, header) ||
      !load(*ctx, header + kOrderingBaseOffset, base) || !in_ram(base, kOrderingEntries * 4))
    return OD_WORLD_CLOUDS_REASON_BUFFERS;
  // The old contents are copied first and the prediction is laid over them. A slot or entry that
  // neither side writes then compares equal, and a stray guest write stands out.
  for (uint32_t i = 0; i < kOrderingEntries; ++i) s.ordering[i] = ctx->load32(base + 4 * i);
  for (uint32_t i = 0; i < kRecords * 10; ++i) s.packets[i] = ctx->load32(buffer + 4 * i);
  if (!od_world_clouds_predict(s.records, count, buffer, s.packets, s.ordering))
    return OD_WORLD_CLOUDS_REASON_BUFFERS;

  s.buffer = buffer;
  s.ordering_base = base;
  s.position_array = s.capture.position_array;
  n.buffer_index = index;
  n.buffer = buffer;
  n.ordering_base = base;
  n.position_array = s.position_array;
  n.predicted_count = count;
  // One past the last packet, where the guest's write pointer should end: three packets give
  // buffer + 120.
  n.predicted_pointer = buffer + kPacketBytes * count;
  n.predicted_packets = count;
  n.predicted_quads = od_world_clouds_predicted_quads(&n.summary);
  return 0;
}

// What one finish adds to the counters, applied only when none saturates.
struct Sums {
  // Kept apart from the snapshot so that a finish that would overflow one counter changes none of
  // them.
  uint64_t guest_records = 0, records_matched = 0, records_differing = 0;
  uint64_t attribute = 0, position = 0, tag = 0, beyond = 0, ordering = 0, entries = 0;
};

// Only tests whether n still fits; the addition itself is left to the caller.
bool add(uint64_t& counter, uint64_t n) { return counter <= UINT64_MAX - n; }

void compare_packets(const PsxCpuContext& ctx, Sums& sums) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  // All 288 slots are compared, since the guest may have written more than was predicted.
  for (uint32_t slot = 0; slot < kRecords; ++slot) {
    const uint32_t address = s.buffer + kPacketBytes * slot;
    uint32_t guest[10];
    uint16_t mask = 0;
    for (uint32_t w = 0; w < 10; ++w) {
      guest[w] = ctx.load32(address + 4 * w);
      // Bit w of the mask stands for word w of the packet.
      if (guest[w] != s.packets[10 * slot + w]) mask = uint16_t(mask | 1u << w);
    }
    const bool predicted = slot < n.predicted_count;
    if (predicted && !mask) ++sums.records_matched;
    if (!mask) continue;
    if (predicted) {
      ++sums.records_differing;
      // Word 0 is the tag, words 2, 4, 6 and 8 hold the corner positions, and the odd words hold
      // colour, texture coordinates, clut and page. One packet can count in several classes: mask
      // 0x011 adds to both position and tag.
      if (mask & 0x2AA) ++sums.attribute;
      if (mask & 0x154) ++sums.position;
      if (mask & 0x001) ++sums.tag;
    } else {
      ++sums.beyond;
    }
    // Only the first differing packet is kept in detail, and it stays through later frames; the
    // counts go on.
    if (n.packet_recorded) continue;
    n.packet_recorded = 1;
    n.packet_address = address;
    n.packet_slot = slot;
    // Past the predicted count the records array may still hold an earlier frame's entries, so
    // zeros are stored instead.
    n.packet_cloud = predicted ? s.records[slot].cloud : 0;
    n.packet_sub_index = predicted ? s.records[slot].sub_index : 0;
    n.packet_level = predicted ? s.records[slot].level : 0;
    n.packet_mask = mask;
    std::memcpy(n.predicted_words, &s.packets[10 * slot], sizeof n.predicted_words);
    std::memcpy(n.guest_words, guest, sizeof n.guest_words);
  }
}

// Compares raw words, so an entry differs also when only its link address does. As with packets,
// the first difference is kept and the rest are counted.
void compare_ordering(const PsxCpuContext& ctx, Sums& sums) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  for (uint32_t i = 0; i < kOrderingEntries; ++i) {
    const uint32_t address = s.ordering_base + 4 * i, guest = ctx.load32(address);
    if (guest == s.ordering[i]) continue;
    ++sums.ordering;
    if (n.entry_recorded) continue;
    n.entry_recorded = 1;
    n.entry_address = address;
    n.entry_index = i;
    n.entry_predicted = s.ordering[i];
    n.entry_guest = guest;
  }
}

// Compares the three coordinates of each cloud; the fourth word of the 16-byte entry is not looked
// at. The counter goes up once per cloud, however many coordinates differ, and the mask of the
// first one tells which did.
void compare_positions(const PsxCpuContext& ctx, Sums& sums) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  for (uint32_t l = 0; l < kClouds; ++l) {
    const uint32_t address = s.position_array + kPositionBytes * l;
    const int32_t predicted[3] = {s.moved[l].x, s.moved[l].y, s.moved[l].z};
    int32_t guest[3];
    uint8_t mask = 0;
    for (uint32_t w = 0; w < 3; ++w) {
      guest[w] = int32_t(ctx.load32(address + 4 * w));
      if (guest[w] != predicted[w]) mask = uint8_t(mask | 1u << w);
    }
    if (!mask) continue;
    ++sums.entries;
    if (n.position_recorded) continue;
    n.position_recorded = 1;
    n.position_address = address;
    n.position_index = l;
    n.position_mask = mask;
    std::memcpy(n.position_predicted, predicted, sizeof predicted);
    std::memcpy(n.position_guest, guest, sizeof guest);
  }
}

}  // namespace
}  // namespace world_clouds

using namespace world_clouds;

// Quads past either far limit were attempted but do not count: 100 attempted with 10 beyond reach
// and 5 drawn beyond give 85. No summary gives 0.
uint32_t od_world_clouds_predicted_quads(const CloudsBuildSummary* summary) {
  return summary ? summary->quads_attempted - summary->far_beyond_reach - summary->far_drawn_beyond : 0;
}

// Returns 0 with the frame open, or 3. Any refusal disables the shadow until reset, so callers
// cannot simply retry.
int od_world_clouds_shadow_begin(PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw_state,
                                 int32_t margin) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  if (n.disabled) return 3;
  if (!step(n.begins)) return disable(OD_WORLD_CLOUDS_REASON_SATURATED);
  // Each begin must be closed by a finish; a second begin would overwrite the prediction still
  // waiting to be compared.
  if (n.open) return disable(OD_WORLD_CLOUDS_REASON_OPEN);
  if (sequence == 0 || !draw_state || !ctx || !ctx->load16 || !ctx->load32)
    return disable(OD_WORLD_CLOUDS_REASON_ARGUMENT);
  // Narrower than the capture, which accepts four return addresses; here only kCaller may open a
  // frame.
  if ((ctx->gpr[31] & kLow29) != (kCaller & kLow29)) return disable(OD_WORLD_CLOUDS_REASON_CALLER);
  // An equal sequence is allowed, only going backwards is refused.
  if (sequence < n.last_sequence) return disable(OD_WORLD_CLOUDS_REASON_SEQUENCE);
  const uint32_t sp = ctx->gpr[29];
  // The first test keeps sp - kFrame from wrapping; the last requires the whole frame below sp to
  // be readable, as the finish loads from it.
  if (sp < kFrame || sp % 4 || !in_ram_or_pad(sp - kFrame, kFrame)) return disable(OD_WORLD_CLOUDS_REASON_ARGUMENT);
  n.begin_sp = sp;
  // Cleared so that a failed load does not leave the previous renderer in the snapshot.
  n.renderer = 0;
  if (!load(*ctx, kRendererPointer, n.renderer) || (n.renderer & kLow29) != (kRenderer & kLow29)) {
    if (!step(n.renderer_refusals)) return disable(OD_WORLD_CLOUDS_REASON_SATURATED);
    return disable(OD_WORLD_CLOUDS_REASON_RENDERER);
  }
  if (!step(n.passes)) return disable(OD_WORLD_CLOUDS_REASON_SATURATED);
  // Runs before the frame is marked open, so open always means a complete prediction.
  if (const uint32_t reason = predict(ctx, sequence, draw_state, margin)) return disable(reason);

  s.ctx = ctx;
  s.sp = sp;
  n.expected_sp = sp - kFrame;
  n.expected_return = kCaller;
  n.open = 1;
  n.anchor_observed = 0;
  n.state = 1;
  n.open_sequence = sequence;
  n.last_sequence = sequence;
  return 0;
}

// Optional and taken once per frame; a call that does not fit the open frame, or a build without a
// visible anchor, is ignored and not treated as an error. Differences found here are counted but
// do not affect the result of the finish.
void od_world_clouds_shadow_observe_anchor(PsxCpuContext* ctx) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  if (!ctx || ctx != s.ctx || !n.open || n.disabled || n.anchor_observed || !n.summary.first_found || !ctx->load32)
    return;
  // Both counters are checked up front, so the increments below cannot wrap.
  if (n.anchors == UINT64_MAX || n.anchor_differences == UINT64_MAX) {
    disable(OD_WORLD_CLOUDS_REASON_SATURATED);
    return;
  }
  n.anchor_observed = 1;
  n.anchor_s3 = ctx->gpr[19];
  n.guest_flags = ctx->load32(kPadAnchorFlag);
  for (uint32_t i = 0; i < 3; ++i) n.guest_view[i] = ctx->load32(kPadAnchorView + 4 * i);
  n.predicted_flags = n.summary.first_flags;
  std::memcpy(n.predicted_view, n.summary.first_view, sizeof n.predicted_view);
  ++n.anchors;
  bool differs = n.anchor_s3 != n.summary.first_visible || n.guest_flags != n.predicted_flags;
  for (uint32_t i = 0; i < 3; ++i) differs = differs || n.guest_view[i] != uint32_t(n.predicted_view[i]);
  if (differs) ++n.anchor_differences;
}

// Returns 0 when everything matched, 1 when something differed and 3 when disabled. A mismatch
// leaves the shadow usable for the next frame; only a broken call or a full counter disables it.
int od_world_clouds_shadow_finish(PsxCpuContext* ctx) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  if (n.disabled) return 3;
  if (!n.open) return disable(OD_WORLD_CLOUDS_REASON_NOT_OPEN);
  if (!ctx || ctx != s.ctx || !ctx->load16 || !ctx->load32) return disable(OD_WORLD_CLOUDS_REASON_FINISH);
  const uint32_t sp = ctx->gpr[29];
  n.finish_sp = sp;
  // The routine's frame must still be in place, with sp 80 below its value at entry and the saved
  // return address at +76. Once the routine has restored sp, this check fails.
  if (sp != s.sp - kFrame || !in_ram_or_pad(sp + kSavedReturn, 4)) return disable(OD_WORLD_CLOUDS_REASON_FINISH);
  n.observed_return = ctx->load32(sp + kSavedReturn);
  if ((n.observed_return & kLow29) != (kCaller & kLow29)) return disable(OD_WORLD_CLOUDS_REASON_FINISH);

  const uint32_t t3 = ctx->gpr[11];
  n.guest_pointer = t3;
  // A pointer below the buffer or not on a packet boundary gives 0: buffer + 120 is 3 packets,
  // buffer + 130 is none. The pointer comparison below still reports such a case.
  n.guest_count = t3 >= s.buffer && (t3 - s.buffer) % kPacketBytes == 0 ? (t3 - s.buffer) / kPacketBytes : 0;
  Sums sums;
  sums.guest_records = n.guest_count;
  compare_packets(*ctx, sums);
  compare_ordering(*ctx, sums);
  compare_positions(*ctx, sums);
  n.guest_packets = ctx->load32(kPadPackets);
  n.guest_quads = ctx->load32(kPadQuads);
  const bool pointer = t3 != n.predicted_pointer, packets = n.guest_packets != n.predicted_packets,
             quads = n.guest_quads != n.predicted_quads;
  const bool exact = !pointer && !packets && !quads && !sums.records_differing && !sums.beyond && !sums.ordering &&
                     !sums.entries;

  // Holds a reference, so the table below updates the snapshot itself.
  struct Pair {
    uint64_t& counter;
    uint64_t n;
  };
  // The flags convert to 0 or 1, and the last entry picks one of two counters, so each finish
  // counts as either matched or mismatched.
  const Pair pairs[] = {{n.predicted_records, n.predicted_count},
                        {n.guest_records, sums.guest_records},
                        {n.records_matched, sums.records_matched},
                        {n.records_differing, sums.records_differing},
                        {n.attribute_differences, sums.attribute},
                        {n.position_differences, sums.position},
                        {n.tag_differences, sums.tag},
                        {n.beyond_differences, sums.beyond},
                        {n.ordering_differences, sums.ordering},
                        {n.position_entry_differences, sums.entries},
                        {n.pointer_differences, pointer},
                        {n.packet_counter_differences, packets},
                        {n.quad_counter_differences, quads},
                        {n.comparisons, 1},
                        {exact ? n.matched : n.mismatched, 1}};
  // Two passes: all counters are tested before the first is raised, so a saturated one leaves the
  // whole set as it was.
  for (const Pair& p : pairs)
    if (!add(p.counter, p.n)) return disable(OD_WORLD_CLOUDS_REASON_SATURATED);
  for (const Pair& p : pairs) p.counter += p.n;

  n.open = 0;
  n.anchor_observed = 0;
  n.open_sequence = 0;
  n.state = 0;
  s.ctx = nullptr;
  return exact ? 0 : 1;
}

// Harmless between frames, where it only drops leftover state. With a frame open the prediction
// can no longer be trusted to match guest memory, so the shadow is disabled.
void od_world_clouds_shadow_invalidate(void) {
  Shadow& s = g_shadow;
  WorldCloudsShadowSnapshot& n = s.snapshot;
  if (n.disabled) return;
  if (!step(n.invalidations)) {
    disable(OD_WORLD_CLOUDS_REASON_SATURATED);
    return;
  }
  if (n.open) {
    disable(OD_WORLD_CLOUDS_REASON_INVALIDATED);
    return;
  }
  n.open_sequence = 0;
  s.ctx = nullptr;
  s.sp = s.buffer = s.ordering_base = s.position_array = 0;
  n.state = 0;
}

// The only way out of the disabled state. It also clears the counters, the recorded first
// differences and the last sequence, so a lower sequence is accepted afterwards.
void od_world_clouds_shadow_reset(void) { std::memset(&g_shadow, 0, sizeof g_shadow); }

// Changes nothing, so it can be asked before the work is committed; both counters must have room.
bool od_world_clouds_shadow_cutover_allowed(uint32_t records) {
  const WorldCloudsShadowSnapshot& n = g_shadow.snapshot;
  return n.native_cutovers != UINT64_MAX && n.native_primitives <= UINT64_MAX - records;
}

// Repeats the check itself, and on false neither counter has moved.
bool od_world_clouds_shadow_record_native_cutover(uint32_t records) {
  WorldCloudsShadowSnapshot& n = g_shadow.snapshot;
  if (!od_world_clouds_shadow_cutover_allowed(records)) return false;
  ++n.native_cutovers;
  n.native_primitives += records;
  return true;
}

WorldCloudsShadowSnapshot& world_clouds::shadow_counters() { return g_shadow.snapshot; }

// Copies the whole snapshot, so the caller's copy does not follow later frames; a null target is
// ignored.
void od_world_clouds_shadow_snapshot(WorldCloudsShadowSnapshot* out) {
  if (out) *out = g_shadow.snapshot;
}
