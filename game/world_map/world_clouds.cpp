// The clouds' prepare and commit, the return-site check and the
// invalidation handler (see world_clouds.h).
#include "game/world_map/world_clouds.h"

#include <cstddef>
#include <cstring>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/clouds/clouds_internal.h"
#include "game/world_map/clouds/clouds_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"
#include "game/world_map/world_record_bytes.h"

namespace world_clouds {
namespace {

// Predicts at the routine's entry the packets, ordering entries and moved positions the guest will
// have written by its epilogue, and stages the native quads only when guest memory then equals
// that prediction. Prepare captures and builds into the single g_producer record and runs the
// prediction on copies of the guest's packet buffer and ordering table; commit compares, stages
// and clears. A failure on either side sets the fallback. The record's depth pairs each commit
// with its prepare, and an invalidation may drop the open call in between.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// The open call. Clearing zeroes everything but the record, anchor and
// prediction arrays (4 MB): each call writes them before it reads them,
// and never past the counts it keeps.
struct Producer {
  CloudsCapture capture;
  CloudsPosition moved[kClouds];
  CloudsBuildSummary summary;
  // Observation sequence taken at prepare; commit refuses when the services report another one.
  uint64_t token;
  // sp is the stack pointer at entry, before the routine lowers it by kFrame.
  uint32_t sp, position_array, buffer, ordering_base;
  uint32_t record_count, anchor_count, predicted_quads;
  const PsxCpuContext* ctx;
  // 0 with no open call, 1 inside one, more while prepares are nested.
  uint32_t depth;
  uint8_t failed, prepared;
  CloudRecord records[kRecords];
  CloudRecord anchors[kAnchors];
  // Ten words a record: tag, colour, then four pairs of position and texture words. Loaded from
  // the guest first, then overwritten with the prediction.
  uint32_t packets[kRecords * 10];
  uint32_t ordering[kOrderingEntries];
};
Producer g_producer;

// The offset makes member order matter: a field that must start at zero belongs before records.
// Depth is among those zeroed, so clearing also closes the open call.
void clear() { std::memset(&g_producer, 0, offsetof(Producer, records)); }

bool complete(const WorldActorServices* s) {
  return s && s->ready && s->next_observation_sequence && s->guest_range_is_valid && s->horizontal_margin &&
         s->standalone_begin && s->stage_standalone_primitive_identified && s->stage_temporal_primitive_identified &&
         s->standalone_abort && s->in_producer && s->try_acquire_producer && s->release_producer && s->set_fallback &&
         s->fallback;
}

// Leaves the depth alone, so that the commits still to come can unwind the call.
void fail(const WorldActorServices& s) {
  g_producer.failed = 1;
  s.set_fallback();
}

// The four guest ranges the routine works in.
bool ranges_valid(const WorldActorServices& s, const Producer& p) {
  return s.guest_range_is_valid(p.buffer, kBufferBytes, 4, false) &&
         s.guest_range_is_valid(p.position_array, kClouds * kPositionBytes, 4, false) &&
         s.guest_range_is_valid(p.sp - kFrame, kFrame, 4, true) &&
         s.guest_range_is_valid(p.ordering_base, kOrderingEntries * 4, 4, false);
}

// Sets prepared last; on false the record stays partly filled, and the caller marks the call
// failed.
bool prepare(PsxCpuContext* ctx, const WorldActorServices& s) {
  Producer& p = g_producer;
  if (!s.ready() || !ctx->load32 || !ctx->load16) return false;
  uint64_t token = 0;
  if (!s.next_observation_sequence(&token)) return false;
  p.token = token;
  // Register 31 holds the return address. Only its low 29 bits count, so the same code reached
  // through another address segment still matches.
  if ((ctx->gpr[31] & kLow29) != (kCaller & kLow29) || ctx->load32(kRendererPointer) != kRenderer) return false;

  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  const CloudsSource source = od_world_clouds_source(ctx, token, &draw, s.horizontal_margin());
  const WorldSourceReader reader = world_common::context_source_reader(ctx, token);
  if (od_world_clouds_source_capture(&source, &reader, &p.capture) != 0) return false;
  if (od_world_clouds_build_with_temporal(&p.capture, p.records, kRecords, &p.record_count, &p.summary, p.anchors,
                                          kAnchors, &p.anchor_count) != 0)
    return false;
  // Steps a copy: the capture keeps the positions the quads were built from, while commit expects
  // the stepped ones in guest memory.
  std::memcpy(p.moved, p.capture.positions, sizeof p.moved);
  od_world_clouds_step_positions(p.moved, p.capture.steps);

  const uint32_t index = ctx->load32(kPacketBuffer);
  if (index > 1) return false;
  p.buffer = ctx->load32(kPacketBuffers + 4 * index);
  p.position_array = p.capture.position_array;
  const uint32_t header = ctx->load32(kFrameRecord);
  if (!od_render_runtime_word_address_is_valid(header + kOrderingBaseOffset)) return false;
  p.ordering_base = ctx->load32(header + kOrderingBaseOffset);
  if (!ranges_valid(s, p)) return false;
  // Both areas are copied whole, not just the parts the records use, so commit also notices a
  // guest write outside the prediction.
  for (uint32_t i = 0; i < kOrderingEntries; ++i) p.ordering[i] = ctx->load32(p.ordering_base + 4 * i);
  for (uint32_t i = 0; i < kRecords * 10; ++i) p.packets[i] = ctx->load32(p.buffer + 4 * i);
  if (!od_world_clouds_predict(p.records, p.record_count, p.buffer, p.packets, p.ordering)) return false;
  for (uint32_t l = 0; l < kClouds; ++l)
    if (!od_render_runtime_word_address_is_valid(p.position_array + kPositionBytes * l) ||
        !od_render_runtime_word_address_is_valid(p.position_array + kPositionBytes * l + 8))
      return false;
  p.predicted_quads = od_world_clouds_predicted_quads(&p.summary);
  p.prepared = 1;
  return true;
}

// Commit step 3: guest memory equals the prediction.
bool guest_as_predicted(const PsxCpuContext* ctx, const WorldActorServices& s) {
  const Producer& p = g_producer;
  uint64_t token = 0;
  if (!s.ready() || !s.next_observation_sequence(&token) || token != p.token) return false;
  // At the epilogue the frame is still in place, so the stack pointer must be exactly kFrame below
  // its value at entry and the saved return address can be read from the frame.
  if (ctx->gpr[29] != p.sp - kFrame || !ranges_valid(s, p)) return false;
  if ((ctx->load32(ctx->gpr[29] + kSavedReturn) & kLow29) != (kCaller & kLow29)) return false;
  // Register 11 must point just past the last predicted packet; with no records it must equal the
  // buffer's start.
  if (ctx->gpr[11] != p.buffer + kPacketBytes * p.record_count) return false;
  if (ctx->load32(kPadPackets) != p.record_count || ctx->load32(kPadQuads) != p.predicted_quads) return false;
  for (uint32_t l = 0; l < kClouds; ++l) {
    const uint32_t e = p.position_array + kPositionBytes * l;
    if (ctx->load32(e) != uint32_t(p.moved[l].x) || ctx->load32(e + 4) != uint32_t(p.moved[l].y) ||
        ctx->load32(e + 8) != uint32_t(p.moved[l].z))
      return false;
  }
  for (uint32_t i = 0; i < kRecords * 10; ++i)
    if (ctx->load32(p.buffer + 4 * i) != p.packets[i]) return false;
  for (uint32_t i = 0; i < kOrderingEntries; ++i)
    if (ctx->load32(p.ordering_base + 4 * i) != p.ordering[i]) return false;
  return true;
}

// Identity that does not depend on the record's place in the batch: cloud 2, level 1, sub-index 5
// gives 48 * 7 + 5 = 341. It stays unique while level is below 3 and sub_index below 48.
uint32_t record_index(const CloudRecord& r) { return 48 * (3 * r.cloud + r.level) + r.sub_index; }

// The widened screen in 16.16 (formed unsigned: the margin is the
// caller's), the anchors' depth range and depth key.
GlSemanticTemporalCandidate coverage_descriptor(int32_t margin) {
  // A margin of 40 gives x from -2621440 to 23592960, that is -40 to 360 pixels; y runs from 0 to
  // 216.
  const uint32_t m = uint32_t(margin) << 16;
  return {11, int32_t(0u - m), 0, int32_t((320u << 16) + m), 216 * 65536, 1, 0x0D01, 2, 0, 4};
}

// Steps 4 to 7; false after an abort.
bool stage(const WorldActorServices& s) {
  Producer& p = g_producer;
  if (!od_world_clouds_shadow_cutover_allowed(p.record_count) || s.in_producer()) return false;
  // An empty batch opens no standalone submission, hence the same test before the abort below.
  if (p.record_count && !s.standalone_begin(od_render_submission_temporal_scene(), kEntry, record_index(p.records[0])))
    return false;
  if (!s.try_acquire_producer()) {
    if (p.record_count) s.standalone_abort();
    return false;
  }
  auto abort = [&] {
    s.standalone_abort();
    s.release_producer();
    return false;
  };
  // One item for every staging: only the primitive and packet change (the
  // primitive copied with straight moves, not a string move per record).
  static SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  for (uint32_t i = 0; i < p.record_count; ++i) {
    world_bytes::copy(item.primitive, p.records[i].primitive);
    item.packet_address = p.buffer + kPacketBytes * i;
    // The fallback is asked after each staging too, since it rejects the batch even when the
    // staging call itself returned true.
    if (!s.stage_standalone_primitive_identified(&item, item.packet_address, kNativeKey | i, kEntry,
                                                 record_index(p.records[i])) ||
        s.fallback())
      return abort();
  }
  const GlSemanticTemporalCandidate descriptor = coverage_descriptor(p.capture.margin);
  // Anchors replace no guest packet, so the address left by the last record is cleared.
  item.packet_address = 0;
  for (uint32_t i = 0; i < p.anchor_count; ++i) {
    world_bytes::copy(item.primitive, p.anchors[i].primitive);
    if (!s.stage_temporal_primitive_identified(&item, kEntry, record_index(p.anchors[i]), &descriptor))
      return abort();
  }
  // Comes before the release and the cutover count because a failure here still has to abort the
  // whole batch.
  if (od_render_submission_native_work_mode() &&
      !publish_coverage(p.records, p.record_count, p.anchors, p.anchor_count, p.moved, p.buffer))
    return abort();
  s.release_producer();
  od_world_clouds_shadow_record_native_cutover(p.record_count);
  return true;
}

}  // namespace
}  // namespace world_clouds

using namespace world_clouds;

CloudsSource od_world_clouds_source(const PsxCpuContext* ctx, uint64_t token, const GpuDrawState* draw,
                                    int32_t margin) {
  CloudsSource s;
  std::memset(&s, 0, sizeof s);
  // Null input returns an all-zero source whose complete flag is 0.
  if (!ctx || !draw) return s;
  s.token = token;
  s.return_address = ctx->gpr[31];
  world_common::fill_request_view(s, ctx, draw);
  s.margin = margin;
  s.window_mask_x = draw->window_mask_x;
  s.window_mask_y = draw->window_mask_y;
  s.window_offset_x = draw->window_offset_x;
  s.window_offset_y = draw->window_offset_y;
  s.complete = 1;
  return s;
}

// Edits both arrays in place, in record order. A false return can leave earlier records already
// applied, so the arrays must then be discarded.
bool od_world_clouds_predict(const CloudRecord* records, uint32_t count, uint32_t buffer, uint32_t* packets,
                             uint32_t* ordering) {
  if (!records || !packets || !ordering || count > kRecords) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const CloudRecord& r = records[i];
    const uint32_t packet = buffer + kPacketBytes * i;
    uint32_t* w = packets + 10 * i;
    // The tag already in the buffer must carry a length of 9, the words that follow it.
    if (!od_render_runtime_word_address_is_valid(packet) || !od_render_runtime_word_address_is_valid(packet + 36) ||
        w[0] >> 24 != 9 || r.ordering_index >= kOrderingEntries)
      return false;
    // Each packet goes to the head of its entry's list. If the entry holds 0x0B2000 and the packet
    // is at 0x80100000, the tag becomes 0x090B2000 and the entry 0x100000; a later record in the
    // same entry then links to 0x100000.
    w[0] = 0x09000000u | (ordering[r.ordering_index] & 0xFFFFFFu);
    w[1] = r.colour;
    for (int k = 0; k < 4; ++k) {
      // The 16-bit casts keep a negative x out of the upper half: x -8 and y 100 give 0x0064FFF8.
      w[2 + 2 * k] = uint32_t(uint16_t(r.positions[k].screen_y)) << 16 | uint16_t(r.positions[k].screen_x);
      // The upper half keeps what the guest buffer held. That remains for the last two corners;
      // the first two get the clut and page below.
      w[3 + 2 * k] = (w[3 + 2 * k] & 0xFFFF0000u) | r.uvs[k];
    }
    w[3] = uint32_t(r.clut) << 16 | r.uvs[0];
    w[5] = uint32_t(r.page) << 16 | r.uvs[1];
    ordering[r.ordering_index] = packet & 0xFFFFFFu;
  }
  return true;
}

void od_render_world_clouds_prepare(PsxCpuContext* ctx, const WorldActorServices* services) {
  if (!ctx || !complete(services)) return;
  const WorldActorServices& s = *services;
  Producer& p = g_producer;
  // A nested prepare fails the outer call as well, because one record cannot hold two predictions.
  if (p.depth > 0) {
    ++p.depth;
    fail(s);
    return;
  }
  if (p.prepared || p.failed) clear();
  // Context, stack pointer and depth are set before preparing: the range check needs sp, and a
  // failed prepare must still be matched by its commit.
  p.ctx = ctx;
  p.sp = ctx->gpr[29];
  p.depth = 1;
  if (!prepare(ctx, s)) fail(s);
}

void od_render_world_clouds_commit(PsxCpuContext* ctx, const WorldActorServices* services) {
  if (!ctx || !complete(services)) return;
  const WorldActorServices& s = *services;
  Producer& p = g_producer;
  // A commit without an open call, for instance after an invalidation cleared it, sets the
  // fallback and stages nothing.
  if (p.depth == 0) {
    fail(s);
    clear();
    return;
  }
  // Inner commits just unwind one level; the failure set by the nested prepare makes the outermost
  // commit reject the call.
  if (p.depth > 1) {
    uint64_t token = 0;
    if (ctx != p.ctx || !s.next_observation_sequence(&token) || token != p.token) fail(s);
    --p.depth;
    return;
  }
  // The order matters: the comparison must pass before stage, which is the first step to submit
  // anything.
  if (p.failed || !p.prepared || ctx != p.ctx || !guest_as_predicted(ctx, s) || !stage(s)) {
    fail(s);
    clear();
    return;
  }
  clear();
}

// True only at the epilogue's address, with the expected instruction word there, while a call is
// open and its frame is still on the stack.
bool od_render_world_clouds_pending_return_matches(uint32_t pc, uint32_t word) {
  const Producer& p = g_producer;
  return (pc & kLow29) == (kEpilogue & kLow29) && word == kEpilogueWord && p.depth > 0 && p.ctx &&
         p.ctx->gpr[29] == p.sp - kFrame;
}

void od_render_world_clouds_clear_pending(void) { clear(); }

void od_render_world_clouds_reset(void) {
  clear();
  od_world_clouds_shadow_reset();
}

void od_render_world_clouds_handle_invalidation(const od_render_invalidation_event* event,
                                                const od_render_invalidation_fanout*) {
  if (!event) return;
  const bool relevant = event->flags[7] || (event->classification & 0x470u) != 0;
  const bool invalidating = event->kind == OD_INVALIDATION_COLD_RESET ||
                            event->kind == OD_INVALIDATION_SCENE_BOUNDARY ||
                            (event->kind == OD_INVALIDATION_GUEST_WRITE && relevant);
  if (event->kind == OD_INVALIDATION_RESET) {
    clear();
    od_world_clouds_shadow_reset();
    return;
  }
  // The shadow is invalidated even with no call open, whereas a disarm drops the call and leaves
  // the shadow as it is.
  if (invalidating) od_world_clouds_shadow_invalidate();
  if ((invalidating || event->kind == OD_INVALIDATION_DISARM) && (g_producer.prepared || g_producer.failed)) clear();
}
