// The field projected family's object cache, initializer observation, code
// watches, invalidation and lifecycle counters (see field_projected.h).
#include <cstring>
#include <initializer_list>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_effects/field_projected_internal.h"

namespace field_projected {

// Keeps a small table of backdrop objects, one pending initializer call and a set of counters, all
// in a single static state. The begin observer copies the call's stack arguments into the pending
// slot, and the commit observer checks that it sees the same call before turning them into a table
// entry keyed by the returned object address. Begin must therefore come before commit, and
// whatever clears the pending slot in between cancels the registration. Invalidation events empty
// the table, the pending slot or the counters, according to their kind.
State& state() {
  static State s;
  return s;
}

namespace {

constexpr uint32_t kFrame = 160;  // the initializer's stack frame
constexpr uint32_t kSavedRa = 156;
constexpr uint32_t kSp = 29, kRa = 31, kV0 = 2;

void clear_pending() { std::memset(&state().pending, 0, sizeof state().pending); }

// Every entry invalid, the generation back to 1; only when anything is held.
void clear_cache() {
  State& s = state();
  if (s.valid_count == 0 && !s.pending.valid) return;
  std::memset(s.entries, 0, sizeof s.entries);
  s.generation = 1;
  s.valid_count = 0;
  clear_pending();
}

void record_code_write(uint32_t address, uint32_t length, uint32_t mask) {
  ProjectedLifecycleCounters& c = state().counters;
  const uint64_t packed = uint64_t(address) | uint64_t(length) << 32;
  // The total is raised at the end of this function, so 0 here still marks the first write.
  if (c.code_writes == 0) {
    c.first_code_write = packed;
    c.first_code_write_mask = mask;
  }
  c.last_code_write = packed;
  c.last_code_write_mask = mask;
  // A write may carry several bits: mask 0x0A updates the counters of bits 1 and 3. Bits from 12
  // up appear in the stored masks but have no counter of their own.
  for (uint32_t bit = 0; bit < OD_FIELD_PROJECTED_MASK_BITS; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (c.code_writes_by_bit[bit] == 0) c.first_address_by_bit[bit] = address;
    c.last_address_by_bit[bit] = address;
    ++c.code_writes_by_bit[bit];
  }
  ++c.code_writes;
}

// The slot a registration takes: the object's own, else the first free,
// else the oldest stamp.
ProjectedObjectEntry& slot_for(uint32_t object, bool& was_free) {
  State& s = state();
  ProjectedObjectEntry* free_slot = nullptr;
  ProjectedObjectEntry* oldest = nullptr;
  // The scan doesn't stop at the first free slot, because the object's own entry may lie behind it
  // and a second entry for one address would make lookups ambiguous.
  for (ProjectedObjectEntry& e : s.entries) {
    if (e.valid && e.object_address == object) {
      was_free = false;
      return e;
    }
    if (!e.valid && !free_slot) free_slot = &e;
    if (e.valid && (!oldest || e.stamp < oldest->stamp)) oldest = &e;
  }
  was_free = free_slot != nullptr;
  // With no free slot each entry is valid, so the oldest is set. Reuse and eviction both leave
  // was_free false, which keeps valid_count unchanged for them.
  return free_slot ? *free_slot : *oldest;
}

}  // namespace
}  // namespace field_projected

using namespace field_projected;

bool od_field_projected_code_write_overlaps(uint32_t address, uint32_t length) {
  return field_effects::code_watches_overlap(kCodeWatches, address, length);
}

void od_field_projected_register_code_watches(MutationWatchCallback callback) {
  field_effects::code_watches_register(kCodeWatches, callback);
}

bool od_field_projected_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  return field_effects::code_watches_classify(kCodeWatches, address, length, 0x08, out);
}

void od_field_projected_handle_invalidation(const od_render_invalidation_event* event,
                                            const od_render_invalidation_fanout*) {
  if (!event) return;
  ProjectedLifecycleCounters& c = state().counters;
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET:
      ++c.disable_resets;
      clear_cache();
      break;
    // A scene boundary drops a half-observed initializer but keeps the registered objects.
    case OD_INVALIDATION_SCENE_BOUNDARY:
      ++c.pending_resets;
      clear_pending();
      break;
    case OD_INVALIDATION_GUEST_WRITE: {
      // Without flag 0 or flag 3 the write is neither counted nor able to clear the table.
      if (!event->flags[0] && !event->flags[3]) break;
      const uint32_t address = event->address ? od_render_runtime_guest_address(event->address) : 0;
      record_code_write(address, event->length, event->classification);
      if (event->flags[7] || (event->classification & 0x08)) clear_cache();
      break;
    }
    case OD_INVALIDATION_LOADER_MISMATCH:
      ++c.loader_resets;
      clear_cache();
      break;
    case OD_INVALIDATION_RESET:
      clear_cache();
      // Zeroed after the clear, so this kind of reset leaves no count of itself.
      std::memset(&c, 0, sizeof c);
      break;
    default: break;
  }
}

void od_field_projected_reset(void) { clear_cache(); }
void od_field_projected_reset_pending(void) { clear_pending(); }

bool od_field_projected_lookup(uint32_t address, ProjectedObjectEntry* out) {
  // A null out makes this a plain test of presence, as the initializer result note uses it.
  for (const ProjectedObjectEntry& e : state().entries) {
    if (!e.valid || e.object_address != address) continue;
    if (out) *out = e;
    return true;
  }
  return false;
}

void od_field_projected_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode) {
  State& s = state();
  ++s.counters.initializer_begins;
  // Cleared before the checks, so a refused begin can't leave an earlier call's arguments for the
  // next commit.
  clear_pending();
  if (mode == 0 || !ctx || !ctx->load32 || !ctx->load8) return;
  const uint32_t sp = ctx->gpr[kSp];
  if (!od_render_runtime_stack_address_is_valid(sp)) return;
  // Under the MIPS calling convention the first four arguments travel in registers, with 16 bytes
  // reserved for them, so these are the fifth, sixth and tenth.
  const uint32_t clut_x = ctx->load32(sp + 16), clut_y = ctx->load32(sp + 20), colours = ctx->load32(sp + 36);
  // The limits match video memory of 1024 by 512. The highest colour address plus 10 is
  // 0xFFFFFFFF, so the reads below can't wrap.
  if (clut_x > 1023 || clut_y > 511 || colours > 0xFFFFFFF5u) return;
  if (!od_render_runtime_vector_address_is_valid(colours) || !od_render_runtime_vector_address_is_valid(colours + 10))
    return;
  ProjectedPendingInitializer& p = s.pending;
  p.sp = sp;
  p.ra = ctx->gpr[kRa];
  // CLUT x moves in steps of 16: x 325 and y 480 give 0x01E00140, that is x 320.
  p.clut = (clut_x & 0x3F0u) | clut_y << 16;
  // Three colours of four bytes each, whose fourth byte is skipped. The ninth component, at offset
  // 10, has its own field.
  static constexpr uint8_t kColourBytes[8] = {0, 1, 2, 4, 5, 6, 8, 9};
  for (uint32_t i = 0; i < 8; ++i) p.colours[i] = uint8_t(ctx->load8(colours + kColourBytes[i]));
  p.colour_c_blue = uint8_t(ctx->load8(colours + 10));
  p.valid = 1;
}

void od_field_projected_observe_initializer_commit(PsxCpuContext* ctx) {
  State& s = state();
  // Copied and cleared at once, so one begin serves at most one commit, even a failed one.
  const ProjectedPendingInitializer p = s.pending;
  clear_pending();
  if (!ctx || !ctx->load32 || !p.valid || s.generation == 0) return;
  const uint32_t sp = ctx->gpr[kSp], v0 = ctx->gpr[kV0];
  // The commit point runs inside the routine's 160-byte frame: a begin at 0x801FFF00 needs a stack
  // pointer of 0x801FFE60 here.
  if (p.sp < kFrame || p.sp != sp + kFrame || !od_render_runtime_stack_address_is_valid(sp)) return;
  if (ctx->load32(sp + kSavedRa) != p.ra) return;
  if (v0 < 1 || v0 > 0xFFFFFCB3u || !od_render_runtime_word_address_is_valid(v0) ||
      !od_render_runtime_word_address_is_valid(v0 + 840))
    return;
  bool was_free = false;
  ProjectedObjectEntry& e = slot_for(v0, was_free);
  // Stamps grow with each registration, which is what lets the slot search find the oldest.
  e.stamp = s.generation++;
  e.object_address = v0;
  e.clut = p.clut;
  std::memcpy(e.colour_a, p.colours, 3);
  std::memcpy(e.colour_b, p.colours + 3, 3);
  e.colour_c[0] = p.colours[6];
  e.colour_c[1] = p.colours[7];
  e.colour_c[2] = p.colour_c_blue;
  e.valid = 1;
  if (was_free) ++s.valid_count;
}

void od_field_projected_note_initializer_result(PsxCpuContext* ctx) {
  if (!ctx || !od_field_projected_lookup(ctx->gpr[kV0], nullptr)) return;
  ++state().counters.initializer_results_matched;
  state().counters.last_initializer_result = ctx->gpr[kV0];
}

void od_field_projected_lifecycle_reset(void) { std::memset(&state().counters, 0, sizeof state().counters); }

void od_field_projected_lifecycle_snapshot(ProjectedLifecycleCounters* out) {
  if (out) *out = state().counters;
}

void od_field_projected_note_pending_reset(void) { ++state().counters.pending_resets; }
void od_field_projected_note_cutover_attempt(void) { ++state().counters.cutover_attempts; }
void od_field_projected_note_disable_reset(void) { ++state().counters.disable_resets; }
void od_field_projected_note_loader_reset(void) { ++state().counters.loader_resets; }

uint64_t od_field_projected_note_code_write(uint32_t address, uint32_t length, uint32_t mask) {
  record_code_write(address, length, mask);
  return state().counters.code_writes;
}

bool od_field_projected_reject(uint32_t reason, const FieldProjectedServices* services) {
  ProjectedLifecycleCounters& c = state().counters;
  ++c.rejects;
  c.last_reject_reason = reason;
  clear_pending();
  // Services may be null; the count and the reason are recorded all the same.
  if (services && services->reject) services->reject(reason);
  return false;
}
