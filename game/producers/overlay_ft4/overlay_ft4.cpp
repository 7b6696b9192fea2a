// The overlay FT4 producer's sites (see overlay_ft4.h): the observe table,
// the add-primitive cutover, the field material stores, the field sprite
// publishes, the local producer session and the module's lifecycle.
#include "game/producers/overlay_ft4/overlay_ft4.h"

#include <cstring>

#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/overlay_ft4/overlay_ft4_internal.h"

namespace {

using namespace overlay_ft4;

// Indices into ctx->gpr under the MIPS convention: a0 and a1 carry the first two arguments, sp the
// stack pointer, ra the return address.
enum Gpr { kV0 = 2, kA0 = 4, kA1 = 5, kS2 = 18, kSp = 29, kRa = 31 };

// Shared with the rest of the module through diagnostics() and fail(). In this code latest_failure
// returns to 0 on a successful add-primitive staging or on reset.
OverlayFt4Diagnostics g_diag;
// True between the kScopeOn and kScopeOff sites. Scene boundaries clear it too, so a routine whose
// return was not seen cannot leave it set for the next scene.
bool g_scope = false;

// Register state taken at begin. The writer and commit steps compare the live registers with it to
// tell that they belong to the same call.
struct LocalSession {
  uint64_t producer;
  uint32_t sp, ra, packet;
  uint8_t command;
  uint8_t armed;
};
LocalSession g_local;

// What a site does.
enum class Act : uint8_t {
  kRipple, kProjectedMaterial, kRectangle, kProjectedGeometry, kGlyph, kScopeOn, kScopeOff, k2eMaterial,
  kAnswer,        // answers arg without work
  kRoutineEntry, kRoutineReturn, kCall, kHit, kDigits,
};

// A site matches on address and instruction word together, since overlays can place different code
// at the same address.
struct Site {
  uint32_t pc, word;
  Act act;
  // Read by act: k2eMaterial takes it as variant, kCall as a group counted from 1, kAnswer and
  // kHit return it.
  uint8_t arg;      // variant, group or fixed answer
  bool counted;     // records its PC; a wrong word counts a mismatch
};

constexpr Site kSites[] = {
    {0x801FC11Cu, 0x27BDFF78u, Act::kRipple, 0, false},
    {0x801FC3F8u, 0x03E00008u, Act::kRipple, 0, false},
    {0x801E7C50u, 0x27BDFFC0u, Act::kProjectedMaterial, 0, false},
    {0x801E920Cu, 0x00A01821u, Act::kRectangle, 0, false},
    {0x801CE23Cu, 0x0C0129CFu, Act::kProjectedGeometry, 0, false},
    {0x801CF85Cu, 0x0C073866u, Act::kGlyph, 0, false},
    {0x801D3DB0u, 0x27BDFFB8u, Act::kScopeOn, 0, false},
    {0x801D3FF0u, 0x03E00008u, Act::kScopeOff, 0, false},
    {0x801D3FF8u, 0x27BDFFC8u, Act::k2eMaterial, 3, false},
    {0x801D433Cu, 0x27BDFFC8u, Act::k2eMaterial, 2, false},
    {0x801D4688u, 0x27BDFFC8u, Act::k2eMaterial, 1, false},
    {0x801D49D0u, 0x27BDFFC8u, Act::k2eMaterial, 0, false},
    {0x801D09B0u, 0x0C0129CFu, Act::kAnswer, 4, false},
    {0x801D0BDCu, 0x0C0129CFu, Act::kAnswer, 3, false},
    {0x801E927Cu, 0x27BDFFE8u, Act::kRoutineEntry, 0, true},
    {0x801E92C4u, 0x03E00008u, Act::kRoutineReturn, 0, true},
    {0x801CD984u, 0x0C07A49Fu, Act::kCall, 1, true},
    {0x801D3724u, 0x0C07A49Fu, Act::kCall, 1, true},
    {0x801D4FB4u, 0x0C07A49Fu, Act::kCall, 1, true},
    {0x801D5FA8u, 0x0C07A49Fu, Act::kCall, 1, true},
    {0x801E6304u, 0x0C07A49Fu, Act::kCall, 1, true},
    {0x801E574Cu, 0x0C07A49Fu, Act::kCall, 2, true},
    {0x801E5BE4u, 0x0C07A49Fu, Act::kCall, 2, true},
    {0x801E5EB4u, 0x0C07A49Fu, Act::kCall, 2, true},
    {0x801E739Cu, 0x0C07A49Fu, Act::kCall, 2, true},
    {0x801E7CB0u, 0x0C07A49Fu, Act::kCall, 3, true},
    {0x801CDB10u, 0x27BD0058u, Act::kHit, 0, true},
    {0x801D3970u, 0x27BD0038u, Act::kHit, 0, true},
    {0x801D50E0u, 0x27BD0038u, Act::kHit, 0, true},
    {0x801D6188u, 0x27BD0038u, Act::kHit, 0, true},
    {0x801E6444u, 0x27BD0040u, Act::kHit, 0, true},
    {0x801E5918u, 0x27BD0048u, Act::kHit, 0, true},
    {0x801E5E40u, 0x27BD0030u, Act::kHit, 0, true},
    {0x801E7E5Cu, 0x27BD0040u, Act::kHit, 0, true},
    {0x801E61A4u, 0x27BD0038u, Act::kHit, 2, true},
    {0x801E76E0u, 0x27BD0030u, Act::kDigits, 0, true},
};

// Linear scan; null means that the address is no site. The word is left to the caller, which
// treats a wrong word differently for counted sites.
const Site* site_at(uint32_t pc) {
  for (const Site& s : kSites)
    if (od_render_runtime_same_address(s.pc, pc)) return &s;
  return nullptr;
}

// Runs a capture; a refusal records its failure code.
uint32_t capture(bool ok, uint32_t code) {
  // A success leaves an earlier failure code standing. The result is 1 either way, because the
  // site was recognised even if nothing was captured.
  if (!ok) fail(code);
  return 1;
}

// The add-primitive counters of an entry's group.
struct GroupCounters {
  // Pointers into g_diag, so an increment through them lands in the live diagnostics.
  uint64_t *hits, *staged, *failures;
};
GroupCounters group_of(uint8_t kind) {
  OverlayFt4Diagnostics& d = g_diag;
  switch (kind) {
    case OD_OVERLAY_FT4_KIND_DIGIT: return {&d.digits_add_prim_hits, &d.digits_staged, &d.digits_staging_failures};
    case OD_OVERLAY_FT4_KIND_RECTANGLE:
      return {&d.rectangles_add_prim_hits, &d.rectangles_staged, &d.rectangles_staging_failures};
    case OD_OVERLAY_FT4_KIND_MATERIAL:
      return {&d.materials_add_prim_hits, &d.materials_staged, &d.materials_staging_failures};
    default:
      // Kinds 6 to 10 share the projected counters. Kinds 4, 5, 11 and 12 fall through to the
      // other group.
      if (kind >= OD_OVERLAY_FT4_KIND_2E_FIRST && kind <= OD_OVERLAY_FT4_KIND_CLASS_10)
        return {&d.projected_add_prim_hits, &d.projected_staged, &d.projected_staging_failures};
      return {&d.other_add_prim_hits, &d.other_staged, &d.other_staging_failures};
  }
}

bool local_conditions(const PsxCpuContext* ctx, uint32_t mode, uint8_t command) {
  // Masking bit 1 lets exactly 0x2C and 0x2E through. The a0 limit keeps a0 + 72 from wrapping:
  // 0xFFFFFFB7 + 72 is 0xFFFFFFFF, the last address.
  return ctx && mode == 2 && od_render_runtime_stack_address_is_valid(ctx->gpr[kSp]) && (command & ~2u) == 0x2C &&
         ctx->gpr[kA0] <= 0xFFFFFFB7u;
}

}  // namespace

namespace overlay_ft4 {
OverlayFt4Diagnostics& diagnostics() { return g_diag; }
void fail(uint32_t code) { g_diag.latest_failure = code; }
}  // namespace overlay_ft4

// Returns 0 for an unknown site, a wrong word or a site that only counts. A result of 4 has to go
// on to od_render_overlay_ft4_finish_observation, which captures the geometry.
uint32_t od_render_overlay_ft4_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                       const OverlayFt4Services* s) {
  const Site* site = site_at(pc);
  if (!site) return 0;
  if (site->counted) {
    // Recorded before the word test, so the last PC also shows a site whose word did not match.
    g_diag.last_site_pc = pc;
    if (word != site->word) {
      g_diag.site_word_mismatches += 1;
      return 0;
    }
  } else if (word != site->word) {
    return 0;
  }
  switch (site->act) {
    case Act::kRipple: ripple_observe(ctx, pc, mode, s); return 1;
    case Act::kProjectedMaterial:
      // Outside mode 2 the site is still answered with 1, but nothing is captured and no failure
      // is recorded.
      if (mode != 2) return 1;
      return capture(od_render_overlay_ft4_capture_projected_material(ctx, pc, mode, s),
                     OD_OVERLAY_FT4_FAIL_PROJECTED_MATERIAL);
    case Act::kRectangle:
      // Wanted only if a0 already has an entry or the call returns to physical 0x1E63F4. This
      // comes before the mode test, so other callers get 0 in every mode.
      if (!ctx || (!find(ctx->gpr[kA0]) && od_render_runtime_physical(ctx->gpr[kRa]) != 0x1E63F4u)) return 0;
      if (mode != 2) return 1;
      return capture(od_render_overlay_ft4_capture_rectangle_template(ctx, pc, mode, s),
                     OD_OVERLAY_FT4_FAIL_RECTANGLE);
    case Act::kProjectedGeometry:
      if (mode != 2) return 1;
      return capture(od_render_overlay_ft4_capture_projected_geometry(ctx, pc, mode, s),
                     OD_OVERLAY_FT4_FAIL_PROJECTED_GEOMETRY);
    case Act::kGlyph:
      if (mode != 2) return 1;
      return capture(od_render_overlay_ft4_capture_glyph_material(ctx, pc, mode, s), OD_OVERLAY_FT4_FAIL_MATERIAL);
    case Act::kScopeOn: g_scope = true; return 1;
    case Act::kScopeOff: g_scope = false; return 1;
    case Act::k2eMaterial:
      // The mode is not filtered here but handed to the capture together with the variant.
      return capture(od_render_overlay_ft4_capture_projected_2e_material(ctx, pc, mode, site->arg, s),
                     OD_OVERLAY_FT4_FAIL_MATERIAL);
    case Act::kAnswer: return site->arg;
    case Act::kRoutineEntry: g_diag.routine_entries += 1; return 0;
    case Act::kRoutineReturn: g_diag.routine_returns += 1; return 0;
    case Act::kCall:
      g_diag.watched_calls += 1;
      // Groups 1 to 3 map to elements 0 to 2, so a site with arg 3 counts in group_calls[2].
      g_diag.group_calls[site->arg - 1] += 1;
      return 0;
    // Answers 0 for these sites except 0x801E61A4, which answers 2.
    case Act::kHit: g_diag.other_site_hits += 1; return site->arg;
    case Act::kDigits:
      g_diag.other_site_hits += 1;
      // The general digits code is set only when no failure stands, so a code recorded earlier or
      // by the capture itself is kept.
      if (mode == 2 && !od_render_overlay_ft4_capture_direct_templates(ctx, pc, mode, s) && g_diag.latest_failure == 0)
        fail(OD_OVERLAY_FT4_FAIL_DIGITS);
      return 0;
  }
  return 0;
}

uint32_t od_render_overlay_ft4_observe_add_prim(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                                const OverlayFt4Services* s) {
  if (!od_render_runtime_same_address(pc, OD_OVERLAY_FT4_ADD_PRIM_PC) || word != OD_OVERLAY_FT4_ADD_PRIM_WORD) return 0;
  // The routine is recognised, so the answer is 1 even with nothing to do. An empty table ends
  // here without a lookup.
  if (mode != 2 || !ctx || !s || !s->proof || !s->proof->validate || entry_count() == 0) return 1;
  OverlayFt4Entry* e = find(ctx->gpr[kA1]);
  // a1 holds the packet address. An entry whose proof no longer validates is not staged, and is
  // left in the table.
  if (!e || !s->proof->validate(&e->proof)) return 1;
  // Kinds 1 to 3 pass without this flag. A field sprite published with material_set 0 is held back
  // until od_render_overlay_ft4_observe_field_material sets it.
  if (e->kind >= OD_OVERLAY_FT4_KIND_FIELD_4 && !e->material_set) {
    fail(OD_OVERLAY_FT4_FAIL_NO_MATERIAL);
    return 1;
  }
  // Counted only after the checks above, so in each group the hits equal staged plus failures.
  const GroupCounters counters = group_of(e->kind);
  *counters.hits += 1;
  g_diag.last_add_prim_packet = ctx->gpr[kA1];
  g_diag.last_add_prim_ot = ctx->gpr[kA0];
  // Written to the resident entry, and before the copy below, so the staged item carries it too.
  if (e->kind == OD_OVERLAY_FT4_KIND_MATERIAL ||
      (e->kind >= OD_OVERLAY_FT4_KIND_2E_FIRST && e->kind <= OD_OVERLAY_FT4_KIND_CLASS_10))
    e->primitive.reserved = 0x00000602u;
  SubmissionPrimitive item;
  // Fields not assigned below reach the staging service as zero.
  std::memset(&item, 0, sizeof item);
  item.primitive = e->primitive;
  item.packet_address = e->packet_address;
  // An absent service counts as a staging failure, just like a refusal.
  if (!s->stage_standalone_primitive_identified ||
      !s->stage_standalone_primitive_identified(&item, e->packet_address, e->source_key, e->identity[0],
                                                e->identity[1])) {
    *counters.failures += 1;
    fail(OD_OVERLAY_FT4_FAIL_STAGE);
    return 1;
  }
  *counters.staged += 1;
  // Clearing the code also lets the kDigits site record its own failure again.
  g_diag.latest_failure = 0;
  return 1;
}

// Returns true whenever address and word match a field site, even if no entry was changed.
bool od_render_overlay_ft4_observe_field_material(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                                  const OverlayFt4Services* s) {
  struct FieldSite {
    uint32_t pc, word, offset;
    uint8_t kind, semi;
  };
  // The packet lies at v0 plus the offset. At 0x801CED74 that is v0 + 2240, and the entry must be
  // of kind 5 and becomes semi-transparent.
  static constexpr FieldSite kFieldSites[] = {{0x801CED74u, 0xA05208C4u, 2240, 5, 1},
                                              {0x801CF074u, 0xA05208C4u, 2240, 5, 0},
                                              {0x801CEF58u, 0xA0520006u, 0, 4, 1},
                                              {0x801CF258u, 0xA0520006u, 0, 4, 0}};
  const FieldSite* site = nullptr;
  for (const FieldSite& f : kFieldSites)
    if (od_render_runtime_same_address(f.pc, pc) && f.word == word) site = &f;
  if (!site) return false;
  if (mode != 2 || !ctx || !s || !s->invalidate_field_sprite_template || entry_count() == 0) return true;
  const uint32_t packet = ctx->gpr[kV0] + site->offset;
  OverlayFt4Entry* e = find(packet);
  // A packet address may hold an entry of another kind, whose material must not be touched.
  if (!e || e->kind != site->kind) return true;
  s->invalidate_field_sprite_template(packet);
  // Only the low byte of s2 counts: 0x180 gives a shade of 0x80 for all three colours.
  const uint8_t b = uint8_t(ctx->gpr[kS2]);
  RenderMaterial& m = e->primitive.material;
  // Raw texturing would ignore the vertex colours, so it goes off for the shade set below to show.
  m.raw_texture = 0;
  // Must precede the mode below, which is read from bits 5 and 6. With bit 5 forced on, the mode
  // is 1 or 3: page 0x40 becomes 0x60, giving 3.
  m.texture_page |= 0x20;
  m.semi_transparent = site->semi;
  m.semi_transparency_mode = (m.texture_page >> 5) & 3;
  // m refers into the primitive, so the separate header copy has to be brought in line.
  e->material = m;
  for (uint32_t tri = 0; tri < 2 && tri < e->primitive.triangle_count; ++tri)
    for (RenderVertex& v : e->primitive.triangles[tri].vertices) v.r = v.g = v.b = b;
  e->material_set = 1;
  g_diag.field_materials_applied += 1;
  return true;
}

bool od_render_overlay_ft4_finish_observation(uint32_t observe_result, PsxCpuContext* ctx, uint32_t mode,
                                              const OverlayFt4Services* s) {
  // False covers both an unrelated result and a failed capture; only the latter records a failure
  // code.
  if (observe_result != 4) return false;
  if (od_render_overlay_ft4_capture_projected_2e_geometry(ctx, 0, mode, s)) return true;
  fail(OD_OVERLAY_FT4_FAIL_2E_GEOMETRY);
  return false;
}

bool od_render_overlay_ft4_publish_field_sprite(const OverlayFt4PublishRecord* r, const OverlayFt4Services* s,
                                                uint32_t* error) {
  uint32_t code = 0;
  OverlayFt4Entry* e = nullptr;
  // The proof is tested before any entry is allocated, so a refused record takes no slot. A null
  // record also gives 3.
  if (!r || !proof_valid(s, r->proof)) {
    code = 3;
  } else if (!(e = find_or_allocate(r->packet_address))) {
    code = 2;
  }
  // Written on success too, as 0.
  if (error) *error = code;
  if (code) return false;
  // The entry may be an existing one for this packet, so every field is overwritten and nothing of
  // the old sprite remains.
  e->primitive = r->primitive;
  e->proof = r->proof;
  e->material = r->primitive.material;
  e->packet_address = r->packet_address;
  e->source_key = r->source_key;
  e->identity[0] = r->packet_base;
  e->identity[1] = r->sprite_index;
  e->kind = r->kind;
  e->has_interpolation_identity = r->has_interpolation_identity;
  e->material_set = r->material_set;
  e->in_use = 1;
  // Without the page mark, a guest write to this packet could be passed over as lying elsewhere
  // and leave the entry stale.
  mark_pages(r->packet_address);
  if (s->watch_add) s->watch_add(r->packet_address, kPacketBytes);
  if (r->class10) {
    g_diag.materials_2e_captured += 1;
  } else {
    g_diag.publishes_and_initialized += 1;
    if (r->kind == OD_OVERLAY_FT4_KIND_FIELD_4)
      g_diag.class4_publishes += 1;
    else
      g_diag.other_publishes += 1;
  }
  return true;
}

bool od_render_overlay_ft4_local_producer_preflight(PsxCpuContext* ctx, uint32_t mode, uint8_t command,
                                                    const OverlayFt4Services* s) {
  // local_conditions runs first, since it rules out a null context and a wrapping a0 + 72. Nothing
  // is stored, and begin does not repeat the range check.
  return local_conditions(ctx, mode, command) && range(s, ctx->gpr[kA0] + 72, kPacketBytes, 4);
}

bool od_render_overlay_ft4_local_producer_begin(PsxCpuContext* ctx, uint32_t mode, uint64_t producer,
                                                uint8_t command, const OverlayFt4Services*) {
  // Cancelling before the checks means a refused begin also ends the previous session.
  od_render_overlay_ft4_local_producer_cancel();
  if (!local_conditions(ctx, mode, command) || producer == 0) return false;
  g_local = {producer, ctx->gpr[kSp], ctx->gpr[kRa], ctx->gpr[kA0] + 72, command, 1};
  return true;
}

bool od_render_overlay_ft4_local_producer_writer(PsxCpuContext* ctx, uint32_t write_index, uint8_t command) {
  const LocalSession& l = g_local;
  if (!ctx || !l.armed || write_index >= 2 || command != l.command) return false;
  // The writer runs deeper in the stack than begin did, by a frame whose size depends on the
  // command.
  const uint32_t frame = l.command == 0x2C ? 208 : 32;
  // gpr[6] is a2, the write target. Index 0 expects the packet itself and index 1 the packet + 16,
  // which is 88 bytes past the a0 seen at begin.
  return ctx->gpr[kSp] == l.sp - frame && ctx->gpr[6] == l.packet + 16 * write_index;
}

bool od_render_overlay_ft4_local_producer_commit(PsxCpuContext* ctx, uint64_t producer, uint32_t site_pc,
                                                 uint8_t command, const OverlayFt4Services* s) {
  const LocalSession& l = g_local;
  // The stack pointer and return address must be back at their begin values, so a nested or
  // different call cannot commit the packet. The session is not disarmed here.
  if (!ctx || !l.armed || producer != l.producer || command != l.command || ctx->gpr[kSp] != l.sp ||
      ctx->gpr[kRa] != l.ra)
    return false;
  return od_render_overlay_ft4_capture_initialized_packet(ctx, l.packet, site_pc, command, s);
}

// Zeroing clears armed, after which writer and commit refuse until the next begin.
void od_render_overlay_ft4_local_producer_cancel() { std::memset(&g_local, 0, sizeof g_local); }

bool od_render_overlay_ft4_projected_2e_descriptor_scope() { return g_scope; }
void od_render_overlay_ft4_scene_boundary() { g_scope = false; }

// Drops captured data only; the counters, the scope flag and the local session stay.
void od_render_overlay_ft4_clear() {
  ripple_clear();
  clear_entries();
}

// Goes further than clear: it uses the release calls and also resets the diagnostics, the local
// session and the scope.
void od_render_overlay_ft4_reset() {
  ripple_release();
  release_entries();
  std::memset(&g_diag, 0, sizeof g_diag);
  od_render_overlay_ft4_local_producer_cancel();
  g_scope = false;
}

void od_render_overlay_ft4_snapshot(OverlayFt4Diagnostics* out) {
  if (out) *out = g_diag;
}

void od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event* event,
                                               const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_SCENE_BOUNDARY:
      od_render_overlay_ft4_clear();
      g_scope = false;
      break;
    case OD_INVALIDATION_GUEST_WRITE:
      // The two flags are independent. With both set, the range is invalidated first and then
      // everything is cleared.
      if (event->flags[5]) od_render_overlay_ft4_invalidate(event->address, event->length);
      if (event->flags[7]) od_render_overlay_ft4_clear();
      break;
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_CANDIDATE_CHANGE: od_render_overlay_ft4_clear(); break;
    case OD_INVALIDATION_RESET: od_render_overlay_ft4_reset(); break;
    default: break;
  }
}
