// The horizon's cutover and shadow comparison (see horizon.h).
#include "game/world_map/horizon/horizon.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/horizon/horizon_layout.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_producer_common.h"
#include "runtime/gpu/gpu.h"

namespace world_horizon {
namespace {

using world_common::count_one;
using world_common::kLow29;

// What a shadow begin keeps for its finish.
struct Pass {
  WorldHorizonSource source;
  WorldHorizonBuildResult built;
  // Guest addresses of the two quads and their tags at entry. The tags are the expected values
  // when nothing is drawn.
  uint32_t packets[2], tags[2];
  uint32_t mode_words[2][3];  // window and reset packets: tag and two words
  // The ordering entry before the routine ran. Its old link should end up in the reset packet when
  // the quads are drawn.
  uint32_t entry_address, entry_value;
  uint32_t sp;
};
// Valid only while the pending counter flag is set. The cutover keeps a separate pass of its own,
// so it cannot overwrite one that is waiting for its finish.
Pass g_pass;

WorldHorizonSnapshot& counters() { return od_render_world_horizon_hook_state()->counters; }

// Closes any open comparison and stops later begins. Only the first reason is stored, so a later
// failure does not replace it.
void block(uint32_t reason) {
  WorldHorizonSnapshot& c = counters();
  c.pending = 0;
  c.blocked = 1;
  if (c.last_reason == 0) c.last_reason = reason;
}

uint32_t packet_address(uint32_t buffer, uint32_t q) { return kPackets + kPacketStride * q + kBufferStride * buffer; }

// Tests the first and the last word of the 40-byte packet, at offsets 0 and 36.
bool packet_usable(uint32_t packet) {
  return od_render_runtime_word_address_is_valid(packet) && od_render_runtime_word_address_is_valid(packet + 36);
}

// The ordering-table entry of an index, through the work record; 0 when
// an address is not usable.
uint32_t ordering_entry(const PsxCpuContext* ctx, int32_t index) {
  if (index < 0 || uint32_t(index) > kMaxOrderingIndex) return 0;
  uint32_t base = 0;
  if (!world_common::ordering_table_base(ctx, kWorkRecord, kWorkRecordMax, kOrderingBaseOffset, &base)) return 0;
  // The sum is formed in 64 bits so that an overflow is caught instead of wrapping round to a low
  // address.
  const uint64_t entry = uint64_t(base) + 4u * uint32_t(index);
  if (entry > UINT32_MAX || !od_render_runtime_word_address_is_valid(uint32_t(entry))) return 0;
  return uint32_t(entry);
}

// Cutover writes only the tags of these two packets, so their sizes and both payload words must
// already be right.
bool mode_packets_as_expected(const PsxCpuContext* ctx) {
  return ctx->load32(kWindowPacket) >> 24 == kModeSize && ctx->load32(kWindowPacket + 4) == kWindowWord &&
         ctx->load32(kWindowPacket + 8) == 0 && ctx->load32(kResetPacket) >> 24 == kModeSize &&
         ctx->load32(kResetPacket + 4) == kResetWord && ctx->load32(kResetPacket + 8) == 0;
}

// Both staging paths build their items here, so a quad keeps the same identity, its index combined
// with the tag, whether or not it has a guest packet.
SubmissionPrimitive stage_item(const WorldHorizonQuadRecord& quad, uint32_t packet, uint32_t q) {
  return world_common::staged_item(quad.primitive, {packet, kIdentityTag | q, 0, kRoutine, q, 0});
}

bool stage_temporal(const WorldProducerServices* s, const WorldHorizonBuildResult& built) {
  const TemporalSubmissionItem descriptor = world_common::plain_temporal_descriptor();
  for (uint32_t q = 0; q < 2; ++q) {
    // Packet address 0 is passed because these quads are not linked in guest memory.
    const SubmissionPrimitive item = stage_item(built.quads[q], 0, q);
    if (!s->stage_temporal_primitive_identified(&item, kRoutine, q, &descriptor)) {
      // The first quad may already be staged when the second fails, so the whole group is dropped.
      s->standalone_abort();
      return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace world_horizon

// Reads the guest state and builds both quads without writing guest memory. It returns 0 on
// success, 1 when arguments, sequence or capture fail, and 2 when the build fails; the shadow
// begin reports the last two under different reasons.
int od_render_world_horizon_prepare(PsxCpuContext* ctx, const WorldProducerServices* s, WorldHorizonSource* source,
                                    WorldHorizonBuildResult* result) {
  using namespace world_horizon;
  if (!ctx || !source || !result || !od_world_producer_services_complete(s) || !ctx->load16 || !ctx->load32) return 1;
  uint64_t sequence = 0;
  if (!s->next_observation_sequence(&sequence) || sequence == 0) return 1;
  WorldHorizonRequest request{};
  request.sequence = sequence;
  // Mirrored return addresses are brought to one form, so 0xA0012340 and 0x00012340 both become
  // 0x80012340.
  request.caller = (ctx->gpr[31] & kLow29) | 0x80000000u;
  // GTE control registers 24 and 25 hold the signed screen offset, and 26 the projection distance,
  // of which 16 bits are used.
  request.offset_x = int32_t(ctx->gte_ctrl[24]);
  request.offset_y = int32_t(ctx->gte_ctrl[25]);
  request.projection_distance = uint16_t(ctx->gte_ctrl[26]);
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  request.area_left = draw.draw_left;
  request.area_top = draw.draw_top;
  request.area_right = draw.draw_right;
  request.area_bottom = draw.draw_bottom;
  request.drawing_offset_x = draw.offset_x;
  request.drawing_offset_y = draw.offset_y;
  request.dither = draw.dither;
  request.set_mask = draw.set_mask;
  request.check_mask = draw.check_mask;
  request.valid = 1;
  const WorldSourceReader reader = world_common::context_source_reader(ctx, sequence);
  if (od_world_horizon_source_capture(&request, &reader, source) != OD_WORLD_HORIZON_OK) return 1;
  const NativeViewConfig* view = s->native_view();
  // An invalid view is passed as null, so the builder never works from a configuration that is not
  // marked valid.
  if (od_world_horizon_build_for_view(source, view && view->valid ? view : nullptr, result) != OD_WORLD_HORIZON_OK)
    return 2;
  return 0;
}

// Replaces the guest routine. Every check and all staging come before the first guest store, so a
// false result leaves guest memory untouched and the original routine can still run.
bool od_render_world_horizon_cutover(PsxCpuContext* ctx, const WorldProducerServices* s) {
  using namespace world_horizon;
  if (!ctx || !od_world_producer_services_complete(s) || !s->native_cutover_allowed()) return false;
  if (!ctx->load16 || !ctx->load32 || !ctx->store32 || (ctx->gpr[31] & kLow29) != kCallerLow) return false;
  static Pass pass;
  std::memset(&pass, 0, sizeof pass);
  if (od_render_world_horizon_prepare(ctx, s, &pass.source, &pass.built) != 0) return false;
  WorldHorizonSnapshot& c = counters();
  // Room in both counters is checked now, because past the staging step there is no way to back
  // out.
  if (c.native_cutovers == UINT64_MAX || c.native_cutover_quads > UINT64_MAX - 2) return false;

  const WorldHorizonBuildResult& built = pass.built;
  // The second quad's flag decides for both. When it is not visible, the quads go through the
  // temporal path alone, and packets and ordering table stay as they are.
  if (!built.quads[1].visible) {
    if (!stage_temporal(s, built)) return false;
    ++c.native_cutovers;
    // Continues at the caller's return address, which skips the guest routine.
    ctx->pending_pc = ctx->gpr[31];
    return true;
  }
  uint32_t packets[2];
  for (uint32_t q = 0; q < 2; ++q) {
    packets[q] = packet_address(pass.source.packet_buffer, q);
    // The size byte must be that of an initialised quad, since the stores below keep it and do not
    // repair it.
    if (!packet_usable(packets[q]) || ctx->load32(packets[q]) >> 24 != kQuadSize) return false;
  }
  if (!mode_packets_as_expected(ctx)) return false;
  const uint32_t entry = ordering_entry(ctx, built.quads[1].ordering_index);
  if (!entry) return false;
  for (uint32_t q = 0; q < 2; ++q) {
    const SubmissionPrimitive item = stage_item(built.quads[q], packets[q], q);
    // Staging has to succeed for both quads before any packet is written; a failure on the second
    // also discards the first.
    if (!s->stage_standalone_primitive_identified(&item, packets[q], kIdentityTag | q, kRoutine, q)) {
      s->standalone_abort();
      return false;
    }
  }
  uint16_t uvs[4];
  od_world_horizon_corner_uvs(pass.source.heading, uvs);
  for (uint32_t q = 0; q < 2; ++q)
    world_common::store_ft4(ctx, packets[q], kColourWord, built.quads[q].positions, kClut, kPage, uvs);
  // entry -> texture window -> quad 1 -> quad 0 -> window reset -> the entry's old link.
  const uint32_t tag0 = ctx->load32(packets[0]), tag1 = ctx->load32(packets[1]), old = ctx->load32(entry);
  // Each store sets a 24-bit link and keeps or supplies the size byte. If the window packet were
  // at 0x80001000 and the old entry 0x00ABCDEF, the entry would become 0x00001000 and the reset
  // packet would link to 0xABCDEF.
  ctx->store32(kWindowPacket, (packets[1] & 0xFFFFFF) | kModeSize << 24);
  ctx->store32(packets[1], (packets[0] & 0xFFFFFF) | (tag1 & 0xFF000000u));
  ctx->store32(packets[0], (kResetPacket & 0xFFFFFF) | (tag0 & 0xFF000000u));
  // Uses the entry value read before these stores. Reading it after the next line would link the
  // list back to the window packet and form a loop.
  ctx->store32(kResetPacket, (old & 0xFFFFFF) | kModeSize << 24);
  ctx->store32(entry, (kWindowPacket & 0xFFFFFF) | (old & 0xFF000000u));
  ++c.native_cutovers;
  c.native_cutover_quads += 2;
  ctx->pending_pc = ctx->gpr[31];
  return true;
}

// Prepares the prediction and saves the guest words that finish needs. It must run before the
// routine writes its packets, and a call from another return address is ignored without blocking.
void od_render_world_horizon_shadow_begin(PsxCpuContext* ctx, bool shadow, const WorldProducerServices* s) {
  using namespace world_horizon;
  WorldHorizonSnapshot& c = counters();
  if (!shadow) {
    od_render_world_horizon_clear(false, 0);
    return;
  }
  if (c.blocked) return;
  // A begin that finds another still pending means its finish never came, so the old pass is
  // cleared and the mode blocks.
  if (c.pending) {
    od_render_world_horizon_clear(false, 0);
    return block('Z');
  }
  if (!ctx || !od_world_producer_services_complete(s) || (ctx->gpr[31] & kLow29) != kCallerLow) return;
  const uint32_t sp = ctx->gpr[29];
  if (!od_render_runtime_stack_address_is_valid(sp) || c.shadow_begins == UINT64_MAX) return block('[');
  // Counted before preparation, so the total includes begins that fail later.
  ++c.shadow_begins;
  Pass& p = g_pass;
  std::memset(&p, 0, sizeof p);
  const int prepared = od_render_world_horizon_prepare(ctx, s, &p.source, &p.built);
  if (prepared == 1) {
    count_one(c.capture_failures);
    return block('\\');
  }
  // Both sums are checked before either is added, so the read and byte totals stay in step.
  if (prepared == 2 || c.reads > UINT64_MAX - p.source.reads || c.bytes_read > UINT64_MAX - p.source.bytes_read)
    return block(']');
  c.reads += p.source.reads;
  c.bytes_read += p.source.bytes_read;
  const int32_t index = p.built.quads[1].ordering_index;
  if (index < 0 || uint32_t(index) > kMaxOrderingIndex) return block('^');
  p.sp = sp;
  for (uint32_t q = 0; q < 2; ++q) {
    p.packets[q] = packet_address(p.source.packet_buffer, q);
    if (!packet_usable(p.packets[q])) return block('^');
    p.tags[q] = ctx->load32(p.packets[q]);
    if (p.tags[q] >> 24 != kQuadSize) return block('_');
  }
  const uint32_t modes[2] = {kWindowPacket, kResetPacket};
  for (uint32_t m = 0; m < 2; ++m) {
    for (uint32_t w = 0; w < 3; ++w) p.mode_words[m][w] = ctx->load32(modes[m] + 4 * w);
    // The size byte is checked here because finish builds its expected tags from the same
    // constant.
    if (p.mode_words[m][0] >> 24 != kModeSize) return block('_');
  }
  p.entry_address = ordering_entry(ctx, index);
  if (!p.entry_address) return block('^');
  p.entry_value = ctx->load32(p.entry_address);
  c.pending_ordering_index = uint32_t(index);
  // Set after every check, so finish never sees a partly filled pass.
  c.pending = 1;
}

// Compares the packets, links and ordering entry with the prediction and counts the frame once as
// matched or differing. Without a pending begin it does nothing. It must run while the routine's
// stack frame is still in place.
void od_render_world_horizon_shadow_finish(PsxCpuContext* ctx) {
  using namespace world_horizon;
  WorldHorizonSnapshot& c = counters();
  if (!c.pending) return;
  const Pass& p = g_pass;
  if (!ctx || !ctx->load32 || !ctx->load16 || p.sp <= 63 || ctx->gpr[29] != p.sp - kFrame) return block('`');
  // Decides only which links are expected and which totals rise. The packet words of both quads
  // are compared in either case.
  const bool drawn = p.built.quads[1].visible != 0;
  // All totals are tested for room first, so a full counter blocks before any of them has moved.
  if (c.compares == UINT64_MAX || c.frames_matched == UINT64_MAX || c.frames_differing == UINT64_MAX ||
      (drawn && (c.drawn_compares == UINT64_MAX || c.quads_compared > UINT64_MAX - 2)))
    return block('a');
  // Counted from 1, so that a zero in the first-difference field can mean that none has been
  // recorded.
  const uint64_t compare = c.compares + 1;
  uint16_t uvs[4];
  od_world_horizon_corner_uvs(p.source.heading, uvs);
  bool attributes = false, positions = false;
  for (uint32_t q = 0; q < 2; ++q) {
    const uint32_t packet = p.packets[q];
    // Words 3 and 5 each carry two values: texture coordinates in the low half, with the palette
    // above in word 3 and the page above in word 5.
    const uint32_t colour = ctx->load32(packet + 4), w3 = ctx->load32(packet + 12), w5 = ctx->load32(packet + 20);
    const uint16_t guest_uv[4] = {uint16_t(w3), uint16_t(w5), uint16_t(ctx->load32(packet + 28)),
                                  uint16_t(ctx->load32(packet + 36))};
    uint32_t flags = colour != kColourWord ? 0x01u : 0u;
    // Corners 0 to 3 take bits 0x02, 0x04, 0x08 and 0x10, so a wrong third corner gives 0x08. Bit
    // 0x01 stands for the colour.
    for (uint32_t i = 0; i < 4; ++i) flags |= guest_uv[i] != uvs[i] ? 0x02u << i : 0u;
    if (uint16_t(w5 >> 16) != kPage) flags |= 0x20;
    if (uint16_t(w3 >> 16) != kClut) flags |= 0x40;
    // The stored flags double as the marker that a difference is already held, so the first one is
    // kept across later frames.
    if (flags && !attributes && c.first_attribute_difference.flags == 0) {
      WorldAttributeDifference& d = c.first_attribute_difference;
      d.flags = flags;
      d.packet_address = packet;
      d.expected_colour = kColourWord;
      d.guest_colour = colour;
      for (uint32_t i = 0; i < 4; ++i) d.expected_uv[i] = uvs[i], d.guest_uv[i] = guest_uv[i];
      d.expected_page = kPage;
      d.guest_page = uint16_t(w5 >> 16);
      d.expected_clut = kClut;
      d.guest_clut = uint16_t(w3 >> 16);
    }
    attributes |= flags != 0;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t expected = od_render_projected_xy(&p.built.quads[q].positions[i]), guest = ctx->load32(packet + 8 + 8 * i);
      if (expected == guest) continue;
      // Only the first differing corner is recorded, as quad, corner, expected word and guest
      // word; later ones just mark the frame.
      if (!positions && c.first_position_compare == 0) {
        c.first_position_compare = uint32_t(compare);
        c.first_position_difference[0] = q;
        c.first_position_difference[1] = i;
        c.first_position_difference[2] = expected;
        c.first_position_difference[3] = guest;
      }
      positions = true;
    }
  }
  // Looks at the payload words alone. The tags of the two mode packets are checked with the links
  // below.
  const bool modes = ctx->load32(kWindowPacket + 4) != kWindowWord || ctx->load32(kWindowPacket + 8) != 0 ||
                     ctx->load32(kResetPacket + 4) != kResetWord || ctx->load32(kResetPacket + 8) != 0;
  const uint32_t tag0 = ctx->load32(p.packets[0]), tag1 = ctx->load32(p.packets[1]);
  const uint32_t window = ctx->load32(kWindowPacket), reset = ctx->load32(kResetPacket);
  const uint32_t entry = ctx->load32(p.entry_address);
  bool links, entry_differs;
  if (drawn) {
    // This is the chain the cutover builds: window, quad 1, quad 0, reset, then the entry's former
    // link.
    links = tag1 != ((p.packets[0] & 0xFFFFFF) | kQuadSize << 24) ||
            tag0 != ((kResetPacket & 0xFFFFFF) | kQuadSize << 24) ||
            window != ((p.packets[1] & 0xFFFFFF) | kModeSize << 24) ||
            reset != ((p.entry_value & 0xFFFFFF) | kModeSize << 24);
    entry_differs = entry != ((kWindowPacket & 0xFFFFFF) | (p.entry_value & 0xFF000000u));
  } else {
    // When nothing is drawn, all four tags and the ordering entry must still equal the values
    // saved by begin.
    links = tag0 != p.tags[0] || tag1 != p.tags[1] || window != p.mode_words[0][0] || reset != p.mode_words[1][0];
    entry_differs = entry != p.entry_value;
  }

  ++c.compares;
  if (drawn) {
    ++c.drawn_compares;
    c.quads_compared += 2;
  }
  count_one(c.attribute_difference_frames, attributes);
  count_one(c.position_difference_frames, positions);
  count_one(c.link_difference_frames, links);
  count_one(c.ordering_difference_frames, entry_differs);
  count_one(c.mode_word_change_frames, modes);
  // Picks one address to report, with packet differences ahead of the entry and mode words. Any
  // kind of difference makes it nonzero and so marks the frame as differing.
  uint32_t first = 0;
  if (attributes || positions || links) first = p.packets[0];
  else if (entry_differs) first = modes ? kWindowPacket : p.entry_address;
  else if (modes) first = kWindowPacket;
  if (first) {
    // Written only while no frame has differed yet, so it keeps the earliest address.
    if (c.frames_differing == 0) c.first_difference_address = first;
    ++c.frames_differing;
  } else {
    ++c.frames_matched;
  }
  c.pending = 0;
}

void od_render_world_horizon_shadow_clear_pending(void) { od_render_world_horizon_clear(false, 0); }

void od_render_world_horizon_shadow_invalidate_code(void) { od_render_world_horizon_clear(true, 'c'); }
