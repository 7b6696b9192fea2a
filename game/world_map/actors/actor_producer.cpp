// The world actor sprites producer (see world_actor.h): the actor routine's
// context, the sprite routine's prediction at 0x8001E2B4 and its commit at
// the epilogue 0x8001E2E0, which stages the native sprites only when guest
// memory matches the prediction word for word. Nothing here writes guest
// memory. Guest thread only.
#include <cstddef>
#include <cstring>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/world_actor.h"
#include "runtime/gpu/gpu.h"

namespace {

// Follows one actor routine call through four steps in a fixed order: context begin records its
// token, stack and return address, prepare builds the sprite batch and predicts the guest's
// packets and ordering table, commit compares and stages, and context finish closes the call. The
// steps share g_context and the single static State, whose tables mean something only while its
// pending flag is set. Any failed check in commit drops the batch, and the guest's own packets
// stand. Nested calls poison the context, which blocks prepare and commit until it is cleared.
constexpr uint32_t kActorCaller = 0x80071AB0u;  // the actor routine's caller
// 4096 one-word entries span 16384 bytes, which is why expect_packets accepts entry offsets up to
// 16380.
constexpr uint32_t kRecords = OD_ACTOR_SPRITES_MAX_RECORDS, kOrderingEntries = 4096;
constexpr uint32_t kStandingKind = 0x01010502u, kGroundKind = 0x00000502u, kIdentityTag = 0x67000000u;

// Drops the segment bits, so that the same code address compares equal through different mirrors:
// 0x80071AB0 and 0xA0071AB0 both give 0x00071AB0.
uint32_t low29(uint32_t a) { return a & 0x1FFFFFFFu; }

// The outer actor routine's call. sp is its value on entry, before the routine takes its 40-byte
// frame; depth counts nested begins, so that their finishes can be paired off.
struct Context {
  uint64_t token;
  uint32_t sp, ra;
  PsxCpuContext* ctx;
  uint32_t depth;
  uint8_t poisoned, active;
};

// What commit must find unchanged. Here sp is the value at prepare, 72 below the context's, and
// base is the ordering table's address.
struct Pending {
  uint64_t token;
  uint32_t sp, base;
  PsxCpuContext* ctx;
  uint8_t pending;
};

struct State {
  ActorSpriteRecord records[kRecords];
  ActorSpriteBatch batch;
  // The packet words after the tag; the tag is kept apart in tags because it depends on the
  // insertion order.
  uint32_t expected[kRecords][OD_ACTOR_SPRITES_PACKET_WORDS];
  uint32_t tags[kRecords];
  uint32_t entries[kRecords];
  // The predicted head of each entry, valid only where seen is set; other positions may hold
  // values from an earlier batch.
  uint32_t ordering[kOrderingEntries];
  uint8_t seen[kOrderingEntries];
  // The positions seen, in order of first touch (at most one a record).
  uint16_t touched[kRecords];
  // Stays within touched because prepare refuses a batch of more than kRecords records, and a
  // record adds at most one position.
  uint32_t touched_count;
  Pending pending;
};

State& state() {
  static State s;
  return s;
}
Context g_context;
WorldActorSnapshot g_snapshot;

// standalone_abort is left out of the test, so it may be null and commit checks it before calling.
bool services_complete(const WorldActorServices* s) {
  return s && s->ready && s->next_observation_sequence && s->guest_range_is_valid && s->standalone_begin &&
         s->stage_standalone_primitive_identified && s->set_fallback;
}

// Only the pending block is cleared. The records and tables keep their old contents, which the
// copy functions below refuse to hand out without the pending flag.
void drop_pending() { state().pending = Pending{}; }
void clear_context() { g_context = Context{}; }

// The reader the builder reads the guest through.
struct ReadUser {
  // Lives on prepare's stack, so the reader that points to it is good only during the builder's
  // call.
  PsxCpuContext* ctx;
  const WorldActorServices* services;
};

// As in the two readers below, the range is checked before the load, and a refused read leaves
// *out untouched.
bool read8(void* u, uint32_t a, uint8_t* out) {
  const ReadUser& r = *static_cast<const ReadUser*>(u);
  if (!r.services->guest_range_is_valid(a, 1, 1, true)) return false;
  *out = uint8_t(r.ctx->load8(a));
  return true;
}
bool read16(void* u, uint32_t a, uint16_t* out) {
  const ReadUser& r = *static_cast<const ReadUser*>(u);
  if (!r.services->guest_range_is_valid(a, 2, 2, true)) return false;
  *out = uint16_t(r.ctx->load16(a));
  return true;
}
bool read32(void* u, uint32_t a, uint32_t* out) {
  const ReadUser& r = *static_cast<const ReadUser*>(u);
  if (!r.services->guest_range_is_valid(a, 4, 4, true)) return false;
  *out = r.ctx->load32(a);
  return true;
}
// Slot entries are halfword records; every other kind is word aligned.
bool range(void* u, uint32_t kind, uint32_t a, uint32_t size) {
  if (kind > OD_ACTOR_SPRITES_RANGE_GLOBALS) return false;
  const uint32_t alignment = kind == OD_ACTOR_SPRITES_RANGE_SLOT ? 2 : 4;
  return static_cast<const ReadUser*>(u)->services->guest_range_is_valid(a, size, alignment, false);
}

// Collects the CPU, GTE and GPU state the builder works from. The caller must have checked the
// stack frame at sp, because the return address is loaded from it here.
ActorSpriteSource source_of(const PsxCpuContext& ctx, uint32_t sp) {
  ActorSpriteSource s{};
  s.token = g_context.token;
  s.routine = OD_ACTOR_SPRITES_ROUTINE;
  s.site = OD_ACTOR_SPRITES_SITE;
  s.return_address = ctx.load32(sp + 24);
  s.s0 = ctx.gpr[16];
  s.s1 = ctx.gpr[17];
  s.screen_offset_x = int32_t(ctx.gte_ctrl[24]);
  s.screen_offset_y = int32_t(ctx.gte_ctrl[25]);
  // The projection distance is unsigned and the depth cue slope signed: a register holding 0xFFFF
  // reads as 65535 here but as -1 on the next line.
  s.projection_distance = uint16_t(ctx.gte_ctrl[26]);
  s.depth_cue_slope = int16_t(ctx.gte_ctrl[27]);
  s.depth_cue_base = int32_t(ctx.gte_ctrl[28]);
  s.zsf4 = int16_t(ctx.gte_ctrl[30]);
  GpuDrawState d{};
  gpu_get_draw_state(&d);
  s.area_left = d.draw_left, s.area_top = d.draw_top, s.area_right = d.draw_right, s.area_bottom = d.draw_bottom;
  s.offset_x = d.offset_x, s.offset_y = d.offset_y;
  s.window_mask_x = d.window_mask_x, s.window_mask_y = d.window_mask_y;
  s.window_offset_x = d.window_offset_x, s.window_offset_y = d.window_offset_y;
  s.dither = d.dither, s.set_mask = d.set_mask, s.check_mask = d.check_mask;
  s.complete[0] = s.complete[1] = 1;
  return s;
}

// The words the guest must leave: the record's own bits and, where the
// guest keeps the packet's high halves, what they hold now.
bool expect_packets(const PsxCpuContext& ctx, const WorldActorServices& svc, uint32_t base) {
  // Relies on prepare having zeroed seen and touched_count. A false answer may leave the tables
  // half filled, which does no harm because nothing is pending yet.
  State& st = state();
  const ActorSpriteBatch& b = st.batch;
  for (uint32_t i = 0; i < b.record_count; ++i) {
    const ActorSpriteRecord& r = st.records[i];
    // Nine words follow the tag, so the packet covers 4 + 9 * 4 = 40 bytes.
    if (r.length != 9 || !svc.guest_range_is_valid(r.packet, 40, 4, false) ||
        !svc.guest_range_is_valid(r.entry, 4, 4, false))
      return false;
    // The entry must be a word inside the table at base, since its offset becomes an index into
    // seen and ordering.
    if (r.entry < base || r.entry > base + 16380 || (r.entry - base) % 4) return false;
    st.entries[i] = r.entry;
    for (uint32_t k = 0; k < OD_ACTOR_SPRITES_PACKET_WORDS; ++k) {
      const uint32_t m = r.masks[k];
      if (m != 0xFFFFFFFFu && m != 0x0000FFFFu) return false;
      // With mask 0x0000FFFF, a record word 0x00001234 over a guest word 0x56789ABC gives
      // 0x56781234. The guest word has to be read now, before the routine writes the packet.
      st.expected[i][k] = (r.words[k] & m) | (ctx.load32(r.packet + 4 + 4 * k) & ~m);
    }
    const uint32_t p = (r.entry - base) / 4;
    // The guest's head is loaded on the first touch only; later records of the same entry must
    // link to the packet predicted before them, which is not in guest memory yet.
    if (!st.seen[p]) {
      st.ordering[p] = ctx.load32(r.entry), st.seen[p] = 1;
      st.touched[st.touched_count++] = uint16_t(p);
    }
    // The guest inserts each packet at the head of its entry's list.
    st.tags[i] = 0x09000000u | (st.ordering[p] & 0x00FFFFFFu);
    st.ordering[p] = (st.ordering[p] & 0xFF000000u) | (r.packet & 0x00FFFFFFu);
  }
  return true;
}

// Loads without range checks: prepare has already checked the buffers, packets and entries read
// here.
bool guest_matches(const PsxCpuContext& ctx, uint32_t base) {
  const State& st = state();
  const ActorSpriteBatch& b = st.batch;
  const struct {
    uint8_t set;
    uint32_t address;
    const uint16_t* expected;
  } buffers[] = {{b.standing_set, b.standing_address, b.standing_expected},
                 {b.ground_set, b.ground_address, b.ground_expected}};
  for (const auto& c : buffers) {
    if (!c.set) continue;
    // 16 halfwords are the 32 bytes whose range prepare checked for a buffer that is set.
    for (uint32_t k = 0; k < 16; ++k)
      if (uint16_t(ctx.load16(c.address + 2 * k)) != c.expected[k]) return false;
  }
  for (uint32_t i = 0; i < b.record_count; ++i) {
    const uint32_t packet = st.records[i].packet;
    if (ctx.load32(packet) != st.tags[i]) return false;
    for (uint32_t k = 0; k < OD_ACTOR_SPRITES_PACKET_WORDS; ++k)
      if (ctx.load32(packet + 4 + 4 * k) != st.expected[i][k]) return false;
  }
  // Only the final heads are compared; the heads in between are covered by the packet tags.
  for (uint32_t i = 0; i < st.touched_count; ++i) {
    const uint32_t p = st.touched[i];
    if (ctx.load32(base + 4 * p) != st.ordering[p]) return false;
  }
  return true;
}

}  // namespace

void od_render_world_actor_context_begin(PsxCpuContext* ctx, const WorldActorServices* services) {
  // A begin inside an open context means the calls overlap. The outer context stays open but
  // poisoned, so its finish will not count as good either.
  if (g_context.active) {
    // Stops at the maximum, because wrapping to 0 would lose the count of finishes still to come.
    if (g_context.depth != UINT32_MAX) ++g_context.depth;
    g_context.poisoned = 1;
    if (services && services->set_fallback) services->set_fallback();
    drop_pending();
    return;
  }
  drop_pending();
  if (g_context.poisoned) clear_context();
  if (!ctx || !services_complete(services) || !services->ready()) return;
  const uint32_t sp = ctx->gpr[29];
  // Checks the 40 bytes below sp that the routine is about to take as its frame; sp <= 39 would
  // make the subtraction wrap.
  if (!od_render_runtime_stack_address_is_valid(sp) || sp <= 39 || !services->guest_range_is_valid(sp - 40, 40, 4, true))
    return;
  if (low29(ctx->gpr[31]) != low29(kActorCaller)) return;
  uint64_t token = 0;
  // Commit asks for the sequence again and requires the same value, which ties the batch to this
  // observation.
  if (!services->next_observation_sequence(&token)) return;
  // Set last: when a check above fails, no context is active and prepare refuses.
  g_context = Context{token, sp, ctx->gpr[31], ctx, 1, 0, 1};
}

void od_render_world_actor_context_finish(PsxCpuContext* ctx, const WorldActorServices* services) {
  if (!g_context.active) return;
  // The finish of a nested begin only lowers the depth. The poison remains, so the outermost
  // finish still sets the fallback.
  if (g_context.depth > 1) {
    --g_context.depth;
    if (ctx != g_context.ctx) g_context.poisoned = 1;
    return;
  }
  const Context& c = g_context;
  // A batch still pending here was prepared but not committed, which counts as a failure. The
  // stack must be one 40-byte frame below the entry value, with the saved return address at offset
  // 32.
  const bool clean = !c.poisoned && ctx == c.ctx && !state().pending.pending && ctx && ctx->load32 && c.sp > 39 &&
                     ctx->gpr[29] == c.sp - 40 && services && services->guest_range_is_valid &&
                     services->guest_range_is_valid(ctx->gpr[29], 40, 4, true) &&
                     low29(ctx->load32(ctx->gpr[29] + 32)) == low29(c.ra);
  if (!clean) {
    if (services && services->set_fallback) services->set_fallback();
    drop_pending();
  }
  // Cleared on success and failure alike, so the next begin starts at depth 1.
  clear_context();
}

// Predicts the sprite routine's result while guest memory still holds the state before it. On
// false nothing new is pending; the fallback is not set here.
bool od_render_world_actor_prepare(PsxCpuContext* ctx, const WorldActorServices* services) {
  if (!ctx || !services_complete(services) || !services->ready()) return false;
  const Context& c = g_context;
  State& st = state();
  // One batch at a time: the tables in State are overwritten below, so an earlier batch must be
  // committed or dropped first.
  if (!c.active || c.depth != 1 || c.poisoned || c.ctx != ctx || st.pending.pending) return false;
  if (!ctx->load8 || !ctx->load16 || !ctx->load32) return false;
  const uint32_t sp = ctx->gpr[29];
  // 72 is the actor routine's 40-byte frame plus 32 bytes below it. With an entry sp of
  // 0x801FFF00, sp must be 0x801FFEB8.
  if (c.sp <= 71 || sp != c.sp - 72 || !services->guest_range_is_valid(sp, 72, 4, true)) return false;
  // sp + 64 is offset 32 of the actor routine's frame, the same word that context finish checks. A
  // token of 0 is refused.
  if (low29(ctx->gpr[31]) != low29(OD_ACTOR_SPRITES_SITE) || low29(ctx->load32(sp + 64)) != low29(c.ra) || !c.token ||
      low29(ctx->load32(sp + 24)) != low29(OD_ACTOR_SPRITES_CALLER))
    return false;
  const uint32_t header = ctx->load32(OD_ACTOR_SPRITES_RENDER_HEADER);
  if (!services->guest_range_is_valid(header, 116, 4, false)) return false;
  // The ordering table's address is the last word of the 116 bytes just checked.
  const uint32_t base = ctx->load32(header + 112);

  const ActorSpriteSource source = source_of(*ctx, sp);
  ReadUser user{ctx, services};
  const WorldGuestReader reader{&user, read8, read16, read32, range, c.token, 1};
  // Marks of an earlier batch would make expect_packets take its old heads for this one's.
  std::memset(st.seen, 0, sizeof st.seen);
  st.touched_count = 0;
  if (od_world_actor_sprites_native_prepare(&source, &reader, st.records, kRecords, &st.batch, c.token)) return false;
  const ActorSpriteBatch& b = st.batch;
  // The record count is checked before anything indexes the tables with it, and the batch must
  // name the actor held in s0.
  if (!b.complete[0] || !b.complete[1] || b.token != c.token || b.record_count > kRecords || b.actor != ctx->gpr[16] ||
      b.commit_site != OD_ACTOR_SPRITES_COMMIT_SITE)
    return false;
  // Checked now so that commit can add to the counters without overflow.
  if (g_snapshot.commits == UINT64_MAX || g_snapshot.primitives_staged > UINT64_MAX - b.record_count) return false;
  // guest_matches loads these buffers unchecked, so their ranges must be proved here.
  if (b.standing_set && !services->guest_range_is_valid(b.standing_address, 32, 2, false)) return false;
  if (b.ground_set && !services->guest_range_is_valid(b.ground_address, 32, 2, false)) return false;
  if (b.record_count && !services->guest_range_is_valid(OD_ACTOR_SPRITES_PACKET_CURSOR, 4, 4, false)) return false;
  if (!expect_packets(*ctx, *services, base)) return false;
  // Set last, once every check has passed; from here the tables count as a prediction.
  st.pending = Pending{c.token, sp, base, ctx, 1};
  return true;
}

namespace {

// The commit of a pending batch; every false answer has dropped it.
bool commit_pending(PsxCpuContext* ctx, const WorldActorServices* services) {
  State& st = state();
  // A copy, so its fields do not change when drop_pending clears the original.
  const Pending p = st.pending;
  const Context& c = g_context;
  if (ctx != p.ctx || !c.active || c.depth != 1 || c.poisoned || c.ctx != p.ctx || !ctx || !ctx->load16 ||
      !ctx->load32 || !services_complete(services)) {
    drop_pending();
    return false;
  }
  uint64_t token = 0;
  // The && order matters: the token is compared only after the service has filled it, and the
  // word-by-word comparison runs last, once the cheaper tests have passed.
  const bool same = services->ready() && services->next_observation_sequence(&token) && token == p.token &&
                    ctx->gpr[29] == p.sp && low29(ctx->load32(p.sp + 64)) == low29(c.ra) &&
                    ctx->load32(OD_ACTOR_SPRITES_PACKET_CURSOR) == st.batch.cursor_after && guest_matches(*ctx, p.base);
  if (!same) {
    drop_pending();
    return false;
  }
  const ActorSpriteBatch& b = st.batch;
  if (b.record_count) {
    // The scene opens with the words the first record's staging would open
    // it with: the temporal scene, the owner and the record's index.
    // Every part index is checked before the scene opens, so that a bad
    // record never leaves a half-staged scene behind.
    for (uint32_t i = 0; i < b.record_count; ++i)
      if (int32_t(st.records[i].identity >> 32) < 0) {
        drop_pending();
        return false;
      }
    const ActorSpriteRecord& first = st.records[0];
    // Interleaves kind and part in one index: kind 1 of part 3 gives 7. It must stay the same
    // formula as in the staging call below.
    const uint32_t first_index = first.kind + 2 * uint32_t(first.identity >> 32);
    // Nothing has been staged when the scene fails to open, so this path needs no abort.
    if (!services->standalone_begin(od_render_submission_temporal_scene(), low29(b.actor), first_index)) {
      drop_pending();
      return false;
    }
    for (uint32_t i = 0; i < b.record_count; ++i) {
      const ActorSpriteRecord& r = st.records[i];
      const int32_t part = int32_t(r.identity >> 32);
      // The primitive is copied whole, everything after it cleared.
      SubmissionPrimitive item;
      // The memset below starts right after the primitive's size, so a primitive placed elsewhere
      // would be partly wiped.
      static_assert(offsetof(SubmissionPrimitive, primitive) == 0, "the primitive leads the item");
      item.primitive = r.built.primitive;
      std::memset(reinterpret_cast<uint8_t*>(&item) + sizeof item.primitive, 0, sizeof item - sizeof item.primitive);
      // Set after the copy, which would otherwise overwrite it.
      item.primitive.reserved = r.kind == OD_ACTOR_SPRITE_STANDING ? kStandingKind : kGroundKind;
      item.packet_address = r.packet;
      // The identity holds the packet's word index within 2 MB under the tag: packet 0x80100028
      // gives 0x6704000A.
      if (!services->stage_standalone_primitive_identified(&item, r.packet, kIdentityTag | ((r.packet >> 2) & 0x7FFFFu),
                                                           low29(b.actor), r.kind + 2 * uint32_t(part))) {
        // The guest's own packets are drawn: the records already staged
        // must not reach the GPU.
        if (services->standalone_abort) services->standalone_abort();
        drop_pending();
        return false;
      }
    }
  }
  // Reached only when every record was staged; a matching batch without records also counts as a
  // commit.
  ++g_snapshot.commits;
  g_snapshot.primitives_staged += b.record_count;
  drop_pending();
  return true;
}

}  // namespace

bool od_render_world_actor_commit(PsxCpuContext* ctx, const WorldActorServices* services) {
  // Having nothing pending is not a refusal, so the fallback is left alone.
  if (!state().pending.pending) return false;
  if (commit_pending(ctx, services)) return true;
  // A refused batch latches the world frame's fallback, as a refused
  // prediction does: the coordinator's commit route only answers it.
  if (services && services->set_fallback) services->set_fallback();
  return false;
}

bool od_render_world_actor_context_active(void) { return g_context.active != 0; }
bool od_render_world_actor_pending_valid(void) { return state().pending.pending != 0; }
void od_render_world_actor_clear_pending(void) { drop_pending(); }
void od_render_world_actor_clear_context(void) {
  if (g_context.active || g_context.poisoned) clear_context();
}

void od_render_world_actor_snapshot(WorldActorSnapshot* out) {
  if (out) *out = g_snapshot;
}

// Copies are given only while a batch is pending; otherwise the outputs stay untouched.
bool od_render_world_actor_pending_metadata_copy(PsxCpuContext** ctx, ActorSpriteBatch* batch) {
  const State& st = state();
  if (!st.pending.pending || !ctx || !batch) return false;
  *ctx = st.pending.ctx;
  *batch = st.batch;
  return true;
}

bool od_render_world_actor_pending_packet_copy(uint32_t index, uint32_t* packet, uint32_t* tag, uint32_t* words,
                                               uint32_t capacity) {
  const State& st = state();
  // The tag has its own output, so words needs room for the nine words after it.
  if (!st.pending.pending || !packet || !tag || !words || capacity < 9 || index >= st.batch.record_count) return false;
  *packet = st.records[index].packet;
  *tag = st.tags[index];
  std::memcpy(words, st.expected[index], sizeof st.expected[index]);
  return true;
}

// position is an entry index, not a byte offset: 5 stands for base + 20. Entries the batch did not
// touch are refused, because their stored value is not a prediction.
bool od_render_world_actor_pending_ot_copy(uint32_t position, uint32_t* address, uint32_t* value) {
  const State& st = state();
  if (!st.pending.pending || !address || !value || position >= kOrderingEntries || !st.seen[position]) return false;
  *address = st.pending.base + 4 * position;
  *value = st.ordering[position];
  return true;
}

// Unlike drop_pending, this also zeroes the tables and the snapshot's counters.
void od_render_world_actor_reset(void) {
  std::memset(&state(), 0, sizeof(State));
  g_snapshot = WorldActorSnapshot{};
  clear_context();
}

void od_render_world_actor_handle_invalidation(const od_render_invalidation_event* event,
                                               const od_render_invalidation_fanout*) {
  if (!event) return;
  // Consulted for guest writes only; the other kinds act whatever the flags say.
  const bool relevant = event->flags[7] || (event->classification & (0x10u | 0x20u | 0x40u | 0x400u));
  switch (event->kind) {
    case OD_INVALIDATION_RESET: od_render_world_actor_reset(); return;
    case OD_INVALIDATION_GUEST_WRITE:
      // Other guest writes leave the pending batch and the context in place.
      if (!relevant) return;
      [[fallthrough]];
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_DISARM:
      // The fallback is not set here. A later commit finds nothing pending and a later finish no
      // active context, so both return without effect.
      drop_pending();
      od_render_world_actor_clear_context();
      return;
    default: return;
  }
}
