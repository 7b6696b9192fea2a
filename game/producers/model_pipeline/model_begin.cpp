// Model begin: call contexts, the model draw state, the gear-helper proof,
// the material command walk and the model abort (see model_begin.h).
#include "game/producers/model_pipeline/model_begin.h"

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/battle/model_kernel.h"
#include "game/producers/model_pipeline/model_motion.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/motion/motion_commands.h"

namespace model_pipeline {
namespace {

// Material descriptor bytes a code (the packet bytes are the kernel's).
constexpr uint8_t kDescriptorBytes[OD_MODEL_PRIMITIVE_CODES] = {4, 8, 4, 8, 4, 8, 4, 8, 4, 12, 4, 12, 4, 12, 4, 12, 4};

// The wrapper routine at 0x800257B0 as it stands before its return address.
constexpr uint32_t kWrapperWords[11] = {0x3C068006u, 0x8CC6956Cu, 0x8E020020u, 0x8F830188u, 0x96070042u, 0x00031880u,
                                        0x00621821u, 0x8C440034u, 0x8C65002Cu, 0x0C00B1C0u, 0x30E70004u};
constexpr uint32_t kWrapperMatrixOffset = 16;

// The gear-helper overlay's two model call sites and the 13 words before
// each return address.
struct GearSite {
  uint32_t ra;
  uint32_t words[13];
};
// Each pattern is 13 words, so a site starts 52 bytes before its return address; model_begin and
// the proof share that distance.
constexpr GearSite kGearSites[2] = {
    {0x801DCD48u,
     {0x8FA6004Cu, 0x8FA80050u, 0x8EE30000u, 0x00081080u, 0x00511021u, 0x8C450068u, 0x96420000u, 0x8FA70048u,
      0x00021080u, 0x00431021u, 0x8C440000u, 0x0C00B1C0u, 0x00000000u}},
    {0x801DD43Cu,
     {0x8FA600F4u, 0x8FAA00F8u, 0x8FC30000u, 0x000A1080u, 0x00521021u, 0x8C450068u, 0x96220000u, 0x8FA70070u,
      0x00021080u, 0x00431021u, 0x8C440000u, 0x0C00B1C0u, 0x00000000u}},
};
constexpr uint32_t kGearImage = 0x801DC000u;
constexpr uint32_t kGearImageSize = 51200;

// Guest globals.
constexpr uint32_t kPageOverrideMode = 0x80050108u, kPageOverride = 0x80059310u;
constexpr uint32_t kClutOverrideOff = 0x8005010Cu, kClutOverride = 0x80059314u;

// Compares n words of guest memory with a pattern. n must be at least 1, since the last address is
// start + 4 * (n - 1); callers that take n from a contract rule out zero first. Just the two ends
// are checked for validity.
bool words_match(const PsxCpuContext* ctx, uint32_t start, const uint32_t* words, uint32_t n) {
  if (!ctx || !ctx->load32 || !od_render_runtime_word_address_is_valid(start) ||
      !od_render_runtime_word_address_is_valid(start + 4 * (n - 1)))
    return false;
  for (uint32_t i = 0; i < n; ++i)
    if (ctx->load32(start + 4 * i) != words[i]) return false;
  return true;
}

// The pattern start of the gear-helper site at ra, when ra is one and its
// words stand.
bool gear_site(const PsxCpuContext* ctx, uint32_t ra, uint32_t* start) {
  for (const GearSite& site : kGearSites)
    if (same(ra, site.ra) && words_match(ctx, ra - 52, site.words, 13)) {
      *start = ra - 52;
      return true;
    }
  return false;
}

// Draw modes 0, 1, 2, 4 and 5 are followed; 3 and anything above 5 is counted as rejected.
bool accepted_draw_mode(uint32_t a3) { return a3 <= 2 || a3 == 4 || a3 == 5; }

// What a matched call site tells the begin: the route, where the matrix lies above the stack
// pointer, and the start of the pattern, kept so that call_context_holds can compare it again
// later.
struct CallContext {
  uint32_t kind = 0;
  uint32_t matrix_offset = 0;
  uint32_t site = 0;
  uint8_t exact = 0;
};

// Whether the caller at ra is a known model draw site: the gear helper
// (when its proof was armed), the wrapper, then the variant's model
// dispatch contracts.
bool model_call_context(const PsxCpuContext* ctx, uint32_t ra, bool gear_armed, uint64_t gear_proof,
                        CallContext* out) {
  uint32_t start = 0;
  // The proof packs the return address in its high half and the pattern start in its low half.
  // Both must fit this call, and a3 must still be 1, so a proof for one site cannot serve the
  // other.
  if (gear_armed && ctx && ctx->gpr[7] == 1 && same(uint32_t(gear_proof >> 32), ra) && gear_site(ctx, ra, &start) &&
      start == uint32_t(gear_proof)) {
    *out = {OD_MODEL_ROUTE_GEAR_HELPER, 0, start, 0};
    return true;
  }
  // The bound keeps ra - 44 from wrapping below zero; the pattern is 11 words long.
  if (ra > 43 && words_match(ctx, ra - 44, kWrapperWords, 11)) {
    *out = {OD_MODEL_ROUTE_WRAPPER, kWrapperMatrixOffset, ra - 44, 1};
    return true;
  }
  const uint32_t count = od_render_runtime_variant_model_dispatch_contract_count();
  for (uint32_t i = 0; i < count; ++i) {
    RuntimeVariantModelDispatchContract contract{};
    // The length is compared in 64 bits so that neither the product nor the subtraction below can
    // wrap. A six-word contract begins at ra - 24.
    if (!od_render_runtime_variant_model_dispatch_contract_at(i, &contract) || !contract.words ||
        contract.word_count == 0 || uint64_t(contract.word_count) * 4 > ra)
      continue;
    const uint32_t begin = ra - 4 * contract.word_count;
    if (words_match(ctx, begin, contract.words, contract.word_count)) {
      *out = {OD_MODEL_ROUTE_CONTRACT, contract.matrix_offset, begin, 0};
      return true;
    }
  }
  return false;
}

// A begin that matched no call context or came in a mode the pipeline does
// not follow: the state is dropped.
void clear_unmatched() {
  clear_model_state();
  if (model().ft3_live) clear_ft3_capture();
}

void remember(ModelBeginCounters& counters, uint32_t ra, uint32_t a3) {
  ++counters.begins;
  counters.last_ra = ra;
  counters.last_a3 = a3;
}

// Kinds 4 and 5: the battle producers take the draw.
void battle_begin(PsxCpuContext* ctx, uint32_t mode, uint32_t kind, uint32_t ra, const ModelPipelineServices* family) {
  ModelSide& m = model();
  if (mode != 1 && mode != 2) return clear_unmatched();
  // Captures left from a model that did not finish are dropped without an abort before the battle
  // producer takes over.
  if (m.ft4_live || m.ft3_live) {
    clear_ft4_capture();
    clear_ft3_capture();
  }
  // Just the route is set here, which is enough for clear_model to notice this draw.
  m.state.route_kind = uint8_t(kind);
  remember(m.counters, ra, ctx ? ctx->gpr[7] : 0);
  const od_render_producer_proof_services* proof = family ? family->proof : nullptr;
  if (kind == OD_MODEL_ROUTE_BATTLE_GEOMETRY)
    od_render_battle_geometry_capture(ctx, proof, ra);
  else
    od_render_battling_model_capture(ctx, proof);
}

// Captures the model's header, packet and OT buffers and its streams;
// false aborts with 72.
bool capture_model(PsxCpuContext* ctx, ModelDrawState& s, ModelBeginCounters& counters) {
  s.s0 = ctx->gpr[16];
  s.a0 = ctx->gpr[4];
  s.packet_buffer = ctx->gpr[5];
  s.ot = ctx->gpr[6];
  // 0xFFFFFFCB + 52 is 0xFFFFFFFF, so the bound keeps the header's last field, at offset 52, from
  // wrapping round the address space.
  if (!od_render_runtime_word_address_is_valid(s.a0) || s.a0 > 0xFFFFFFCBu ||
      !od_render_runtime_word_address_is_valid(s.a0 + 52) || !od_render_runtime_word_address_is_valid(s.packet_buffer) ||
      !od_render_runtime_word_address_is_valid(s.ot))
    return false;
  s.vertex_table = ctx->load32(s.a0 + 8);
  s.primitive_stream = ctx->load32(s.a0 + 16);
  s.material_stream = ctx->load32(s.a0 + 20);
  // Recorded before the streams are checked, so that a model refused for a bad stream still shows
  // its addresses.
  counters.last_header = s.a0;
  counters.last_primitive_stream = s.primitive_stream;
  counters.last_material_stream = s.material_stream;
  // The word at offset 52 is used as the packet buffer's length. Motion commands from an earlier
  // use of the buffer are forgotten, since the seams register new ones at the same packet
  // addresses.
  od_render_motion_forget_range(s.packet_buffer, ctx->load32(s.a0 + 52));
  if (!od_render_runtime_word_address_is_valid(s.vertex_table) ||
      !od_render_runtime_word_address_is_valid(s.primitive_stream) ||
      !od_render_runtime_word_address_is_valid(s.material_stream))
    return false;
  od_render_runtime_capture_shadow_projection(ctx, &s.projection);
  return true;
}

// Kinds 1 and 2: the caller's stack matrix replaces the projection's; the
// difference is kept for diagnostics. False aborts with 71.
bool take_stack_matrix(PsxCpuContext* ctx, uint32_t offset, ModelDrawState& s, ModelBeginCounters& counters) {
  const uint32_t sp = ctx->gpr[29];
  uint32_t words[8];
  if (!od_render_runtime_stack_address_is_valid(sp) || !od_render_runtime_capture_matrix(ctx, sp + offset, words))
    return false;
  Host3dMatrix stack{};
  // The matrix is 32 bytes: nine 16-bit rotation terms in 18 bytes, two bytes of padding, then
  // three translation words from byte 20, which is words + 5.
  std::memcpy(stack.rotation, words, 18);
  std::memcpy(stack.translation, words + 5, 12);
  uint32_t code = 0;
  if (std::memcmp(stack.rotation, &s.projection, 18) != 0) code |= 1;
  if (std::memcmp(stack.translation, s.projection.translation, 12) != 0) code |= 2;
  // Bit 0 marks a differing rotation and bit 1 a differing translation, so 3 means both. A
  // mismatch is no failure: the stack matrix wins either way.
  if (code) {
    ++counters.matrix_mismatches;
    counters.last_mismatch_code = code;
  }
  std::memcpy(&s.projection, stack.rotation, 18);
  std::memcpy(s.projection.translation, stack.translation, 12);
  return true;
}

}  // namespace

// Checks in mode 2 that the code at the begin's call site still reads as it did, before a proof is
// asked for. A contract site passes if its words match any contract in the table, not necessarily
// the one first matched.
bool call_context_holds(const PsxCpuContext* ctx) {
  const ModelDrawState& s = model().state;
  switch (s.route_kind) {
    case OD_MODEL_ROUTE_WRAPPER:
      return words_match(ctx, s.site, kWrapperWords, 11);
    case OD_MODEL_ROUTE_GEAR_HELPER: {
      uint32_t start = 0;
      return gear_site(ctx, s.site + 52, &start) && start == s.site;
    }
    case OD_MODEL_ROUTE_CONTRACT: {
      const uint32_t count = od_render_runtime_variant_model_dispatch_contract_count();
      for (uint32_t i = 0; i < count; ++i) {
        RuntimeVariantModelDispatchContract contract{};
        if (od_render_runtime_variant_model_dispatch_contract_at(i, &contract) && contract.words &&
            contract.word_count && words_match(ctx, s.site, contract.words, contract.word_count))
          return true;
      }
      return false;
    }
    default:  // the battle kinds hand the draw on and never make the state active
      return false;
  }
}

// The single model state that the seams, the guest passes and the invalidations share. It is
// created on first use.
ModelSide& model() {
  static ModelSide side;
  return side;
}

// Ends the group's life by flags alone; the capture array keeps its contents. Staged items are not
// blocked here, so a caller that must withdraw them does so first.
void clear_ft4_capture() {
  ModelSide& m = model();
  m.ft4_live = false;
  m.pre_scene_pending = false;
}

void clear_ft3_capture() {
  ModelSide& m = model();
  m.ft3_live = false;
  m.ft3_pre_scene_pending = false;
}

// Gives up FT3 while the model state and FT4 carry on. Staged items are blocked before the clear,
// which would otherwise hide that some were pending. The first reason is kept and later ones are
// ignored.
void ft3_close(uint32_t reason) {
  ModelSide& m = model();
  if (m.ft3_pre_scene_pending) od_render_submission_pre_scene_block(reason, true);
  clear_ft3_capture();
  m.ft3_aborted = true;
  if (m.ft3_first_close == 0) m.ft3_first_close = reason;
}

void clear_model_state() {
  ModelSide& m = model();
  m.state = ModelDrawState{};
  m.gear_armed = false;
  m.gear_proof = 0;
}

// Ends the whole model pipeline until reset: model_begin returns early once aborted is set. As
// with FT3, the first reason is the one kept.
void model_abort(uint32_t reason) {
  ModelSide& m = model();
  if (m.pre_scene_pending) od_render_submission_pre_scene_block(reason, true);
  // Read before clear_ft4_capture, which turns ft4_live off.
  const bool live = m.ft4_live || m.state.active;
  clear_ft4_capture();
  if (live) m.state = ModelDrawState{};
  m.counters.aborted = 1;
  if (m.counters.first_abort_reason == 0) m.counters.first_abort_reason = reason;
}

// Besides the state, this lifts the abort and the FT3 close, letting both sides capture again.
// Cached vertices are dropped by zeroing their tags; the rest of each slot is left in place.
void reset_model_side() {
  ModelSide& m = model();
  m.state = ModelDrawState{};
  m.counters = ModelBeginCounters{};
  m.gear_armed = m.ft4_live = m.ft3_live = m.pre_scene_pending = m.ft3_pre_scene_pending = false;
  m.ft3_aborted = m.coverage_pending = false;
  m.gear_proof = 0;
  m.ft3_first_close = 0;
  m.coverage_vertex_count = m.coverage_primitive_count = 0;
  for (CachedVertex& slot : m.cache) slot.tag = 0;
  reset_seam_side();
}

// Copies the projection over the start of a Host3dState, so the two layouts must agree for that
// length. The native transform flag is cleared after the copy, which leaves it off whatever the
// bytes held.
Host3dState host_state(const ModelDrawState& state) {
  Host3dState h{};
  std::memcpy(&h, &state.projection, sizeof state.projection);
  h.native_transform_enabled = 0;
  return h;
}

}  // namespace model_pipeline

using namespace model_pipeline;

uint32_t od_render_model_sprite_pipeline_packet_bytes(uint32_t code) {
  return od_render_model_kernel_packet_bytes(code);
}

uint32_t od_render_model_sprite_pipeline_descriptor_bytes(uint32_t code) {
  return code < OD_MODEL_PRIMITIVE_CODES ? kDescriptorBytes[code] : 0;
}

// Steps over page and clut commands to the next material word and leaves the cursor on it. It
// gives up after 32 commands in a row; the cursor is then unmoved, though page and clut may
// already have changed.
bool od_render_model_sprite_pipeline_material_walk(const PsxCpuContext* ctx, uint32_t* cursor, uint16_t* texture_page,
                                                   uint16_t* clut) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !cursor || !texture_page || !clut) return false;
  uint32_t at = *cursor;
  for (int i = 0; i < 32; ++i) {
    // Keeps at + 4 from wrapping past the top of the address space.
    if (at > 0xFFFFFFFBu) return false;
    const uint32_t word = ctx->load32(at);
    const uint16_t low = uint16_t(word);
    switch (word >> 24) {
      case 0xC4: {
        const uint32_t mode = ctx->load32(kPageOverrideMode);
        // Override mode 1 replaces the low five bits of the page and mode 2 the whole value: page
        // 0x0085 with override 0x000A becomes 0x008A in mode 1 and 0x000A in mode 2.
        const uint16_t value = uint16_t(ctx->load16(kPageOverride));
        *texture_page = mode == 1 ? uint16_t((low & ~0x1Fu) | value) : mode == 2 ? value : low;
        break;
      }
      // A zero switch word turns the override on, not off. The command's low four bits are then
      // merged in: override 0x7800 and command value 0x7A43 give 0x7803.
      case 0xC8:
        *clut = ctx->load32(kClutOverrideOff) == 0 ? uint16_t(ctx->load16(kClutOverride) | (low & 0xF)) : low;
        break;
      default:
        *cursor = at;
        return true;
    }
    at += 4;
  }
  return false;
}

// Arms the gear-helper route for the next begin if the call site and the loaded overlay both match
// what the build expects. An older proof is dropped first, so each refusal leaves the route
// disarmed. Returns 1 when armed.
int od_render_model_sprite_pipeline_accept_gear_helper_mode1_proof(PsxCpuContext* ctx,
                                                                   const OdRenderArtifactCandidate* candidate) {
  ModelSide& m = model();
  m.gear_armed = false;
  m.gear_proof = 0;
  uint32_t start = 0;
  if (!ctx || ctx->gpr[7] != 1) return 0;
  const uint32_t ra = ctx->gpr[31];
  if (!gear_site(ctx, ra, &start)) return 0;
  const OdRenderArtifactCandidate* c = candidate;
  if (!c || !c->present || !c->identity_known || !c->image_known || c->artifact_digest_known) return 0;
  if (!same(c->image_load_address, kGearImage) || c->image_size != kGearImageSize) return 0;
  static const uint8_t kNone[32] = {};
  const uint8_t* digest = od_render_model_sprite_pipeline_gear_helper_digest();
  if (!digest || std::memcmp(digest, kNone, 32) == 0 || std::memcmp(c->image_code_digest, digest, 32) != 0) return 0;
  if (std::memcmp(c->identity.game_sha256, od_render_game_identity, 32) != 0 ||
      std::memcmp(c->identity.manifest_sha256, od_render_manifest_identity, 32) != 0)
    return 0;
  // The candidate's code range must cover all 52 bytes of the pattern. The sum is 64-bit, so a
  // large length cannot wrap.
  const uint64_t range = phys(c->code_start), range_end = range + c->code_length;
  if (phys(start) < range || uint64_t(phys(start)) + 52 > range_end) return 0;
  // 51200 is 0xC800, so the image ends at 0x801E8800; the pattern start and the return address
  // must both lie before that.
  const uint32_t image = phys(kGearImage), image_end = image + kGearImageSize;
  if (phys(start) < image || phys(start) >= image_end || phys(ra) < image || phys(ra) >= image_end) return 0;
  m.gear_armed = true;
  m.gear_proof = uint64_t(ra) << 32 | start;
  return 1;
}

// Starts a model: battle routes are handed on first, then the call site is matched, and the state
// is gathered in a local copy that replaces the shared one after each check has passed. Mode 1
// stops there; mode 2 also binds motion and runs the direct build.
void od_render_model_sprite_pipeline_model_begin(PsxCpuContext* ctx, uint32_t mode,
                                                 const ModelPipelineServices* family) {
  ModelSide& m = model();
  // The gear-helper proof serves this one begin, whatever its outcome.
  const bool gear_armed = ctx && m.gear_armed;
  const uint64_t gear_proof = m.gear_proof;
  m.gear_armed = false;
  m.gear_proof = 0;
  const uint32_t ra = ctx ? ctx->gpr[31] : 0;

  // On MIPS the return address is 8 past the call instruction, because of the delay slot. The test
  // on ra keeps the subtraction from wrapping.
  if (ra >= 8 && od_render_battle_geometry_authorizes_call(ra - 8, mode, 0))
    return battle_begin(ctx, mode, OD_MODEL_ROUTE_BATTLE_GEOMETRY, ra, family);
  if (ra >= 8 && od_render_battling_model_authorizes_call(ra - 8))
    return battle_begin(ctx, mode, OD_MODEL_ROUTE_BATTLING_MODEL, ra, family);

  CallContext call{};
  const bool matched = ctx && model_call_context(ctx, ra, gear_armed, gear_proof, &call);
  const uint32_t a3 = ctx ? ctx->gpr[7] : 0;
  if (mode != 1 && mode != 2) return clear_unmatched();
  // In mode 2 an unknown caller drops the old state at once. In mode 1 it is counted further down
  // and the state is left as it was.
  if (!matched && mode == 2) {
    remember(m.counters, ra, a3);
    ++m.counters.unmatched_begins;
    return clear_unmatched();
  }

  m.coverage_pending = false;
  if (m.counters.aborted) return;
  // A group still live at a new begin means the previous model was not finished, so its captures
  // can no longer be matched to guest passes.
  if (m.ft4_live) return model_abort(OD_MODEL_ABORT_FT4_LIVE);
  if (m.ft3_live) return ft3_close(70);
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8) return model_abort(OD_MODEL_ABORT_CONTEXT);

  remember(m.counters, ra, a3);
  if (!matched) {
    ++m.counters.unmatched_begins;
    return;
  }
  if (!accepted_draw_mode(a3)) {
    ++m.counters.rejected_draw_modes;
    return;
  }

  ModelDrawState s{};
  if (!capture_model(ctx, s, m.counters)) return model_abort(OD_MODEL_ABORT_ADDRESS);
  // The gear-helper route has no stack matrix and keeps the projection that capture_model took.
  if (call.kind != OD_MODEL_ROUTE_GEAR_HELPER && !take_stack_matrix(ctx, call.matrix_offset, s, m.counters))
    return model_abort(OD_MODEL_ABORT_CONTEXT);
  s.texture_page = uint16_t(ctx->load16(kTexturePage));
  s.clut = uint16_t(ctx->load16(kClut));
  s.draw_mode = uint8_t(a3);
  s.route_kind = uint8_t(call.kind);
  s.exact = call.exact;
  s.active = 1;
  s.site = call.site;
  if (mode == 1) {
    m.state = s;
    return;
  }
  bool moving = false;
  if (call.kind == OD_MODEL_ROUTE_GEAR_HELPER)
    moving = od_render_gear_motion_bind(ctx, &s.motion, &s.refine_selector);
  else
    moving = publish_model_motion(ctx, family, s);
  // An empty handle makes the seams skip motion registration, so a failed bind costs the motion
  // and not the draw.
  if (!moving) s.motion = od_render_motion_handle{};
  // Stored before the direct build, which is passed no state of its own.
  m.state = s;
  direct_build(ctx, family);
}

void od_render_model_sprite_pipeline_model_state(ModelDrawState* out) {
  if (out) *out = model().state;
}

void od_render_model_sprite_pipeline_model_begin_counters(ModelBeginCounters* out) {
  if (!out) return;
  *out = model().counters;
  out->gear_helper_armed = model().gear_armed;
}
