// The effects' cutover and shadow comparison (see effects.h).
#include "game/world_map/effects/effects.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/effects/effects_layout.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_producer_common.h"
#include "runtime/gpu/gpu.h"

namespace world_effects {
namespace {

using world_common::count_add;
using world_common::count_one;
using world_common::kLow29;

// Per slot, across cutovers; no reset clears them, so a staged identity is
// never reused for a different effect.
struct Generations {
  // Presence at the last captured cutover. The first sighting of a slot only records its life,
  // with no generation step.
  uint8_t was_present[kRecords];
  uint8_t generation[kRecords];
  uint32_t life[kRecords];
};
Generations g_generations{};

// What a shadow begin keeps for its finish.
struct Pass {
  WorldEffectsSource source;
  // Quads in build order. The same index leads to the quad's packet and expected tag below, so the
  // finish can walk the three arrays together.
  WorldEffectsPrimitive drawn[kRecords];
  uint32_t packets[kRecords], expected_tags[kRecords];
  // The entry's word before the pass and the last quad address linked there. Both hold meaning
  // only where entry_used is 1.
  uint32_t entry_value[kOrderingEntries], entry_last[kOrderingEntries];
  uint8_t entry_used[kOrderingEntries];
  uint32_t sp, base, ordering_base;
};
Pass g_pass;

// The cutover's lists.
WorldEffectsSource g_source;
WorldEffectsPrimitive g_drawn[kRecords], g_rejected[kRecords];

WorldEffectsHookState& hook() { return *od_render_world_effects_hook_state(); }
WorldEffectsSnapshot& counters() { return hook().counters; }

// The clear comes first, then the blocked flag is set. last_reason keeps the earliest reason,
// since later ones find it non-zero.
void block(uint32_t reason) {
  od_render_world_effects_clear(false, 0);
  WorldEffectsSnapshot& c = counters();
  c.blocked = 1;
  if (c.last_reason == 0) c.last_reason = reason;
}

bool word_valid(uint32_t a) { return od_render_runtime_word_address_is_valid(a); }

// The packet base of the buffer in use; 0 when it is not usable.
uint32_t packet_base(const PsxCpuContext* ctx) {
  const uint32_t buffer = ctx->load32(kPacketBuffer);
  // The index picks one of two words at kPacketBases, so anything above 1 would read past the
  // pair.
  if (buffer > 1) return 0;
  const uint32_t base = ctx->load32(kPacketBases + 4 * buffer);
  // Both ends of the packet area must be valid word addresses. Callers treat 0 as failure and stop
  // before touching a packet.
  if (!word_valid(base) || base > kPacketBaseMax || !word_valid(base + kPacketSpan)) return 0;
  return base;
}

// The ordering-table base through the work record; 0 when not usable.
uint32_t ordering_base(const PsxCpuContext* ctx) {
  uint32_t base = 0;
  if (!world_common::ordering_table_base(ctx, kWorkRecord, kWorkRecordMax, kOrderingBaseOffset, &base) ||
      !word_valid(base) || base > kOrderingBaseMax) return 0;
  return base;
}

TemporalSubmissionItem descriptor(int32_t margin) {
  TemporalSubmissionItem t;
  std::memset(&t, 0, sizeof t);
  t.flags = 10;
  // The lowest int32_t values serve as left and top bounds. Right and bottom are 16.16 fixed
  // point: a margin of 40 gives (320 + 40) << 16 = 23592960.
  t.x0 = int32_t(0x80000000u);
  t.y0 = int32_t(0x80000000u);
  // Shifting as uint32_t keeps a negative sum from being a signed shift.
  t.x1 = int32_t(uint32_t(320 + margin) << 16);
  t.y1 = 216 << 16;
  t.depth_max = int32_t(kFarDepth);
  t.depth_mode = 2;
  t.depth_shift = 4;
  return t;
}

// Must run before identities are read for staging, as they include the generation. With generation
// 0 and life 9, a next life of 2 reads as a new effect and gives 1; an absent slot then gives 2;
// its return at any life stays at 2, because the step was already taken when it vanished. An equal
// or rising life keeps the generation.
void advance_generations(const WorldEffectsSource& s) {
  Generations& g = g_generations;
  for (uint32_t k = 0; k < kRecords; ++k) {
    const WorldEffectsSlot& slot = s.slots[k];
    if (slot.present) {
      if (g.was_present[k] && slot.life < g.life[k]) ++g.generation[k];
      g.life[k] = slot.life;
      g.was_present[k] = 1;
    } else {
      if (g.was_present[k]) ++g.generation[k];
      g.was_present[k] = 0;
    }
  }
}

// The slot key stays the same for a slot over time, while the identity changes with its
// generation. A packet of 0 is passed for quads that have no guest packet.
SubmissionPrimitive stage_item(const WorldEffectsPrimitive& q, uint32_t packet, uint32_t identity) {
  return world_common::staged_item(q.primitive, {packet, kIdentityTag | identity, uint32_t(q.ordering_index),
                                                 kSiteKey | q.slot, identity, kStagingKind});
}

}  // namespace
}  // namespace world_effects

// Returns 0 when built, 1 for missing arguments, no sequence or a failed capture, and 2 when the
// build fails; the shadow begin turns 1 and 2 into different block reasons. Nothing is written to
// guest RAM through this function's own code.
int od_render_world_effects_build_pass(PsxCpuContext* ctx, WorldEffectsSource* source, WorldEffectsPrimitive* drawn,
                                       uint32_t* drawn_count, WorldEffectsPrimitive* rejected,
                                       uint32_t* rejected_count, const WorldProducerServices* s) {
  using namespace world_effects;
  if (!ctx || !source || !drawn || !drawn_count || !od_world_producer_services_complete(s) || !ctx->load32 || !ctx->load16) return 1;
  uint64_t sequence = 0;
  if (!s->next_observation_sequence(&sequence)) return 1;
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  WorldEffectsRequest request{};
  request.sequence = sequence;
  request.caller = ctx->gpr[31];
  // GTE control registers 24 and 25 are the screen offsets and 26 is the projection distance, of
  // which the low 16 bits count.
  request.offset_x = int32_t(ctx->gte_ctrl[24]);
  request.offset_y = int32_t(ctx->gte_ctrl[25]);
  request.margin = s->horizontal_margin();
  request.projection_distance = uint16_t(ctx->gte_ctrl[26]);
  request.area_left = draw.draw_left;
  request.area_top = draw.draw_top;
  request.area_right = draw.draw_right;
  request.area_bottom = draw.draw_bottom;
  request.drawing_offset_x = draw.offset_x;
  request.drawing_offset_y = draw.offset_y;
  request.dither = draw.dither != 0;
  request.set_mask = draw.set_mask != 0;
  request.check_mask = draw.check_mask != 0;
  request.valid = 1;
  const WorldSourceReader reader = world_common::context_source_reader(ctx, sequence);
  if (od_world_effects_source_capture(&request, &reader, source) != OD_WORLD_EFFECTS_OK) return 1;
  // A null rejected list selects the plain build, as the shadow does; rejected_count is then left
  // untouched.
  const int built = rejected ? od_world_effects_build_with_temporal(source, drawn, kRecords, drawn_count, rejected,
                                                                    kRecords, rejected_count)
                             : od_world_effects_build(source, drawn, kRecords, drawn_count);
  return built == OD_WORLD_EFFECTS_OK ? 0 : 2;
}

// Slot 3 at generation 2 gives 0x203. An out-of-range slot gives 0, which is also the identity of
// slot 0 at generation 0, so callers should pass slots they know to be in range.
uint32_t od_render_world_effects_identity(uint32_t slot) {
  if (slot >= world_effects::kRecords) return 0;
  return slot | uint32_t(world_effects::g_generations.generation[slot]) << 8;
}

// Works in two halves: everything up to the store loop reads, checks and stages, and can still
// return false; from the store loop on there is no failure path, so packets and links are written
// for all quads or for none.
bool od_render_world_effects_cutover(PsxCpuContext* ctx, const WorldProducerServices* s) {
  using namespace world_effects;
  if (!ctx || !od_world_producer_services_complete(s) || !s->native_cutover_allowed()) return false;
  if (!ctx->load32 || !ctx->store32 || !ctx->load16 || (ctx->gpr[31] & kLow29) != kCallerLow) return false;
  uint32_t n = 0, r = 0;
  if (od_render_world_effects_build_pass(ctx, &g_source, g_drawn, &n, g_rejected, &r, s) != 0) return false;
  // Generations advance even if a later check refuses this cutover. Repeating it on the same
  // source changes nothing, as equal lives and unchanged absences take no step.
  advance_generations(g_source);

  const uint32_t base = packet_base(ctx), table = ordering_base(ctx);
  WorldEffectsSnapshot& c = counters();
  if (!base || !table || c.native_cutovers == UINT64_MAX || c.native_quads > UINT64_MAX - n) return false;
  static uint32_t tags[kRecords], entries[kRecords];
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t a = base + kPacketSize * j;
    if (g_drawn[j].ordering_index >= kOrderingEntries || !word_valid(a) || !word_valid(a + 36)) return false;
    // The tag word is read before the packet is rewritten. Its top byte, the packet's length in
    // words, must already be that of a quad.
    tags[j] = ctx->load32(a);
    entries[j] = table + 4 * g_drawn[j].ordering_index;
    if (tags[j] >> 24 != kQuadSize || !word_valid(entries[j])) return false;
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t identity = od_render_world_effects_identity(g_drawn[j].slot), a = base + kPacketSize * j;
    const SubmissionPrimitive item = stage_item(g_drawn[j], a, identity);
    if (!s->stage_standalone_primitive_identified(&item, a, kIdentityTag | identity, kSiteKey | g_drawn[j].slot,
                                                  identity)) {
      // Quads staged earlier in this pass must not stay behind when the cutover is refused, so the
      // staging is aborted before returning.
      s->standalone_abort();
      return false;
    }
  }
  // Rejected quads are staged with these bounds but get no guest packet, so they appear neither in
  // the store loop nor in native_quads.
  const TemporalSubmissionItem limits = descriptor(g_source.margin);
  for (uint32_t j = 0; j < r; ++j) {
    const uint32_t identity = od_render_world_effects_identity(g_rejected[j].slot);
    const SubmissionPrimitive item = stage_item(g_rejected[j], 0, identity);
    if (!s->stage_temporal_primitive_identified(&item, kSiteKey | g_rejected[j].slot, identity, &limits)) {
      s->standalone_abort();
      return false;
    }
  }
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t a = base + kPacketSize * j;
    const WorldEffectsPrimitive& q = g_drawn[j];
    world_common::store_ft4(ctx, a, q.colour, q.positions, q.clut, q.page, q.uvs);
    // The entry is loaded here and not in the checking loop because an earlier quad may share it;
    // a value read ahead would miss that quad's link.
    world_common::link_at_head(ctx, a, tags[j], entries[j], ctx->load32(entries[j]));
  }
  c.native_quads += n;
  ++c.native_cutovers;
  // The guest continues at its return address, as if the routine had returned.
  ctx->pending_pc = ctx->gpr[31];
  return true;
}

void od_render_world_effects_shadow_begin(PsxCpuContext* ctx, bool shadow, const WorldProducerServices* s) {
  using namespace world_effects;
  WorldEffectsSnapshot& c = counters();
  if (!shadow) return od_render_world_effects_clear(false, 0);
  if (c.blocked) return;
  // A pending pass here means that the previous begin was never finished.
  if (c.pending) return block('d');
  // A call from another return address is passed over without blocking.
  if (!ctx || !od_world_producer_services_complete(s) || !ctx->load32 || !ctx->load16 || (ctx->gpr[31] & kLow29) != kCallerLow) return;
  const uint32_t sp = ctx->gpr[29];
  const uint32_t base = packet_base(ctx);
  if (!od_render_runtime_stack_address_is_valid(sp) || c.shadow_begins == UINT64_MAX || !base) return block('e');
  ++c.shadow_begins;
  Pass& p = g_pass;
  // The zeroed entry_used flags tell the loop below which entries it has not met yet.
  std::memset(&p, 0, sizeof p);
  uint32_t n = 0;
  const int pass = od_render_world_effects_build_pass(ctx, &p.source, p.drawn, &n, nullptr, nullptr, s);
  if (pass == 1) {
    count_one(c.capture_failures);
    return block('j');
  }
  // The totals are checked before any is added to, so none is updated alone.
  if (pass == 2 || c.reads > UINT64_MAX - p.source.reads || c.bytes_read > UINT64_MAX - p.source.bytes_read ||
      c.effect_records > UINT64_MAX - p.source.active)
    return block('k');
  c.reads += p.source.reads;
  c.bytes_read += p.source.bytes_read;
  c.effect_records += p.source.active;
  const uint32_t table = ordering_base(ctx);
  if (!table) return block('l');
  // Follows the links the guest will make. If an entry holds 0x00ABCDEF and quads at 0x80100000
  // and 0x80100028 both go there, the expected tags are 0x09ABCDEF and 0x09100000, and the finish
  // expects the entry to hold 0x00100028.
  uint32_t heads[kOrderingEntries] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = base + kPacketSize * i, e = p.drawn[i].ordering_index;
    if (e >= kOrderingEntries || !word_valid(a) || ctx->load32(a) >> 24 != kQuadSize) return block('m');
    p.packets[i] = a;
    uint32_t previous = heads[e];
    if (!p.entry_used[e]) {
      p.entry_value[e] = ctx->load32(table + 4 * e);
      p.entry_used[e] = 1;
      previous = p.entry_value[e] & 0xFFFFFF;
    }
    p.expected_tags[i] = 0x09000000u | previous;
    p.entry_last[e] = a;
    heads[e] = a & 0xFFFFFF;
  }
  p.ordering_base = table;
  p.base = base;
  p.sp = sp;
  hook().native_primitive_count = n;
  // Set last, once the whole prediction is stored, because the finish relies on nothing else to
  // know that g_pass is complete.
  c.pending = 1;
}

void od_render_world_effects_shadow_finish(PsxCpuContext* ctx) {
  using namespace world_effects;
  WorldEffectsSnapshot& c = counters();
  if (!c.pending) return;
  const Pass& p = g_pass;
  // The finish must run while the routine's stack frame is still open, with sp lower by kFrame
  // than at the begin.
  if (!ctx || !ctx->load32 || !ctx->load16 || p.sp <= 79 || ctx->gpr[29] != p.sp - kFrame) return block('f');
  const uint32_t cursor = ctx->gpr[19], s5 = ctx->gpr[21], s2 = ctx->gpr[18];
  const uint32_t n = hook().native_primitive_count;
  // The cursor stands just past the last packet written, on a packet boundary, and the other two
  // registers must agree with a finished loop. The 0xFFFFFFDB limit keeps cursor + 36 from
  // wrapping. A cursor three packet sizes past the base gives g = 3.
  const bool cursor_ok = cursor >= p.base && (cursor - p.base) % kPacketSize == 0 && cursor - p.base <= 10279 &&
                         s5 == 256 && cursor <= 0xFFFFFFDBu && s2 == cursor + 36;
  const uint32_t g = cursor_ok ? (cursor - p.base) / kPacketSize : 0;
  if (!cursor_ok || c.compares == UINT64_MAX || c.guest_packets > UINT64_MAX - g || c.native_packets > UINT64_MAX - n)
    return block('g');

  ++c.compares;
  c.guest_packets += g;
  c.native_packets += n;
  c.last_guest_count = g;
  c.last_drawn_count = n;
  bool matched = true;
  // The first difference is kept across frames: a recorded address from an earlier compare stops
  // later ones from replacing it.
  bool first_recorded = c.first_difference_address != 0;
  const auto first = [&](uint32_t address, uint32_t slot) {
    if (first_recorded) return;
    first_recorded = true;
    c.first_difference_address = address;
    c.first_difference_slot = slot;
  };
  // Only packets present on both sides are compared word by word. With 5 guest and 7 predicted
  // quads, 5 are compared, 2 are added to packets_differing, and the address of packet 5 is
  // offered as the first difference.
  const uint32_t m = g < n ? g : n;
  if (g != n) {
    count_one(c.count_difference_frames);
    matched = false;
  }
  for (uint32_t i = 0; i < m; ++i) {
    const WorldEffectsPrimitive& q = p.drawn[i];
    const uint32_t a = p.packets[i];
    const uint32_t colour = ctx->load32(a + 4), w3 = ctx->load32(a + 12), w5 = ctx->load32(a + 20);
    const uint16_t guest_uv[4] = {uint16_t(w3), uint16_t(w5), uint16_t(ctx->load32(a + 28)),
                                  uint16_t(ctx->load32(a + 36))};
    uint32_t flags = colour != q.colour ? 0x01u : 0u;
    // Texture coordinates 0 to 3 use bits 0x02, 0x04, 0x08 and 0x10, so a difference in the third
    // alone gives 0x08.
    for (uint32_t k = 0; k < 4; ++k) flags |= guest_uv[k] != q.uvs[k] ? 0x02u << k : 0u;
    if (uint16_t(w5 >> 16) != q.page) flags |= 0x20;
    if (uint16_t(w3 >> 16) != q.clut) flags |= 0x40;
    // Keeps the first colour, texture, page or clut difference with both sides' values. Tag and
    // position differences do not fill it.
    if (flags && c.first_attribute_difference.flags == 0) {
      WorldAttributeDifference& d = c.first_attribute_difference;
      d.flags = flags;
      d.packet_address = a;
      d.expected_colour = q.colour;
      d.guest_colour = colour;
      for (uint32_t k = 0; k < 4; ++k) d.expected_uv[k] = q.uvs[k], d.guest_uv[k] = guest_uv[k];
      d.expected_page = q.page;
      d.guest_page = uint16_t(w5 >> 16);
      d.expected_clut = q.clut;
      d.guest_clut = uint16_t(w3 >> 16);
    }
    const bool tag = ctx->load32(a) != p.expected_tags[i];
    bool positions = false;
    // The four corner words lie 8 bytes apart from offset 8, with a texture word after each.
    for (uint32_t k = 0; k < 4; ++k) positions |= ctx->load32(a + 8 + 8 * k) != od_render_projected_xy(&q.positions[k]);
    if (flags) count_one(c.attribute_difference_packets);
    if (!flags && !tag && !positions) {
      count_one(c.packets_matched);
      continue;
    }
    if (positions) count_one(c.position_difference_packets);
    if (tag) count_one(c.tag_difference_packets);
    // A packet may count under attributes, positions and tags at once, but it counts once here.
    count_one(c.packets_differing);
    matched = false;
    first(a, q.slot);
  }
  if (g != n) {
    count_add(c.packets_differing, g > n ? g - n : n - g);
    first(p.base + kPacketSize * m, 0);
  }
  for (uint32_t e = 0; e < kOrderingEntries; ++e) {
    if (!p.entry_used[e]) continue;
    const uint32_t address = p.ordering_base + 4 * e;
    // Linking replaces the low 24 bits, so the entry's top byte must survive from the begin.
    // Entries that no predicted quad used are not looked at.
    const uint32_t expected = (p.entry_value[e] & 0xFF000000u) | (p.entry_last[e] & 0xFFFFFF);
    if (ctx->load32(address) == expected) continue;
    count_one(c.ordering_differences);
    matched = false;
    first(address, 0);
  }
  count_one(matched ? c.frames_matched : c.frames_differing);
  od_render_world_effects_clear(false, 0);
}

void od_render_world_effects_shadow_clear_pending(void) { od_render_world_effects_clear(false, 0); }

// The one clear here that passes true and a reason code; the others pass false and 0.
void od_render_world_effects_shadow_invalidate_code(void) { od_render_world_effects_clear(true, 'i'); }
