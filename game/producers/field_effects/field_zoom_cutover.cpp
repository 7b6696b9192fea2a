// The field zoom family's cutover (the five quads built, staged, written
// and linked in place of the guest's drawing code), its reject and its
// resolver of replayed guest packets (see field_zoom.h).
#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_character/source_adapter.h"
#include "game/producers/field_effects/field_zoom_internal.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace field_zoom {
namespace {

// Replaces one guest drawing pass with five native quads and later answers replays of the same
// packets. The cutover checks the captured entry and source against the live registers and stack,
// builds and stages the quads, and only then stores to guest memory and moves the PC. A refusal
// clears the shared source and pending entry, so a later cutover needs a fresh capture. The
// resolver rebuilds a quad from the screen positions held in that source, which the cutover
// refreshes after a scaled draw.
constexpr uint32_t kSp = 29, kRa = 31, kV0 = 2;
constexpr uint32_t kDrawFrame = 136, kDrawSavedRa = 132, kMatrixOffset = 40;
constexpr uint8_t kTexels[4][2] = {{0, 0}, {64, 0}, {0, 223}, {64, 223}};

uint8_t reject(uint32_t reason, const FieldZoomServices* services) {
  od_field_zoom_reject(reason, services);
  return 0;
}

// Keeps the word-aligned offset within 2 MB, so mirrors of one address share a key: 0x800B1274 and
// 0x000B1274 both give 0x0B1274 before the tag is added.
uint32_t packet_key(uint32_t packet) { return (packet & 0x1FFFFCu) | OD_FIELD_ZOOM_KEY_TAG; }

// The quad as the field character adapter takes it, built into its
// primitive; false when either build refuses.
bool build_quad(const int16_t x[4], const int16_t y[4], const ZoomTemplate& t, const GpuDrawState& d,
                uint8_t semi_transparent, RenderPrimitive& out) {
  FieldCharacterAdapterInput in;
  std::memset(&in, 0, sizeof in);
  // Corners run top left, top right, bottom left, bottom right; x, y and kTexels must keep that
  // same order or the texture twists.
  for (int j = 0; j < 4; ++j) in.vertices[j] = {x[j], y[j], kTexels[j][0], kTexels[j][1]};
  // Red takes the low byte and green the high one: red 0x10 and green 0x20 give 0x2010.
  in.color_rg = uint16_t(t.red | t.green << 8);
  in.color_b = t.blue;
  in.texture_page = t.texture_page;
  od_field_character_adapter_apply_draw_state(&in, &d);
  // Set after the draw state is applied, so the caller's flag is the one the build sees.
  in.semi_transparent = semi_transparent;
  FieldCharacterAdapterQuad quad;
  return od_field_character_adapter_build(&in, &quad) == 0 &&
         od_field_character_adapter_build_primitive(&quad, &out) == 0;
}

// Stages the quads in index order and stops at the first refusal. The caller must have checked
// that the callback of the chosen route is present. Only the active route can fill status; a
// pre-scene refusal leaves it as it was.
bool stage(const FieldZoomServices* s, bool active, const ZoomPacketRecord records[OD_FIELD_ZOOM_QUADS],
           uint32_t& status) {
  for (uint32_t k = 0; k < OD_FIELD_ZOOM_QUADS; ++k) {
    const ZoomPacketRecord& r = records[k];
    SubmissionPrimitive item;
    std::memset(&item, 0, sizeof item);
    item.primitive = r.primitive;
    item.packet_address = r.quad_packet;
    item.primitive_index = kOrderingIndex;
    item.order = 9;
    item.identity_id = OD_FIELD_ZOOM_TEMPLATE_PC;
    // The template PC plus the quad index names a quad independently of the buffer in use; the
    // resolver sets the same pair.
    item.identity_second_id = k;
    item.has_identity = 1;
    const bool ok = active ? s->stage_active_primitive(&item, r.quad_packet, packet_key(r.quad_packet), kOrderingIndex,
                                                       9, OD_FIELD_ZOOM_TEMPLATE_PC, k, &status)
                           : s->pre_scene_stage(&item);
    if (!ok) return false;
  }
  return true;
}

}  // namespace
}  // namespace field_zoom

using namespace field_zoom;

// Drops the captured state first, then reports to the active scene's reject or, when the scene is
// not active or services is null, blocks the pre-scene. The constant false lets callers return it
// directly.
bool od_field_zoom_reject(uint32_t reason, const FieldZoomServices* services) {
  State& s = state();
  od_field_zoom_note_rejection(reason);
  zero_source();
  std::memset(&s.pending.colour, 0, sizeof s.pending.colour);
  std::memset(&s.pending.entry, 0, sizeof s.pending.entry);
  if (services && services->open_and_unproven && services->open_and_unproven()) {
    if (services->reject) services->reject(reason);
  } else {
    od_render_submission_pre_scene_block(reason, true);
  }
  return false;
}

// Returns 1 once the guest's drawing is replaced. Each 0 leaves pending_pc alone; outside an
// active scene, a missing source or entry is an ordinary 0 with no rejection noted.
uint8_t od_field_zoom_cutover(PsxCpuContext* ctx, uint32_t resume_pc, const FieldZoomServices* services) {
  State& st = state();
  if (!services) return reject(OD_FIELD_ZOOM_REJECT_INPUT, services);
  const bool active = services->open_and_unproven && services->open_and_unproven();
  if (!ctx || !ctx->load32 || !ctx->store32) return reject(OD_FIELD_ZOOM_REJECT_INPUT, services);
  if (!source_usable()) {
    if (active) return reject(OD_FIELD_ZOOM_REJECT_NO_SOURCE, services);
    std::memset(&st.pending.entry, 0, sizeof st.pending.entry);
    return 0;
  }
  // A copy, since the checks below compare against it while a reject clears the pending record.
  const auto entry = st.pending.entry;
  if (!entry.valid) {
    if (active) return reject(OD_FIELD_ZOOM_REJECT_NO_ENTRY, services);
    zero_source();
    return 0;
  }
  const uint32_t sp = ctx->gpr[kSp];
  if (entry.generation != st.source.generation) return reject(OD_FIELD_ZOOM_REJECT_GENERATION, services);
  // The entry's stack pointer must lie exactly one 136-byte frame above the current one. The first
  // test keeps sp + 136 from matching after a 32-bit wrap.
  if (entry.sp <= kDrawFrame - 1 || entry.sp != sp + kDrawFrame) return reject(OD_FIELD_ZOOM_REJECT_FRAME, services);
  if (!od_render_runtime_stack_address_is_valid(sp)) return reject(OD_FIELD_ZOOM_REJECT_STACK, services);
  if (!od_render_runtime_same_address(ctx->gpr[kRa], kDrawReturn)) return reject(OD_FIELD_ZOOM_REJECT_RETURN, services);
  // The return address saved in the frame's last word must still equal the one seen at entry,
  // which ties this frame to the observed call.
  if (ctx->load32(sp + kDrawSavedRa) != entry.ra) return reject(OD_FIELD_ZOOM_REJECT_SAVED_RETURN, services);
  if (!od_field_zoom_caller_is_authorized(entry.ra)) return reject(OD_FIELD_ZOOM_REJECT_CALLER, services);

  // 7. The buffer, its packet base and ordering-table entry.
  const uint32_t b = ctx->load32(kBufferIndex), base = ctx->load32(kPacketBase);
  // Buffer 1 gives 0x800BA570 + 0x80F4 = 0x800C2664. The test of b below also bounds the template
  // index 5 * b + k.
  const uint32_t ot_entry = kOrderingEntry0 + kBufferStride * b;
  if (b > 1 || base != kPacketBuffer0 + kBufferStride * b || !od_render_runtime_word_address_is_valid(ot_entry))
    return reject(OD_FIELD_ZOOM_REJECT_ADDRESS, services);

  // 8. The drawing state and, scaled, the projection.
  GpuDrawState draw_state;
  gpu_get_draw_state(&draw_state);
  Host3dQuadInput projection;
  std::memset(&projection, 0, sizeof projection);
  od_render_runtime_capture_host_3d_state(ctx, &projection.state);
  const int32_t scale = int32_t(ctx->gpr[kV0]);
  // At unit scale the projection is skipped and the stored screen positions are used as they are.
  const bool scaled = scale != OD_FIELD_ZOOM_UNIT_SCALE;
  if (scaled) {
    uint32_t words[8];
    Host3dMatrix matrix;
    const Host3dVector factors = {scale, scale, scale};
    if (!od_render_runtime_capture_matrix(ctx, sp + kMatrixOffset, words))
      return reject(OD_FIELD_ZOOM_REJECT_PROJECTION, services);
    static_assert(sizeof words == sizeof matrix, "a guest matrix is a rotation and translation");
    std::memcpy(&matrix, words, sizeof matrix);
    if (!od_host_3d_scale_matrix(&matrix, &factors)) return reject(OD_FIELD_ZOOM_REJECT_PROJECTION, services);
    // Overwrites just the leading rotation and translation; the rest of the captured projection
    // state stays in force.
    std::memcpy(&projection.state, &matrix, sizeof matrix);
  }

  // 9. The five quads.
  ZoomPacketRecord records[OD_FIELD_ZOOM_QUADS];
  for (uint32_t k = 0; k < OD_FIELD_ZOOM_QUADS; ++k) {
    // Templates are grouped by buffer while packets alternate between buffers. For b = 1 and k = 2
    // the template is 7, the quad packet lies 40 + 160 = 200 bytes in and the mode packet 12 + 48
    // = 60.
    const ZoomTemplate& t = st.source.templates[5 * b + k];
    ZoomPacketRecord& r = records[k];
    std::memset(&r, 0, sizeof r);
    Host3dQuadResult projected;
    if (scaled) {
      for (int j = 0; j < 4; ++j) projection.vertices[j] = {t.x[j], t.y[j], t.z[j], 0};
      if (!od_host_3d_rot_average4(&projection, &projected)) return reject(OD_FIELD_ZOOM_REJECT_PROJECTION, services);
    }
    for (int j = 0; j < 4; ++j) {
      r.x[j] = scaled ? projected.positions[j].screen_x : t.sx[j];
      r.y[j] = scaled ? projected.positions[j].screen_y : t.sy[j];
    }
    if (!build_quad(r.x, r.y, t, draw_state, st.source.semi_transparent, r.primitive))
      return reject(OD_FIELD_ZOOM_REJECT_ADAPTER, services);
    // Must follow build_quad, which fills the primitive these calls amend with the projected
    // positions.
    if (scaled) {
      od_render_primitive_apply_projected_quad_positions(&r.primitive, projected.positions);
      od_render_primitive_apply_projective_payload(&r.primitive, projected.positions);
    }
    r.quad_packet = kQuadPackets + 40 * b + 80 * k;
    r.mode_packet = kModePackets + 12 * b + 24 * k;
    // Checks the first and last word of each packet: ten words for the quad, three for the mode
    // packet.
    if (!od_render_runtime_word_address_is_valid(r.quad_packet) ||
        !od_render_runtime_word_address_is_valid(r.quad_packet + 36) ||
        !od_render_runtime_word_address_is_valid(r.mode_packet) ||
        !od_render_runtime_word_address_is_valid(r.mode_packet + 8))
      return reject(OD_FIELD_ZOOM_REJECT_ADDRESS, services);
    // The top byte counts the words after the tag, nine and two; the low 24 bits receive the link
    // later.
    r.quad_tag = 0x09000000u;
    r.mode_tag = 0x02000000u;
  }

  // 10. Staging.
  uint32_t status = 0;
  const bool can_stage = active ? services->stage_active_primitive != nullptr
                                : services->pre_scene_available && services->pre_scene_stage &&
                                      services->pre_scene_available(OD_FIELD_ZOOM_QUADS);
  // Staging precedes the first guest store, so a refusal here leaves the packets and ordering
  // table unchanged for the guest's own drawing.
  if (!can_stage || !stage(services, active, records, status))
    return reject(status ? status : OD_FIELD_ZOOM_REJECT_STAGE, services);

  // 11. The guest's writes, its own writes ignored meanwhile.
  st.pending.write_back = 1;
  ctx->store32(sp + 76, uint32_t(scale));
  ctx->store32(sp + 80, uint32_t(scale));
  for (uint32_t k = 0; k < OD_FIELD_ZOOM_QUADS; ++k) {
    const ZoomPacketRecord& r = records[k];
    // Vertex words sit 8 bytes apart from offset 8, y above x. The 16-bit casts stop a negative x
    // from spilling into y: x = -1, y = 2 gives 0x0002FFFF.
    if (scaled)
      for (uint32_t j = 0; j < 4; ++j)
        ctx->store32(r.quad_packet + 8 + 8 * j, uint32_t(uint16_t(r.y[j])) << 16 | uint16_t(r.x[j]));
    // Reread for each quad, because the previous one changed the head. Both packets go in front of
    // the old head, giving mode, quad, old head; after two rounds the chain is mode 1, quad 1,
    // mode 0, quad 0, old head. The entry's top byte is preserved.
    const uint32_t w = ctx->load32(ot_entry);
    ctx->store32(r.quad_packet, r.quad_tag | (w & 0xFFFFFFu));
    ctx->store32(ot_entry, (w & 0xFF000000u) | (r.quad_packet & 0xFFFFFFu));
    ctx->store32(r.mode_packet, r.mode_tag | (r.quad_packet & 0xFFFFFFu));
    ctx->store32(ot_entry, (w & 0xFF000000u) | (r.mode_packet & 0xFFFFFFu));
    // Keeps the template equal to the packet just written, so a replay is rebuilt at the scaled
    // position.
    if (scaled) {
      ZoomTemplate& t = st.source.templates[5 * b + k];
      std::memcpy(t.sx, r.x, sizeof t.sx);
      std::memcpy(t.sy, r.y, sizeof t.sy);
    }
  }
  st.pending.write_back = 0;

  // 12. Resume after the guest's drawing code.
  od_field_zoom_note_native_invocation(OD_FIELD_ZOOM_QUADS);
  // The entry is spent; another cutover needs a newly observed one.
  std::memset(&st.pending.entry, 0, sizeof st.pending.entry);
  ctx->pending_pc = resume_pc;
  ctx->gpr[kV0] = 0;
  return 1;
}

uint8_t od_field_zoom_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out, uint32_t mode,
                              const FieldZoomServices* services) {
  if (!request || !out || !services || !services->binding_check || !services->boundary_generation || mode != 2)
    return 0;
  if (request->command_id > 0xFFFFFFFFull || request->opcode != 0x2E || request->word_count != 9) return 0;
  const uint32_t address = od_render_runtime_physical(uint32_t(request->command_id));
  // Requests name the command word, 4 bytes past the packet's tag.
  const uint32_t first = od_render_runtime_physical(kQuadPackets) + 4;
  if (address < first || (address - first) % 40 || (address - first) / 40 >= OD_FIELD_ZOOM_TEMPLATES) return 0;
  const uint32_t slot = (address - first) / 40;  // 40 * set + 80 * k
  // Undoes the cutover's packet layout: 200 bytes in is slot 5, so set 1 and k 2, which selects
  // template 7.
  const uint32_t set = slot & 1, k = slot >> 1;
  const State& st = state();
  if (!source_usable() || st.source.command != 0x2E) return 0;
  const uint8_t answer = services->binding_check(&st.source, request);
  if (!answer) return 0;
  const ZoomTemplate& t = st.source.templates[OD_FIELD_ZOOM_QUADS * set + k];
  GpuDrawState draw_state;
  gpu_get_draw_state(&draw_state);
  RenderPrimitive primitive;
  // Command 0x2E is the semi-transparent textured quad, hence the fixed 1.
  if (!build_quad(t.sx, t.sy, t, draw_state, 1, primitive) || od_render_backend_translate_primitive(&primitive, out) != 0)
    return 0;
  od_render_semantic_set_interpolation_identity(out, services->boundary_generation(), OD_FIELD_ZOOM_TEMPLATE_PC, k);
  // Counts all five quads once, when the last index resolves.
  if (k == OD_FIELD_ZOOM_QUADS - 1) od_field_zoom_note_replay_invocation(OD_FIELD_ZOOM_QUADS);
  return answer;
}
