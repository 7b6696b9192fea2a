// The field character producer (see producer.h). One module record holds
// the source state (log, pending source, shadow session, shadow sequence),
// the geometry ring with the pending capture, and the family counters.
#include "game/producers/field_character/producer.h"

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_character/shadow_compare.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Follows the guest's field character drawing through paired pre and post hooks and turns its
// quads into records, which are compared with the guest's output or staged as native draws. A call
// site's pre phase arms the pending capture, the resident store observer or the native bypass
// moves it into the ring, and a shift site's post phase commits the oldest record. The actor
// cutover does this in one call. All state sits in one module record, where a source failure
// blocks observation, a capture failure refuses the ring and a reject stops commits until cleared.
constexpr uint32_t kRegV0 = 2, kRegA0 = 4, kRegA1 = 5, kRegA2 = 6, kRegA3 = 7, kRegT0 = 8, kRegT1 = 9,
                   kRegT2 = 10, kRegS2 = 18, kRegS5 = 21, kRegSp = 29, kRegRa = 31;
constexpr uint32_t kGteSxy0 = 12, kGteFlag = 31;
constexpr uint32_t kHookCall = 1;
constexpr uint32_t kModeShadow = 1, kModeNative = 2;
constexpr uint32_t kResidentStoreFirstPc = OD_FIELD_CHARACTER_RESIDENT_FIRST_PC;
constexpr uint32_t kResidentStoreFirstWord = OD_FIELD_CHARACTER_RESIDENT_FIRST_WORD;
constexpr uint32_t kResidentStoreLastPc = OD_FIELD_CHARACTER_RESIDENT_LAST_PC;
constexpr uint32_t kResidentStoreLastWord = OD_FIELD_CHARACTER_RESIDENT_LAST_WORD;
// The actor cutover's stack words: the ordering table and the buffer index.
constexpr uint32_t kStackOrderingTable = 0xD0, kStackBufferIndex = 0xD8;
// Packets lie 40 bytes apart, one per buffer, starting 32 bytes past the quad base: buffer 1 gives
// base + 40 + 32 = base + 72.
constexpr uint32_t kPacketStride = 40, kPacketOffset = 32;
constexpr uint32_t kInterpolationTag = 0x53000000u;
constexpr uint64_t kCountMax = ~uint64_t{0};


struct SourceState {
  FieldCharacterSourceLog log;
  FieldCharacterPendingSource pending;
  FieldCharacterShadowSession session;
  // Number of the next session scope. It starts at 1; 0, reached by wrapping, refuses further
  // sessions.
  uint64_t shadow_sequence;
};

// Cleared as one block.
struct GeometryRing {
  // Circular: the oldest record is at head, the next free slot at (head + count) modulo the size.
  FieldCharacterGeometryRecord records[OD_FIELD_CHARACTER_RING_RECORDS];
  FieldCharacterPendingCapture pending;
  uint64_t next_sequence;  // 0 refuses pushes
  uint64_t pushes;
  // Counts projections obtained, whereas pushes counts records that reached the ring, so the two
  // may differ.
  uint64_t captures;
  uint64_t resident_matches;
  uint64_t resident_mismatches;
  uint32_t head;
  uint32_t count;
  uint8_t capture_enabled;
  uint8_t failed;
  // Set beside failed when the cause was a full ring or a spent counter.
  uint8_t overflow;
};

struct Module {
  SourceState source;
  GeometryRing ring;
  FieldCharacterFamilyCounters counters;
};

Module g;

FieldCharacterPendingCapture& capture() { return g.ring.pending; }

// Unblocks the source as well, since blocked and first_failure are part of the wiped log. The
// sequences are set after the memset because a shadow sequence of 0 would refuse every session.
void clear_source_state() {
  std::memset(&g.source.log, 0, sizeof g.source.log);
  g.source.pending = FieldCharacterPendingSource{};
  field_character_shadow_init(&g.source.session);
  g.source.log.next_sequence = 1;
  g.source.shadow_sequence = 1;
}

// The flag comes in by value, so a caller can pass the ring's own flag and keep it across the
// memset. This is also the one place that drops failed, and so lets a failed ring accept captures
// again.
void clear_ring(bool capture_enabled) {
  std::memset(&g.ring, 0, sizeof g.ring);
  g.ring.capture_enabled = capture_enabled ? 1 : 0;
  g.ring.next_sequence = 1;
}

// Clears a reject too, which lets commits run again. The mismatch fields use -1 for "none".
void clear_counters(bool family_enabled) {
  std::memset(&g.counters, 0, sizeof g.counters);
  g.counters.last_mismatch_word = -1;
  g.counters.last_mismatch_code = -1;
  g.counters.family_enabled = family_enabled ? 1 : 0;
}

void full_reset(bool family_enabled, bool capture_enabled) {
  clear_source_state();
  clear_ring(capture_enabled);
  clear_counters(family_enabled);
}

// The capture fails: the ring is emptied and stays refused until cleared.
void capture_failure() {
  // Unread records are dropped along with the pending one. The enable flag, the sequence and the
  // totals stay, so later records do not reuse a number.
  std::memset(&g.ring.pending, 0, sizeof g.ring.pending);
  g.ring.head = 0;
  g.ring.count = 0;
  g.ring.failed = 1;
}

// Drops the armed pair and blocks the source until its state is cleared. Only the first reason is
// kept, as later failures tend to follow from it; the constant false lets callers return this call
// directly.
bool source_failure(uint32_t reason) {
  g.source.pending = FieldCharacterPendingSource{};
  if (g.source.log.first_failure == 0) g.source.log.first_failure = reason;
  g.source.log.blocked = 1;
  return false;
}

// The bridge's effective render mode; false when the snapshot fails.
bool render_mode(uint32_t* mode) {
  GuestRenderBridgeSnapshot snapshot{};
  if (guest_render_bridge_snapshot(&snapshot) != 0) return false;
  *mode = snapshot.effective_render_mode;
  return true;
}

// A true result also proves that services is not null, which callers rely on before they use other
// slots. The flags are logged even on refusal, as 0 when there is no service to ask.
bool authorize(const FieldCharacterFamilyServices* services, uint32_t hook_source) {
  uint32_t flags = 0;
  const bool ok = services && services->authorize && services->authorize(hook_source, &flags);
  g.source.log.last_authorization_flags = flags;
  return ok;
}

bool has_memory(const PsxCpuContext* ctx) { return ctx && ctx->load32 && ctx->store32; }

// xy0 word aligned and at least 8; the others 8 bytes apart.
bool chain_rule(const uint32_t xy[4]) {
  // The lower bound keeps xy[0] - 8, the packet's address, from wrapping below zero. With xy[0] =
  // 0x108 the others must be 0x110, 0x118 and 0x120.
  return (xy[0] & 3u) == 0 && xy[0] >= 8 && xy[1] == xy[0] + 8 && xy[2] == xy[0] + 16 && xy[3] == xy[0] + 24;
}

// Packs x into the low half and y into the high half, as the GTE's screen registers do. Going
// through uint16_t stops a negative x from spilling into y: x = -1, y = 2 gives 0x0002FFFF.
uint32_t screen_word(const ProjectedPosition& p) {
  return uint32_t(uint16_t(p.screen_x)) | uint32_t(uint16_t(p.screen_y)) << 16;
}

// Builds the capture request for the pending capture and runs the capture;
// false when the request is refused (nothing captured).
bool request_capture(PsxCpuContext* ctx, const FieldCharacterFamilyServices* services, uint32_t quad_base,
                     uint32_t buffer_index) {
  if (!services || !ctx || !ctx->load16 || !ctx->load32 || gpu_render_vram_mutation_overflowed()) return false;
  FieldCharacterCaptureRequest request{};
  std::memcpy(request.game_identity, od_render_game_identity, sizeof request.game_identity);
  std::memcpy(request.manifest_identity, od_render_manifest_identity, sizeof request.manifest_identity);
  // The same number push_capture will give the record, because the sequence advances only there.
  request.capture_sequence = g.ring.next_sequence;
  request.vram_mutation_serial = gpu_render_vram_mutation_serial();
  request.actor_index = ctx->gpr[kRegS5];
  request.actor_entry = ctx->gpr[kRegS2];
  request.quad_base = quad_base;
  request.stack_pointer = ctx->gpr[kRegSp];
  request.buffer_index = buffer_index;
  GpuDrawState state{};
  gpu_get_draw_state(&state);
  request.area_x0 = state.draw_left;
  request.area_y0 = state.draw_top;
  request.area_x1 = state.draw_right;
  request.area_y1 = state.draw_bottom;
  request.offset_x = state.offset_x;
  request.offset_y = state.offset_y;
  request.window_mask_x = state.window_mask_x;
  request.window_mask_y = state.window_mask_y;
  request.window_offset_x = state.window_offset_x;
  request.window_offset_y = state.window_offset_y;
  request.dither = state.dither;
  request.mask_set = state.set_mask;
  request.mask_check = state.check_mask;
  // The binding may fill in or change the request, so it has to run before the capture reads it.
  if (!services->bind_capture || !services->bind_capture(&request)) return false;
  const FieldCharacterGuestReader reader = {ctx, od_field_character_guest_read16, od_field_character_guest_read32,
                                            request.capture_sequence, 1};
  FieldCharacterPendingCapture& c = capture();
  // A capture that ran and failed still returns true from here; callers must test capture_ok to
  // know whether the source record is usable.
  c.capture_status = od_field_character_source_capture(&request, &reader, &c.source);
  c.capture_ok = c.capture_status == 0 ? 1 : 0;
  return true;
}

// Builds the pending capture's candidate; true on result 0.
bool build_candidate() {
  FieldCharacterPendingCapture& c = capture();
  if (od_field_character_runtime_build_candidate(&c.source, &c.candidate) != 0) return false;
  c.candidate_ready = 1;
  // Copied out so that the store checks and the guest writes use one projection field, whether it
  // came from a candidate or from the shadow vertices.
  c.projection = c.candidate.block.projection;
  ++g.ring.captures;
  return true;
}

bool read_stack_outputs(const PsxCpuContext* ctx, uint32_t xy[4]) {
  const uint32_t sp = ctx->gpr[kRegSp];
  // The four output pointers are stack arguments five to eight, at sp + 16, 20, 24 and 28. The
  // caller must have checked sp and load32 first.
  for (uint32_t i = 0; i < 4; ++i) xy[i] = ctx->load32(sp + 16 + 4 * i);
  return chain_rule(xy);
}

// The shadow half of capture arming: the guest's four vertices and the
// GTE's projection state, projected at host precision.
bool capture_shadow_vertices(const PsxCpuContext* ctx) {
  FieldCharacterPendingCapture& c = capture();
  c.shadow_vertices = 1;
  if (!ctx->load32 || !od_render_runtime_stack_address_is_valid(ctx->gpr[kRegSp])) return false;
  const uint32_t a0 = ctx->gpr[kRegA0];
  uint32_t last = ctx->gpr[kRegA3];
  // The fourth vertex must lie 24 bytes after the first. A register still equal to a0 is taken as
  // that address; any other value is refused. The middle two pointers need only be valid.
  if (last == a0) last = a0 + 24;
  if (last != a0 + 24) return false;
  const uint32_t pointers[4] = {a0, ctx->gpr[kRegA1], ctx->gpr[kRegA2], last};
  for (uint32_t i = 0; i < 4; ++i) {
    if (!od_render_runtime_vector_address_is_valid(pointers[i])) return false;
    const uint32_t xy = ctx->load32(pointers[i]);
    const uint32_t zp = ctx->load32(pointers[i] + 4);
    // Each vertex is two words: x and y in the low and high halves of the first, z and padding in
    // the second.
    c.input.vertices[i] = Host3dVertex{od_render_runtime_low_s16(xy), int16_t(xy >> 16), od_render_runtime_low_s16(zp),
                                       int16_t(zp >> 16)};
  }
  if (!read_stack_outputs(ctx, c.xy)) return false;
  od_render_runtime_capture_host_3d_state(ctx, &c.input.state);
  if (!od_host_3d_rot_average4(&c.input, &c.projection)) return false;
  ++g.ring.captures;
  return true;
}

// Capture arming at the pre phase of a call site.
void arm_capture(PsxCpuContext* ctx, uint32_t site_pc, uint32_t hook_source,
                 const FieldCharacterFamilyServices* services) {
  if (!g.ring.capture_enabled || g.ring.failed) return;
  FieldCharacterPendingCapture& c = capture();
  // A capture still armed here means the previous call never reached its push, so the pairing is
  // lost and the whole ring fails rather than risk matching records to the wrong quads.
  if (c.armed || !services || !services->packet_owner) return capture_failure();
  const uint64_t owner = services->packet_owner();
  std::memset(&c, 0, sizeof c);
  c.packet_owner = owner;
  // The return address of a MIPS call skips the call and its delay slot, hence 8 bytes: a call at
  // 0x80010000 returns to 0x80010008.
  c.expected_return = od_render_runtime_guest_address(site_pc) + 8;
  c.hook_source = hook_source;
  c.armed = 1;
  uint32_t mode = 0;
  if (!render_mode(&mode) || !ctx || !ctx->load32 || !od_render_runtime_stack_address_is_valid(ctx->gpr[kRegSp]) ||
      !read_stack_outputs(ctx, c.xy))
    return capture_failure();
  // The result is not tested here. In native mode a missing capture leaves no candidate and the
  // bypass rejects; in shadow mode the record carries capture_ok = 0 and is rejected at its
  // commit.
  request_capture(ctx, services, ctx->gpr[kRegA0], ctx->gpr[kRegT0]);
  if (mode == kModeNative) {
    if (c.capture_ok) build_candidate();
  } else if (mode == kModeShadow) {
    if (!capture_shadow_vertices(ctx)) capture_failure();
  } else {
    // In other modes nothing is to be followed, so the capture is disarmed again without failing
    // the ring.
    std::memset(&c, 0, sizeof c);
  }
}

// Moves the pending capture into the ring; false when the ring refuses it
// (the capture then fails and overflows).
bool push_capture() {
  GeometryRing& r = g.ring;
  // A full ring is never overwritten: the capture fails and all waiting records go with it. A
  // sequence of 0 means the numbering has wrapped.
  if (r.count == OD_FIELD_CHARACTER_RING_RECORDS || r.next_sequence == 0 || r.pushes == kCountMax) {
    capture_failure();
    r.overflow = 1;
    return false;
  }
  const FieldCharacterPendingCapture& c = r.pending;
  FieldCharacterGeometryRecord& rec = r.records[(r.head + r.count) % OD_FIELD_CHARACTER_RING_RECORDS];
  std::memset(&rec, 0, sizeof rec);
  rec.sequence = r.next_sequence++;
  // The first screen word follows the tag and the colour word, so the packet starts 8 bytes before
  // it.
  rec.packet_address = od_render_runtime_guest_address(c.xy[0] - 8);
  rec.valid = 1;
  rec.hook_source = c.hook_source;
  rec.source = c.source;
  rec.capture_status = c.capture_status;
  rec.capture_ok = c.capture_ok;
  // Only shadow arming fills these inputs; a native record keeps them zero and relies on its
  // source record alone.
  if (c.shadow_vertices) {
    rec.shadow_vertices = 1;
    rec.input = c.input;
    rec.ordering_depth = c.projection.order_z;
    rec.p = int16_t(c.projection.depth_cue);
    rec.flag = c.projection.flags;
    for (int i = 0; i < 4; ++i) {
      rec.screen_x[i] = c.projection.positions[i].screen_x;
      rec.screen_y[i] = c.projection.positions[i].screen_y;
    }
  }
  ++r.count;
  ++r.pushes;
  // Also disarms the capture, without which the next call site would fail as already armed.
  std::memset(&r.pending, 0, sizeof r.pending);
  return true;
}

// Takes the oldest record, so commits follow the order of the guest's calls. The slot is wiped
// after the copy, and a failed ring yields nothing.
bool pop_record(FieldCharacterGeometryRecord* out) {
  GeometryRing& r = g.ring;
  if (r.failed || r.count == 0) return false;
  FieldCharacterGeometryRecord& slot = r.records[r.head];
  *out = slot;
  std::memset(&slot, 0, sizeof slot);
  r.head = (r.head + 1) % OD_FIELD_CHARACTER_RING_RECORDS;
  --r.count;
  return true;
}

// Lets the void helpers write "return reject(...)"; the public function returns a bool and is
// defined further down.
void reject(uint32_t reason, const FieldCharacterFamilyServices* services) {
  od_render_field_character_reject(reason, services);
}

// The candidate of a popped record, built again from its source record;
// false after the reject (a missing capture, or a failed build).
bool record_candidate(const FieldCharacterGeometryRecord& rec, bool native, FieldCharacterCandidate* candidate,
                      const FieldCharacterFamilyServices* services) {
  FieldCharacterFamilyCounters& k = g.counters;
  if (!rec.capture_ok) {
    ++k.captures_missing;
    // 7 is set here by hand, as no build ran that could supply a result.
    k.last_result = 7;
    reject(native ? FIELD_CHARACTER_REJECT_NATIVE_NO_CAPTURE : FIELD_CHARACTER_REJECT_SHADOW_CANDIDATE, services);
    return false;
  }
  ++k.candidates_built;
  const uint32_t built = od_field_character_runtime_build_candidate(&rec.source, candidate);
  k.last_result = int32_t(built);
  if (built == 0) return true;
  // A failed native build counts as a missing capture too; a failed shadow build shows only in
  // last_result and the reject reason.
  if (native) ++k.captures_missing;
  reject(native ? FIELD_CHARACTER_REJECT_NATIVE_CANDIDATE : FIELD_CHARACTER_REJECT_SHADOW_CANDIDATE, services);
  return false;
}

void commit_shadow(PsxCpuContext* ctx, const FieldCharacterGeometryRecord& rec, uint32_t expected,
                   const FieldCharacterFamilyServices* services) {
  FieldCharacterFamilyCounters& k = g.counters;
  FieldCharacterCandidate candidate{};
  if (!record_candidate(rec, false, &candidate, services)) return;
  candidate.packet_address = rec.packet_address;
  ++k.compares;
  k.last_ordering_index = int32_t(candidate.block.ordering_index);
  RenderPrimitive primitive{};
  int32_t detailed = 0, word = -1, code = -1;
  // Both indexes go in: the one observed in the guest and the one the candidate computed. The
  // results are stored before the test below, so a mismatch leaves its details in the counters.
  const uint32_t result = od_field_character_runtime_compare_original(
      ctx, &candidate, expected, candidate.block.ordering_index, &primitive, &detailed, &word, &code);
  k.last_result = int32_t(result);
  k.last_detailed_result = detailed;
  k.last_mismatch_word = word;
  k.last_mismatch_code = code;
  if (result != 0) {
    ++k.compare_mismatches;
    return reject(FIELD_CHARACTER_REJECT_SHADOW_MISMATCH, services);
  }
  ++k.compare_matches;
}

void commit_native(const FieldCharacterGeometryRecord& rec, uint32_t expected,
                   const FieldCharacterFamilyServices* services) {
  FieldCharacterFamilyCounters& k = g.counters;
  FieldCharacterCandidate candidate{};
  if (!record_candidate(rec, true, &candidate, services)) return;
  const uint32_t actor = rec.source.actor_index;
  // Two slots per actor, one per buffer: actor 3 with buffer 1 gets slot 7. The sum is 64 bits
  // wide so that actor 0x80000000 gives 0x100000000 and is refused below instead of wrapping to
  // slot 0.
  const uint64_t slot = 2 * uint64_t(actor) + rec.source.buffer_index;
  const uint32_t index = candidate.block.ordering_index;
  k.last_ordering_index = int32_t(index);
  RenderPrimitive primitive{};
  // The rebuilt candidate must land on the ordering index the guest used, or the draw would be
  // staged at another depth.
  if (slot > 0xFFFFFFFFu || index != expected || od_field_character_adapter_build_primitive(&candidate.quad, &primitive) != 0)
    return reject(FIELD_CHARACTER_REJECT_NATIVE_PRIMITIVE, services);
  // Replaces the adapter's positions with the projected ones and must come before the translation,
  // which reads the finished primitive.
  od_render_primitive_apply_projected_quad_positions(&primitive, candidate.block.projection.positions);
  od_render_primitive_apply_projective_payload(&primitive, candidate.block.projection.positions);
  primitive.reserved = OD_FIELD_CHARACTER_NATIVE_TAG;
  GpuSemanticDraw draw{};
  if (od_render_backend_translate_primitive(&primitive, &draw) != 0)
    return reject(FIELD_CHARACTER_REJECT_NATIVE_PRIMITIVE, services);
  if (!services || !services->temporal_owner || !services->stage)
    return reject(FIELD_CHARACTER_REJECT_STAGE_REFUSED, services);
  // The actor index is merged into the tag, so actor 3 is identified as 0x53000003 and keeps that
  // identity from frame to frame.
  od_render_semantic_set_interpolation_identity(&draw, services->temporal_owner(), kInterpolationTag | actor, actor);
  // The mask reduces the address to a word offset in the 2 MB of main RAM: 0x80123458 becomes
  // 0x123458.
  const uint32_t staged = services->stage(&primitive, &draw, rec.packet_address & 0x1FFFFCu, uint32_t(slot), index,
                                          rec.source.binding_generation_second, rec.source.binding_sequence);
  // 0 means staged and 1 refused; any other value is reported as an error.
  if (staged == 0) {
    ++k.compares;
  } else {
    reject(staged == 1 ? FIELD_CHARACTER_REJECT_STAGE_REFUSED : FIELD_CHARACTER_REJECT_STAGE_ERROR, services);
  }
}

// Commits the oldest record against the guest's observed ordering index.
void commit_oldest(PsxCpuContext* ctx, uint32_t expected, const FieldCharacterFamilyServices* services) {
  // Returns before the pop, so a disabled or rejected family leaves its records in the ring.
  if (!g.counters.family_enabled || g.counters.rejected) return;
  uint32_t mode = 0;
  if (!render_mode(&mode)) return reject(FIELD_CHARACTER_REJECT_BRIDGE, services);
  if (mode == 0) return;
  FieldCharacterGeometryRecord rec;
  // An index observed without a waiting record means captures and commits are out of step, which
  // rejects the family.
  if (!ctx || !pop_record(&rec)) return reject(FIELD_CHARACTER_REJECT_COMMIT_EMPTY, services);
  ++g.counters.records_consumed;
  if (mode == kModeShadow) commit_shadow(ctx, rec, expected, services);
  if (mode == kModeNative) commit_native(rec, expected, services);
}

// The shadow session's scope around one committed pair.
bool observe_session(uint32_t pc) {
  const uint64_t sequence = g.source.shadow_sequence;
  if (sequence == 0) return false;
  // Advanced before the session begins, so a session that fails does not have its number used
  // again.
  g.source.shadow_sequence = sequence + 1;
  FieldCharacterShadowSession* s = &g.source.session;
  const FieldCharacterPendingSource& p = g.source.pending;
  const FieldCharacterShadowScope scope = {od_render_runtime_guest_address(pc), sequence, 1};
  if (field_character_shadow_begin(s, 0, sequence + 1, &scope) != 0) return false;
  uint32_t status = 0;
  if (p.kind == OD_FIELD_CHARACTER_SITE_CALL) {
    status = field_character_shadow_observe_effect(s, 0);
  } else if (p.kind == OD_FIELD_CHARACTER_SITE_SHIFT) {
    status = field_character_shadow_observe_effect(s, 1);
  } else if (p.kind <= OD_FIELD_CHARACTER_SITE_GTE_STORE) {
    status = field_character_shadow_observe_dynamic_access(s, p.pc, p.value, p.width & 0xFFu, p.kind != 0);
  } else {
    // A kind outside the known ones has no effect to report, so the session is told its authority
    // is lost and the pair fails.
    field_character_shadow_auth_lost(s);
    return false;
  }
  return status == 0 && field_character_shadow_end(s, &scope) == 0;
}

// Effect 0 is a memory access of 1, 2 or 4 bytes. Effects 1 and 2 carry no width; effect 1 must
// have value 0 in both phases, while effect 2 may bring a value in the post phase, when its result
// is known.
bool site_accepts(const RuntimeVariantSiteMatch& site, uint32_t phase, uint32_t value) {
  switch (site.effect) {
    case 0: return site.width == 1 || site.width == 2 || site.width == 4;
    case 1: return site.width == 0 && value == 0;
    case 2: return site.width == 0 && (value == 0 || phase == 1);
    default: return false;
  }
}

void log_pair(uint32_t pc, uint32_t value, const RuntimeVariantSiteMatch& site) {
  FieldCharacterSourceLog& log = g.source.log;
  // Both halves are logged or neither. A full log raises the overflow flag but does not fail the
  // source, so observation and commits go on.
  if (log.event_count + 2 > OD_FIELD_CHARACTER_SOURCE_EVENTS) {
    log.event_overflow = 1;
    return;
  }
  const FieldCharacterPendingSource& p = g.source.pending;
  log.events[log.event_count++] = FieldCharacterSourceEvent{log.next_sequence++, p.pc, p.value, p.kind, 0,
                                                            uint8_t(p.width)};
  log.events[log.event_count++] = FieldCharacterSourceEvent{log.next_sequence++, od_render_runtime_guest_address(pc),
                                                            value, site.kind, 1, site.width};
}

// Runs at static initialization, after g in this same file, so that the sequences start at 1 and
// the mismatch fields at -1 before a first explicit reset.
struct Reset {
  Reset() { full_reset(false, false); }
} g_initial_state;

}  // namespace

// Phase 0 arms a site and phase 1 must complete the same site before another is armed. Any break
// in that pairing blocks the source until a reset, and later calls return false at once.
bool od_render_field_character_observe_source(PsxCpuContext* ctx, uint32_t hook_source, uint32_t phase, uint32_t pc,
                                              uint32_t word, uint32_t value,
                                              const FieldCharacterFamilyServices* services) {
  if (g.source.log.blocked) return false;
  if (phase > 1) return source_failure(FIELD_CHARACTER_SOURCE_BAD_PHASE);
  if (!authorize(services, hook_source)) return source_failure(FIELD_CHARACTER_SOURCE_UNAUTHORIZED);
  RuntimeVariantSiteMatch site{};
  if (!services->source_site_lookup || !services->source_site_lookup(pc, word, &site))
    return source_failure(FIELD_CHARACTER_SOURCE_UNKNOWN_SITE);
  if (!site_accepts(site, phase, value)) return source_failure(FIELD_CHARACTER_SOURCE_BAD_EFFECT);
  FieldCharacterPendingSource& p = g.source.pending;
  if (phase == 0) {
    if (p.armed) return source_failure(FIELD_CHARACTER_SOURCE_ALREADY_ARMED);
    p = FieldCharacterPendingSource{site.kind, site.effect, site.width, od_render_runtime_guest_address(pc), word,
                                    value, hook_source, 1};
    // A capture that fails to arm marks the ring, not the source, so the hook pair itself carries
    // on.
    if (site.kind == OD_FIELD_CHARACTER_SITE_CALL) arm_capture(ctx, pc, hook_source, services);
    return true;
  }
  // Addresses are compared as physical ones, so mirrors of one location match. The value has to
  // agree only for effect 0; an effect 2 site may show its result now.
  if (!p.armed || od_render_runtime_physical(p.pc) != od_render_runtime_physical(pc) || p.word != word || p.kind != site.kind ||
      p.width != site.width || p.effect != site.effect || (p.effect == 0 && p.value != value))
    return source_failure(FIELD_CHARACTER_SOURCE_COMMIT_MISMATCH);
  if (!observe_session(p.pc)) return source_failure(FIELD_CHARACTER_SOURCE_SESSION_FAILED);
  log_pair(pc, value, site);
  // The shift's result is the ordering index the guest computed, against which the oldest record
  // is committed. A reject there does not change this function's result.
  if (p.kind == OD_FIELD_CHARACTER_SITE_SHIFT) commit_oldest(ctx, value, services);
  // Cleared last, since the session, the log and the commit test all read the pending pair.
  g.source.pending = FieldCharacterPendingSource{};
  return true;
}

// Confirms that a nested call hook belongs to the call already armed. The pair stays armed, and
// the authorization runs only once everything else matches.
bool od_render_field_character_inner_call_matches(uint32_t hook_source, uint32_t hook_kind, uint32_t pc,
                                                  uint32_t word, const FieldCharacterFamilyServices* services) {
  const FieldCharacterPendingSource& p = g.source.pending;
  if (hook_kind != kHookCall || !p.armed || p.kind != OD_FIELD_CHARACTER_SITE_CALL || p.source != hook_source ||
      od_render_runtime_physical(p.pc) != od_render_runtime_physical(pc) || p.word != word)
    return false;
  return authorize(services, hook_source);
}

// Walks four steps in strict order: before and after the first store, then before and after the
// last. Each returns true when it fits; a step out of order or a differing value fails the ring,
// and only the fourth pushes the record.
bool od_render_field_character_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc, uint32_t word,
                                                    const FieldCharacterFamilyServices* services) {
  FieldCharacterPendingCapture& c = capture();
  if (!g.ring.capture_enabled || !c.armed) return false;
  const auto fail = [] {
    capture_failure();
    return false;
  };
  const auto mismatch = [&] {
    ++g.ring.resident_mismatches;
    return fail();
  };
  if (!ctx || g.ring.failed || !services || !services->packet_owner || services->packet_owner() != c.packet_owner)
    return fail();
  // The return address ties the routine to the call that armed the capture; another caller's run
  // of the same code fails here.
  if (!authorize(services, c.hook_source) || od_render_runtime_physical(ctx->gpr[kRegRa]) != od_render_runtime_physical(c.expected_return) || phase > 1)
    return fail();
  const bool first = od_render_runtime_physical(pc) == od_render_runtime_physical(kResidentStoreFirstPc) && word == kResidentStoreFirstWord;
  const bool last = od_render_runtime_physical(pc) == od_render_runtime_physical(kResidentStoreLastPc) && word == kResidentStoreLastWord;
  switch (c.resident_step) {
    case 0:
      if (!first || phase != 0) return fail();
      // Before the first store, T0 to T2 hold the first three output pointers and the GTE's screen
      // registers the first three projected points. All must equal the host's projection.
      for (uint32_t i = 0; i < 3; ++i)
        if (od_render_runtime_physical(ctx->gpr[kRegT0 + i]) != od_render_runtime_physical(c.xy[i]) ||
            ctx->gte_data[kGteSxy0 + i] != screen_word(c.projection.positions[i]))
          return mismatch();
      if (ctx->gte_ctrl[kGteFlag] != c.projection.flags_first_three) return mismatch();
      c.resident_step = 1;
      return true;
    case 1:
      if (!first || phase != 1) return fail();
      c.resident_step = 2;
      return true;
    case 2:
      if (!last || phase != 0) return fail();
      // The fourth point is projected on its own and sits in the last screen register, with T0 now
      // pointing at its output. The flags are compared with those of that single projection.
      if (od_render_runtime_physical(ctx->gpr[kRegT0]) != od_render_runtime_physical(c.xy[3]) ||
          ctx->gte_data[kGteSxy0 + 2] != screen_word(c.projection.positions[3]) ||
          ctx->gte_ctrl[kGteFlag] != c.projection.flags_fourth)
        return mismatch();
      c.resident_step = 3;
      return true;
    default:
      if (!last || phase != 1) return fail();
      ++g.ring.resident_matches;
      return push_capture();
  }
}

// Does the guest's projection and packet linking itself, then resumes at resume_pc. The refusals
// all come before the first guest write, so a false return leaves guest memory and registers as
// they were.
bool od_render_field_character_native_actor_cutover(PsxCpuContext* ctx, uint32_t resume_pc, uint32_t hook_source,
                                                    const FieldCharacterFamilyServices* services) {
  uint32_t mode = 0;
  if (!has_memory(ctx) || !render_mode(&mode) || mode != kModeNative || !g.counters.family_enabled ||
      g.counters.rejected)
    return false;
  const auto refuse = [&](uint32_t reason) {
    reject(reason, services);
    return false;
  };
  FieldCharacterPendingCapture& c = capture();
  const uint32_t sp = ctx->gpr[kRegSp];
  if (!g.ring.capture_enabled || g.ring.failed || c.armed || !authorize(services, hook_source) ||
      !od_render_runtime_stack_address_is_valid(sp))
    return refuse(FIELD_CHARACTER_REJECT_CUTOVER);
  const uint32_t s2 = ctx->gpr[kRegS2];
  // Keeps s2 + 8 from wrapping past the top of the address space.
  if (s2 > 0xFFFFFFF7u || !od_render_runtime_word_address_is_valid(s2 + 8))
    return refuse(FIELD_CHARACTER_REJECT_CUTOVER_RECORD);
  const uint32_t base = ctx->load32(s2 + 8);
  const uint32_t buffer = ctx->load32(sp + kStackBufferIndex);
  // Leaves room for the last screen word's address, packet + 32. With buffer 1 the highest base is
  // 0xFFFFFF97, which puts the packet at 0xFFFFFFDF and that address at 0xFFFFFFFF.
  if (buffer > 1 || base > 0xFFFFFFDFu - (kPacketStride * buffer + kPacketOffset))
    return refuse(FIELD_CHARACTER_REJECT_CUTOVER_RECORD);
  if (!services->packet_owner) return refuse(FIELD_CHARACTER_REJECT_CUTOVER_CAPTURE);
  const uint32_t packet = base + kPacketStride * buffer + kPacketOffset;
  const uint64_t owner = services->packet_owner();
  std::memset(&c, 0, sizeof c);
  c.packet_owner = owner;
  c.hook_source = hook_source;
  c.armed = 1;
  for (uint32_t i = 0; i < 4; ++i) c.xy[i] = packet + 8 * (i + 1);
  if (!chain_rule(c.xy) || !request_capture(ctx, services, base, buffer) || !c.capture_ok || !build_candidate()) {
    capture_failure();
    return refuse(FIELD_CHARACTER_REJECT_CUTOVER_CAPTURE);
  }
  const uint32_t ot = ctx->load32(sp + kStackOrderingTable);
  const uint32_t index = c.candidate.block.ordering_index;
  const uint32_t entry_address = ot + 4 * index;
  GeometryRing& r = g.ring;
  // The division tests that ot + 4 * index does not wrap. The ring's own limits are tested here as
  // well, because a push that failed after the guest writes could no longer be refused.
  if (index > ~ot / 4 || !od_render_runtime_word_address_is_valid(packet) ||
      !od_render_runtime_word_address_is_valid(entry_address) || r.count == OD_FIELD_CHARACTER_RING_RECORDS ||
      r.next_sequence == 0 || r.pushes == kCountMax) {
    // Must come before capture_failure, which sets count to 0.
    if (r.count == OD_FIELD_CHARACTER_RING_RECORDS) r.overflow = 1;
    capture_failure();
    return refuse(FIELD_CHARACTER_REJECT_CUTOVER_ORDERING);
  }
  const uint32_t tag = ctx->load32(packet);
  const uint32_t entry = ctx->load32(entry_address);
  for (uint32_t i = 0; i < 4; ++i) ctx->store32(c.xy[i], screen_word(c.projection.positions[i]));
  // Links the packet at the head of its ordering-table entry, keeping the top byte of both words.
  // With tag 0x09000000, entry 0x00123450 and packet 0x80100020, the packet gets 0x09123450 and
  // the entry 0x00100020. Both old words are read before the first write.
  ctx->store32(packet, (tag & 0xFF000000u) | (entry & 0x00FFFFFFu));
  ctx->store32(entry_address, (entry & 0xFF000000u) | (packet & 0x00FFFFFFu));
  ctx->gpr[kRegV0] = c.projection.order_z;
  // A reject during this commit does not change the result: the guest's packet is already linked,
  // so its own code must not run again.
  if (push_capture() && !g.ring.failed) commit_oldest(ctx, index, services);
  ctx->pending_pc = resume_pc;
  return true;
}

// Stands in for the projection call by writing its outputs from the armed candidate. It does not
// link or commit; the record waits in the ring for the shift site's post phase.
bool od_render_field_character_native_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                             const FieldCharacterFamilyServices* services) {
  FieldCharacterPendingCapture& c = capture();
  RuntimeVariantSiteMatch site{};
  uint32_t mode = 0;
  // These cases do not concern the bypass and return false without a reject; once past them, a
  // missing candidate is an error that rejects the family.
  if (!ctx || !c.armed || !services || !services->source_site_lookup || !services->source_site_lookup(pc, word, &site) ||
      site.kind != OD_FIELD_CHARACTER_SITE_CALL || !render_mode(&mode) || mode != kModeNative)
    return false;
  if (!c.candidate_ready || !c.capture_ok || !authorize(services, c.hook_source) || !has_memory(ctx) ||
      !chain_rule(c.xy)) {
    reject(FIELD_CHARACTER_REJECT_BYPASS, services);
    return false;
  }
  const uint32_t sp = ctx->gpr[kRegSp];
  // Arguments nine and ten, the pointers for the depth cue and the flags, follow the four screen
  // pointers on the stack.
  const uint32_t p_out = ctx->load32(sp + 32), flag_out = ctx->load32(sp + 36);
  if (!od_render_runtime_word_address_is_valid(p_out) || !od_render_runtime_word_address_is_valid(flag_out)) {
    reject(FIELD_CHARACTER_REJECT_BYPASS_OUTPUTS, services);
    return false;
  }
  for (uint32_t i = 0; i < 4; ++i) ctx->store32(c.xy[i], screen_word(c.projection.positions[i]));
  // The low 16 bits are sign extended to a full word, so 0xFFFF is stored as 0xFFFFFFFF.
  ctx->store32(p_out, uint32_t(int32_t(int16_t(c.projection.depth_cue))));
  ctx->store32(flag_out, c.projection.flags);
  ctx->gpr[kRegV0] = c.projection.order_z;
  return push_capture() && !g.ring.failed;
}

// Stops commits until the counters are cleared; the ring and the source are left alone. The first
// reason stays, while the submission layer and the notify service are told on every call.
bool od_render_field_character_reject(uint32_t reason, const FieldCharacterFamilyServices* services) {
  g.counters.rejected = 1;
  if (g.counters.reject_reason == 0) g.counters.reject_reason = reason;
  od_render_submission_reject_producer();
  if (services && services->notify_reject) services->notify_reject();
  return true;
}

// Blocks the source, fails an enabled ring and marks an enabled family rejected. Unlike a reject,
// it tells neither the submission layer nor the notify service.
void od_render_field_character_disarm() {
  source_failure(FIELD_CHARACTER_SOURCE_DISARMED);
  if (g.ring.capture_enabled) capture_failure();
  if (g.counters.family_enabled) {
    g.counters.rejected = 1;
    if (g.counters.reject_reason == 0) g.counters.reject_reason = FIELD_CHARACTER_REJECT_DISARMED;
  }
}

// A pair split by the boundary counts as a failure and blocks the source. The ring is emptied and
// usable again with its enable flag kept; the family counters, a reject included, carry over.
void od_render_field_character_scene_boundary() {
  if (g.source.pending.armed) source_failure(FIELD_CHARACTER_SOURCE_DISARMED);
  clear_ring(g.ring.capture_enabled);
}

void od_render_field_character_reset() { full_reset(false, false); }

// Clears everything, the counters and a reject included, but keeps both enable flags, which are
// read before the wipe.
void od_render_field_character_source_reset() { full_reset(g.counters.family_enabled, g.ring.capture_enabled); }

// Switches family and capture together and starts from a clean state, so enabling twice drops what
// was collected in between.
void od_render_field_character_producer_family_enable(bool enabled) { full_reset(enabled, enabled); }

bool od_render_field_character_producer_family_enabled() { return g.counters.family_enabled != 0; }

// Touches the ring alone; records can then be collected and popped without the family committing
// them.
void od_render_field_character_ft4_geometry_enable(bool enabled) { clear_ring(enabled); }

bool od_render_field_character_ft4_geometry_pop(FieldCharacterGeometryRecord* out) {
  return out && pop_record(out);
}

// Notes a reason without setting rejected, so commits go on; a later reject keeps this earlier
// reason.
void od_render_field_character_note_pre_scene_blocker(uint32_t blocker) {
  if (g.counters.reject_reason == 0) g.counters.reject_reason = FIELD_CHARACTER_REJECT_PRE_SCENE + blocker;
}

bool od_render_field_character_source_blocked() { return g.source.log.blocked != 0; }

void od_render_field_character_source_snapshot(FieldCharacterSourceLog* out) {
  if (out) *out = g.source.log;
}

void od_render_field_character_source_collector_snapshot(FieldCharacterShadowSnapshot* out) {
  if (out) field_character_shadow_snapshot(&g.source.session, out);
}

void od_render_field_character_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out) {
  if (!out) return;
  const GeometryRing& r = g.ring;
  *out = FieldCharacterGeometrySnapshot{r.pushes, r.captures, r.resident_matches, r.resident_mismatches,
                                        r.count, r.capture_enabled, r.pending.armed, r.failed, r.overflow};
}

void od_render_field_character_producer_family_snapshot(FieldCharacterFamilyCounters* out) {
  if (out) *out = g.counters;
}

// Kind 1 is handled as a scene boundary, 5 as a disarm and 6 as a full reset that also disables
// the family. Other kinds and a null event change nothing.
void od_render_field_character_handle_invalidation(const od_render_invalidation_event* event,
                                                   const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case 1: od_render_field_character_scene_boundary(); break;
    case 5: od_render_field_character_disarm(); break;
    case 6: od_render_field_character_reset(); break;
    default: break;
  }
}
