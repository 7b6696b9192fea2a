// The field zoom family's source, its initializer, colour and entry
// observations, the local producer entries, code watches and invalidation
// (see field_zoom.h).
#include <cstring>
#include <initializer_list>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_effects/field_zoom_internal.h"

namespace field_zoom {

// A function-local static, built on the first call, holds the source, the pending observations,
// the counters and the next generation number. The functions here all share this one object, so a
// clear made by one observation is seen by the next.
State& state() {
  static State s;
  return s;
}

namespace {

// Indices into gpr in MIPS numbering; register 18 is s2.
constexpr uint32_t kSp = 29, kRa = 31, kA0 = 4, kA1 = 5, kA2 = 6, kR18 = 18;
// The initializer's stack frame size and the offset of the saved return address inside it, which
// the commit uses to match its frame to the begin's.
constexpr uint32_t kInitializerFrame = 104, kSavedRa = 100;

constexpr uint32_t kInitializerCallers[] = {0x800A5898u, 0x800A5B2Cu, 0x800A5E1Cu,
                                            0x800A5F28u, 0x800A61DCu, 0x800A62B0u};

bool listed(const uint32_t* begin, const uint32_t* end, uint32_t ra) {
  for (const uint32_t* p = begin; p != end; ++p)
    if (od_render_runtime_same_address(*p, ra)) return true;
  return false;
}

// Rebuilds the source from the accepted initializer arguments alone, reading no guest memory. The
// caller has already checked the arguments and the proof.
void build_source(const ZoomPending& p, uint64_t proof) {
  State& s = state();
  FieldZoomSource& src = s.source;
  std::memset(&src, 0, sizeof src);
  for (uint32_t set = 0; set < 2; ++set)
    for (int32_t k = 0; k < OD_FIELD_ZOOM_QUADS; ++k) {
      ZoomTemplate& t = src.templates[set * OD_FIELD_ZOOM_QUADS + k];
      for (int j = 0; j < 4; ++j) {
        // Bit 0 of j picks the right edge and j < 2 the top. Quad 0 spans x -80..-48 and quad 4
        // spans 48..80, so the five adjoin into a strip 160 wide and 112 high, centred on the
        // origin.
        t.x[j] = int16_t(32 * k - ((j & 1) ? 48 : 80));
        t.y[j] = int16_t(j < 2 ? -56 : 56);
        t.z[j] = 0;
        // The starting screen corners tile the same way: quad 0 covers 0..64 and quad 4 covers
        // 256..320.
        t.sx[j] = int16_t(64 * k + ((j & 1) ? 64 : 0));
        t.sy[j] = int16_t(j < 2 ? 0 : 223);
      }
      t.red = t.green = t.blue = 0x80;
      // Consecutive quads take consecutive pages. With a1 = 0 they are 0x11B..0x11F; a1 = 1 adds
      // 0x20 and gives 0x13B..0x13F.
      t.texture_page = uint16_t(0x11B + k + (p.initializer.a1 << 5));
    }
  // Each build takes a new number, so a colour observation armed against an earlier source fails
  // its generation comparison.
  src.generation = s.generation++;
  src.proof = proof;
  src.template_pc = OD_FIELD_ZOOM_TEMPLATE_PC;
  src.command = p.initializer.a0 == 1 ? 0x2E : 0x2C;
  src.semi_transparent = p.initializer.a0;
  src.templates_ready = 1;
  src.valid = 1;
}

// The colour begin's and the entry's proof check: a pending rebind adopts
// the proof, otherwise it must be the source's.
bool proof_matches(uint64_t proof) {
  State& s = state();
  // The rebind is used up by the first caller that gets here, and later proofs must equal the one
  // it adopted. Because of this side effect, callers test proof_matches last, after their other
  // conditions have passed.
  if (s.pending.proof_rebind) {
    s.source.proof = proof;
    s.pending.proof_rebind = 0;
    return true;
  }
  return proof == s.source.proof;
}

// Fails for an index other than 0 or 1. b is written even then, so use it only after a true
// result.
bool read_buffer(const PsxCpuContext* ctx, uint32_t& b) {
  b = ctx->load32(kBufferIndex);
  return b <= 1;
}

bool overlaps_packets(uint32_t address, uint32_t length) {
  if (length == 0) return false;
  // The sum is 64-bit, so a range near the top of the address space does not wrap. Both ranges are
  // half-open: a write ending exactly at the first packet does not overlap.
  const uint64_t begin = od_render_runtime_physical(address), end = begin + length;
  const uint64_t first = od_render_runtime_physical(kQuadPackets);
  return begin < first + kQuadPacketSpan && first < end;
}

}  // namespace

bool source_usable() { return state().source.valid && state().source.templates_ready; }

void zero_source() { std::memset(&state().source, 0, sizeof state().source); }

// Covers the source and the three observations but not the write_back and proof_rebind flags, so
// clear_everything returns early when only those are set.
bool held() {
  const State& s = state();
  return s.source.valid || s.pending.initializer.valid || s.pending.colour.armed || s.pending.entry.valid;
}

// Drops the source and all of pending, flags included, but keeps the counters and the generation
// number, so numbers are not reused after a clear.
void clear_everything() {
  State& s = state();
  if (!held()) return;
  zero_source();
  std::memset(&s.pending, 0, sizeof s.pending);
}

}  // namespace field_zoom

using namespace field_zoom;

bool od_field_zoom_code_write_overlaps(uint32_t address, uint32_t length) {
  return field_effects::code_watches_overlap(kCodeWatches, address, length);
}

void od_field_zoom_register_code_watches(MutationWatchCallback callback) {
  field_effects::code_watches_register(kCodeWatches, callback);
}

bool od_field_zoom_classify_code_write(uint32_t address, uint32_t length, MutationClassification* out) {
  return field_effects::code_watches_classify(kCodeWatches, address, length, 0x04, out);
}

void od_field_zoom_invalidate_overlapping(uint32_t address, uint32_t length) {
  if (!state().pending.write_back && overlaps_packets(address, length)) clear_everything();
}

void od_field_zoom_handle_invalidation(const od_render_invalidation_event* event,
                                       const od_render_invalidation_fanout*) {
  if (!event) return;
  State& s = state();
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_RESET: clear_everything(); break;
    case OD_INVALIDATION_SCENE_BOUNDARY:
      // The source outlives a scene boundary, but its proof may be replaced once by the next
      // colour begin or entry. od_field_zoom_reset_pending leaves this flag alone, so it survives
      // the call below.
      s.pending.proof_rebind = s.source.valid;
      od_field_zoom_reset_pending();
      break;
    case OD_INVALIDATION_GUEST_WRITE:
      if (event->flags[5] && !s.pending.write_back && overlaps_packets(event->address, event->length))
        clear_everything();
      // 0x04 is the class od_field_zoom_classify_code_write passes on. This test ignores
      // write_back, so such a write clears even during one.
      if (event->flags[7] || (event->classification & 0x04)) clear_everything();
      break;
    case OD_INVALIDATION_CANDIDATE_CHANGE: od_field_zoom_invalidate_overlapping(event->address, event->length); break;
    default: break;
  }
}

void od_field_zoom_reset(void) { clear_everything(); }

void od_field_zoom_reset_pending(void) {
  ZoomPending& p = state().pending;
  std::memset(&p.initializer, 0, sizeof p.initializer);
  std::memset(&p.colour, 0, sizeof p.colour);
  std::memset(&p.entry, 0, sizeof p.entry);
}

// Leaves the initializer and colour observations and both flags as they are.
void od_field_zoom_reset_source_and_invocation(void) {
  zero_source();
  std::memset(&state().pending.entry, 0, sizeof state().pending.entry);
}

bool od_field_zoom_source_valid(void) { return state().source.valid != 0; }

void od_field_zoom_template_contract_snapshot(FieldZoomTemplateContractSnapshot* out) {
  if (!out) return;
  const State& s = state();
  std::memset(out, 0, sizeof *out);
  out->source_generation = s.source.generation;
  out->template_pc = s.source.template_pc;
  out->quads_per_set = OD_FIELD_ZOOM_QUADS;
  out->sets = 2;
  out->command = s.source.command;
  // An opaque source, command 0x2C, never counts as complete here, even when it is valid and
  // ready.
  out->contract_complete = s.source.command == 0x2E && source_usable() &&
                           s.source.template_pc == OD_FIELD_ZOOM_TEMPLATE_PC;
  out->counters = s.counters;
}

void od_field_zoom_register_resource_watches(OdRenderWatchAdd callback) {
  if (!callback || !state().source.valid) return;
  for (uint32_t j = 0; j < OD_FIELD_ZOOM_QUADS; ++j) {
    // Each quad owns 80 bytes holding two 40-byte packets. Quad 1, for example, registers offsets
    // 80 and 120, and the ten ranges together cover 400 bytes without a gap.
    callback(kQuadPackets + 80 * j, 40);
    callback(kQuadPackets + 80 * j + 40, 40);
  }
}

void od_field_zoom_counters_reset(void) { std::memset(&state().counters, 0, sizeof state().counters); }
void od_field_zoom_note_cutover_attempt(void) { ++state().counters.cutover_attempts; }

void od_field_zoom_note_native_invocation(uint32_t count) {
  ++state().counters.native_invocations;
  state().counters.native_primitives += count;
}

void od_field_zoom_note_replay_invocation(uint32_t count) {
  ++state().counters.replay_invocations;
  state().counters.replay_primitives += count;
}

void od_field_zoom_note_rejection(uint32_t reason) {
  ++state().counters.rejections;
  state().counters.last_rejection = reason;
}

bool od_field_zoom_caller_is_authorized(uint32_t return_address) {
  return listed(std::begin(kDrawingCallers), std::end(kDrawingCallers), return_address);
}

// ---- The initializer -----------------------------------------------------------

void od_field_zoom_observe_initializer_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof) {
  State& s = state();
  ++s.counters.initializer_begins;
  // The old source goes before any check, so even a refused begin leaves no source until a later
  // commit succeeds.
  zero_source();
  std::memset(&s.pending.initializer, 0, sizeof s.pending.initializer);
  std::memset(&s.pending.colour, 0, sizeof s.pending.colour);
  if (mode == 0 || !ctx || !od_render_runtime_stack_address_is_valid(ctx->gpr[kSp])) return;
  const uint32_t a0 = ctx->gpr[kA0], a1 = ctx->gpr[kA1];
  // Both arguments must be the same value, 0 or 1. build_source relies on this when it takes the
  // command from a0 and the page offset from a1.
  if (a0 != a1 || a0 > 1 || proof == 0) return;
  if (!listed(std::begin(kInitializerCallers), std::end(kInitializerCallers), ctx->gpr[kRa])) return;
  auto& p = s.pending.initializer;
  p.proof = proof;
  p.sp = ctx->gpr[kSp];
  p.ra = ctx->gpr[kRa];
  p.a0 = uint8_t(a0);
  p.a1 = uint8_t(a1);
  p.valid = 1;
}

void od_field_zoom_observe_initializer_commit(PsxCpuContext* ctx, uint64_t proof) {
  State& s = state();
  // Works from a copy because the pending record is cleared before the checks, which lets one
  // begin serve at most one commit.
  const ZoomPending pending = s.pending;
  const auto& p = pending.initializer;
  std::memset(&s.pending.initializer, 0, sizeof s.pending.initializer);
  // The commit runs with the frame still open, so the begin's sp must be 104 above the current
  // one: 0x801FFF00 at the begin means 0x801FFE98 here. The return address saved in that frame
  // must also be the begin's. The load comes last, after the stack address has been checked.
  const bool ok = ctx && ctx->load32 && p.valid && s.generation != 0 && p.sp > kInitializerFrame - 1 &&
                  p.sp == ctx->gpr[kSp] + kInitializerFrame && proof != 0 && proof == p.proof &&
                  od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]) &&
                  ctx->load32(ctx->gpr[kSp] + kSavedRa) == p.ra;
  if (!ok) {
    zero_source();
    return;
  }
  build_source(pending, proof);
  // The new source already carries its own proof, so a rebind left from a scene boundary must not
  // replace it.
  s.pending.proof_rebind = 0;
  ++s.counters.initializer_commits;
  if (s.source.command == 0x2E) ++s.counters.semi_transparent_commits;
}

// Runs the ordinary initializer begin with the generation standing in as the proof. A call refused
// by these first checks leaves an existing source untouched.
bool od_field_zoom_local_producer_begin(PsxCpuContext* ctx, uint32_t caller_state, uint64_t generation) {
  if (!ctx || caller_state != 2 || !od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]) || generation == 0)
    return false;
  od_field_zoom_observe_initializer_begin(ctx, 2, generation);
  return state().pending.initializer.valid != 0;
}

bool od_field_zoom_local_producer_writer(PsxCpuContext* ctx, uint32_t index) {
  const auto& p = state().pending.initializer;
  if (!ctx || index > 9 || !p.valid || p.sp <= kInitializerFrame - 1 || p.sp != ctx->gpr[kSp] + kInitializerFrame)
    return false;
  // Each pair of indices advances 80 bytes, and the odd one lies 16 further on. Index 0 gives
  // offset 0, 1 gives 16, 2 gives 80 and 9 gives 336.
  const uint32_t expected = kFirstWrite + 16 * ((index & 1) + 5 * (index >> 1));
  return od_render_runtime_same_address(ctx->gpr[kR18], expected);
}

bool od_field_zoom_local_producer_commit(PsxCpuContext* ctx, uint64_t generation,
                                         const FieldZoomWatchRegistration* registration) {
  od_field_zoom_observe_initializer_commit(ctx, generation);
  if (state().source.valid && registration && registration->watch_add)
    od_field_zoom_register_resource_watches(registration->watch_add);
  return state().source.valid != 0;
}

// ---- The colour routine and the drawing routine's entry -----------------------

void od_field_zoom_observe_rgb_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t proof) {
  State& s = state();
  std::memset(&s.pending.colour, 0, sizeof s.pending.colour);
  if (mode == 0 || !ctx || !ctx->load32 || proof == 0 || !source_usable() || !proof_matches(proof)) return;
  uint32_t b = 0;
  if (!read_buffer(ctx, b)) return;
  // Keeps the low byte of a0 as the grey level and the other buffer's index as the selector: b = 0
  // stores 1, b = 1 stores 0.
  s.pending.colour = {s.source.generation, uint8_t(ctx->gpr[kA0]), uint8_t((b + 1) & 1), 1};
}

void od_field_zoom_observe_rgb_commit(PsxCpuContext* ctx, uint64_t proof) {
  // Values up to 4 return without touching anything, so the armed colour waits for the call where
  // a2 is 5. A null ctx does not return here; it fails the checks below and drops the source.
  if (ctx && ctx->gpr[kA2] <= 4) return;
  State& s = state();
  const auto c = s.pending.colour;
  uint32_t b = 0;
  // The selector comparison holds only if the buffer index is the same as at the begin. An unarmed
  // colour fails too, so a refused begin followed by a commit with a2 at 5 costs the source.
  const bool ok = ctx && ctx->load32 && c.armed && proof == s.source.proof && source_usable() &&
                  c.generation == s.source.generation && ctx->gpr[kA2] == 5 && read_buffer(ctx, b) &&
                  uint8_t(b == 0) == c.buffer_selector;
  std::memset(&s.pending.colour, 0, sizeof s.pending.colour);
  if (!ok) {
    zero_source();
    return;
  }
  ++s.counters.colour_commits;
  // The grey goes to the set opposite the current buffer index: b = 0 updates templates 5..9, b =
  // 1 templates 0..4.
  const uint32_t set = b == 0 ? 1 : 0;
  for (uint32_t k = 0; k < OD_FIELD_ZOOM_QUADS; ++k) {
    ZoomTemplate& t = s.source.templates[set * OD_FIELD_ZOOM_QUADS + k];
    t.red = t.green = t.blue = c.grey;
  }
}

// Records the source's generation, sp and ra for one drawing call. A refusal only leaves the entry
// empty; unlike a failed commit, it does not drop the source.
void od_field_zoom_observe_entry(PsxCpuContext* ctx, uint32_t mode, uint64_t proof) {
  State& s = state();
  std::memset(&s.pending.entry, 0, sizeof s.pending.entry);
  if (mode == 0 || !ctx || proof == 0 || !source_usable() || !od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]) ||
      !od_field_zoom_caller_is_authorized(ctx->gpr[kRa]) || !proof_matches(proof))
    return;
  s.pending.entry = {s.source.generation, ctx->gpr[kSp], ctx->gpr[kRa], 1};
  ++s.counters.entries;
}
