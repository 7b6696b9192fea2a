// Field character source adapter (see source_adapter.h). The record is
// trusted only after its contract constants and digest check out; the
// projection is then computed again from the captured inputs with the host
// 3D operations, which reproduce the GTE's integer results, so the
// candidate's screen words and ordering index equal what the game's routine
// computes for the same registers.
#include "game/producers/field_character/source_adapter.h"

#include <cstring>

namespace {

// Turns a captured record into a drawable quad in stages, each of which can stop the build with
// its own result code. The record's contract, eligibility and status are checked first, then the
// actor's matrix and view position are composed and the four corners projected. The screen
// positions are joined with the recorded material and draw state in an adapter input, which
// od_field_character_adapter_build validates and converts to a fixed-point quad. The candidate
// function wraps this path and adds the draw state, while
// od_field_character_adapter_build_primitive later checks a quad again and converts it for the
// renderer. Outputs are zeroed on entry, so a stage that fails early leaves no partial result.
bool all_zero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

// Gathers the conditions that the arithmetic further down relies on, so it must pass before any
// other field of the record is used. The digest is compared last, after the plain field tests, and
// a matching digest does not excuse a wrong constant.
bool contract_holds(const FieldCharacterSource& s) {
  if (s.header != OD_FIELD_CHARACTER_SOURCE_HEADER || !s.producer_pc || !s.binding_kind || !s.actor_count) return false;
  // The index is zero-based: with 3 actors, 0 to 2 pass. The line above has already refused a
  // count of 0.
  if (s.actor_index >= s.actor_count || s.actor_valid != 1) return false;
  if (all_zero(s.game_identity, 32) || all_zero(s.manifest_identity, 32)) return false;
  if (!s.capture_sequence || !s.binding_generation_second) return false;
  if (s.reads < 1 || s.reads > OD_FIELD_CHARACTER_SOURCE_MAX_READS || !s.bytes_read) return false;
  if (s.ordering_valid[0] != 1 || s.ordering_valid[1] != 1) return false;
  if (s.world_valid != 1 || s.contract_valid != 1 || s.projection_valid != 1 || s.buffer_valid != 1) return false;
  if (s.status_mask != 0x1F || s.projection_format != 0x0110) return false;
  if (s.basis_shift != 12 || s.matrix_shift != 12 || s.unit != 4096 || s.scale_factor != 3072) return false;
  // The two shifts the build applies: a sealed record with any other would
  // shift past the word.
  if (s.scale_shift != (s.large_scale ? 14 : 12) || s.ordering_shift > 31) return false;
  if (s.seal[0] != 1 || s.seal[1] != 1) return false;
  for (uint8_t check : s.checks)
    if (check != 1) return false;
  for (uint32_t word : s.reserved_tail)
    if (word) return false;
  return od_field_character_source_digest_matches(&s);
}

// The tests run in priority order, so one word with several bits gives one result: 0x41 reports
// the low group although bit 6 is set too. Bits outside the three masks still fail, for example
// 0x20, and only 0 lets the build go on.
uint32_t status_result(uint32_t flags) {
  if (flags & 0x1Fu) return OD_FC_ADAPTER_STATUS_LOW;
  if (flags & 0x40u) return OD_FC_ADAPTER_STATUS_OR_HOST_STEP;
  if (flags & 0x180u) return OD_FC_ADAPTER_STATUS_HIGH;
  return flags ? OD_FC_ADAPTER_STATUS_OR_HOST_STEP : OD_FC_ADAPTER_OK;
}

Host3dVector vector_of(const int16_t v[3]) { return Host3dVector{v[0], v[1], v[2]}; }

// The actor's basis: side = normal(z x up), forward = normal(side x up),
// rows side, up, forward.
bool actor_basis(const FieldCharacterSource& s, int16_t basis[3][3]) {
  // 4096 stands for 1.0 in this 12-bit fixed point. With up along negative y, z x up points along
  // positive x, and side x up then points along negative z.
  const Host3dVector z{0, 0, 4096}, up = vector_of(s.up);
  Host3dVector cross{}, side{}, forward{};
  uint32_t flags = 0;
  if (!od_host_3d_op12(&z, &up, &cross, &flags) || !od_host_3d_vector_normal(&cross, &side)) return false;
  if (!od_host_3d_op12(&side, &up, &cross, &flags) || !od_host_3d_vector_normal(&cross, &forward)) return false;
  // Only side and forward were normalised; up enters the basis with the length it has in the
  // record.
  const Host3dVector rows[3] = {side, up, forward};
  for (int i = 0; i < 3; ++i) {
    basis[i][0] = int16_t(rows[i].x);
    basis[i][1] = int16_t(rows[i].y);
    basis[i][2] = int16_t(rows[i].z);
  }
  return true;
}

// M = R x B column by column, V = R x position + T, then M scaled by
// (scale x 3072) >> shift, rounded toward negative infinity.
bool actor_transform(const FieldCharacterSource& s, const int16_t basis[3][3], Host3dMatrix& m, Host3dVector& view) {
  Host3dState world{};
  std::memcpy(world.rotation, s.world_rotation, sizeof world.rotation);
  std::memcpy(world.translation, s.world_translation, sizeof world.translation);
  uint32_t flags = 0;
  // Column j of the basis, turned by the world rotation, becomes column j of M. Feeding rows
  // instead would multiply by the transposed basis.
  for (int j = 0; j < 3; ++j) {
    const Host3dVertex column{basis[0][j], basis[1][j], basis[2][j], 0};
    Host3dVertex ir{};
    if (!od_host_3d_rtir(&world, &column, &ir, &flags)) return false;
    m.rotation[0][j] = ir.x;
    m.rotation[1][j] = ir.y;
    m.rotation[2][j] = ir.z;
  }
  const Host3dVector position{s.position[0], s.position[1], s.position[2]};
  // The position needs the translation as well, hence a different operation from the one used for
  // the columns. The scale below is applied to the matrix alone, so it changes the actor's size
  // and not its place.
  if (!od_host_3d_rt(&world, &position, &view, &flags)) return false;
  int32_t scaled[3];
  // With a factor of 3072, a scale of 4096 gives 3072 at shift 12 and 768 at shift 14. The right
  // shift rounds down, so a scale of -1 at shift 12 gives -1 where a division would give 0.
  for (int k = 0; k < 3; ++k) scaled[k] = (int32_t(s.scale[k]) * int32_t(s.scale_factor)) >> s.scale_shift;
  const Host3dVector scale{scaled[0], scaled[1], scaled[2]};
  return od_host_3d_scale_matrix(&m, &scale) != 0;
}

// The window values are five-bit fields and the flags must be exactly 0 or 1. All parameters are
// unsigned, so upper bounds are enough.
bool window_and_flags_valid(uint8_t mx, uint8_t my, uint8_t ox, uint8_t oy, uint8_t dither, uint8_t set,
                            uint8_t check, uint8_t semi) {
  return mx <= 31 && my <= 31 && ox <= 31 && oy <= 31 && dither <= 1 && set <= 1 && check <= 1 && semi <= 1;
}

// Both corners belong to the area, so x0 equal to x1 is valid and one pixel wide. The offsets
// cover a signed 11-bit range.
bool area_valid(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, int16_t ox, int16_t oy) {
  return x0 <= x1 && x1 <= 1023 && y0 <= y1 && y1 <= 1023 && ox >= -1024 && ox <= 1023 && oy >= -1024 && oy <= 1023;
}

// Page bits 7 and 8 hold the colour mode, and mode 3 is refused: 0x0180 fails although it is below
// 512. The CLUT x must be a multiple of 16, so 1008 is the last valid start.
bool material_valid(uint16_t page, uint16_t clut_x, uint16_t clut_y) {
  return page <= 511 && ((page >> 7) & 3u) != 3u && clut_x <= 1008 && (clut_x & 15u) == 0 && clut_y <= 511;
}

}  // namespace

// Clears whichever outputs exist before the null test, so a refused call does not leave an old
// quad behind. The checks run from contract to eligibility to status, and the first that fails
// decides the result.
uint32_t od_field_character_source_adapter_build(const FieldCharacterSource* record, FieldCharacterAdapterQuad* out_quad,
                                                 FieldCharacterCandidateBlock* out_block) {
  if (out_quad) std::memset(out_quad, 0, sizeof *out_quad);
  if (out_block) std::memset(out_block, 0, sizeof *out_block);
  if (!record || !out_quad || !out_block) return OD_FC_ADAPTER_NULL;
  const FieldCharacterSource& s = *record;
  if (!contract_holds(s)) return OD_FC_ADAPTER_CONTRACT;
  if (s.global_flag_set != 0 || s.mode_eligible != 1 || s.state_eligible != 1) return OD_FC_ADAPTER_NOT_ELIGIBLE;
  if (const uint32_t status = status_result(s.status_flags)) return status;

  int16_t basis[3][3];
  Host3dMatrix m{};
  Host3dVector view{};
  if (!actor_basis(s, basis) || !actor_transform(s, basis, m, view)) return OD_FC_ADAPTER_STATUS_OR_HOST_STEP;

  Host3dQuadInput input{};
  std::memcpy(input.vertices, s.corners, sizeof input.vertices);
  // The corners are projected with the composed actor matrix and view position, not with the world
  // transform from the record, which is already contained in them.
  std::memcpy(input.state.rotation, m.rotation, sizeof m.rotation);
  input.state.r33_high = m.r33_high;
  input.state.translation[0] = view.x;
  input.state.translation[1] = view.y;
  input.state.translation[2] = view.z;
  input.state.screen_offset_x = s.screen_offset_x;
  input.state.screen_offset_y = s.screen_offset_y;
  input.state.projection_distance = s.projection_distance;
  input.state.average_z_scale = s.average_z_scale;
  Host3dQuadResult projection{};
  if (!od_host_3d_rot_average4(&input, &projection)) return OD_FC_ADAPTER_STATUS_OR_HOST_STEP;

  FieldCharacterAdapterInput quad_input{};
  // Projected position i is paired with u[i] and v[i], so the corner order in the record must be
  // the same in all three arrays.
  for (int i = 0; i < 4; ++i) {
    quad_input.vertices[i] = FieldCharacterAdapterInputVertex{projection.positions[i].screen_x,
                                                              projection.positions[i].screen_y, s.u[i], s.v[i]};
  }
  // Red goes in the low byte and green in the high byte: red 0x80 and green 0x40 give 0x4080. The
  // primitive builder unpacks them in the same order.
  quad_input.color_rg = uint16_t(s.color[0] | (s.color[1] << 8));
  quad_input.color_b = s.color[2];
  quad_input.texture_page = s.texture_page;
  quad_input.clut_x = s.clut_x;
  quad_input.clut_y = s.clut_y;
  quad_input.area_x0 = s.area_x0;
  quad_input.area_y0 = s.area_y0;
  quad_input.area_x1 = s.area_x1;
  quad_input.area_y1 = s.area_y1;
  quad_input.offset_x = s.offset_x;
  quad_input.offset_y = s.offset_y;
  quad_input.window_mask_x = s.window_mask_x;
  quad_input.window_mask_y = s.window_mask_y;
  quad_input.window_offset_x = s.window_offset_x;
  quad_input.window_offset_y = s.window_offset_y;
  quad_input.dither = s.dither;
  quad_input.mask_set = s.mask_set;
  quad_input.mask_check = s.mask_check;
  quad_input.semi_transparent = s.semi_transparent;
  // Page, CLUT, area and window ranges are tested here and not in contract_holds, and a failure is
  // reported as a contract failure too. The block is filled only afterwards, so both outputs are
  // zero in that case.
  if (od_field_character_adapter_build(&quad_input, out_quad) != 0) return OD_FC_ADAPTER_CONTRACT;

  std::memcpy(out_block->matrix, m.rotation, sizeof out_block->matrix);
  out_block->projection = projection;
  // The unsigned conversion makes the shift fill with zeros, and contract_holds has limited the
  // shift to 31. An order_z of 1000 with shift 2 gives index 250.
  out_block->ordering_index = uint32_t(projection.order_z) >> s.ordering_shift;
  return OD_FC_ADAPTER_OK;
}

// Reduces the adapter's results to 0 for success, 1 for null, 7 for status or host-step failures
// and 5 for the rest. On failure the candidate stays zeroed, so valid is 0.
uint32_t od_field_character_runtime_build_candidate(const FieldCharacterSource* record, FieldCharacterCandidate* out) {
  if (!out) return 1;
  std::memset(out, 0, sizeof *out);
  if (!record) return 1;
  const uint32_t result = od_field_character_source_adapter_build(record, &out->quad, &out->block);
  if (result == OD_FC_ADAPTER_NULL) return 1;
  // A range test on the result codes: it depends on their numeric order, and a code inserted
  // between these two would also become 7.
  if (result >= OD_FC_ADAPTER_STATUS_OR_HOST_STEP && result <= OD_FC_ADAPTER_STATUS_HIGH) return 7;
  if (result != OD_FC_ADAPTER_OK) return 5;
  const FieldCharacterSource& s = *record;
  // Filled by position, so the values must follow the field order of GpuDrawState.
  // Semi-transparency is not among them and travels in the quad.
  out->draw_state = GpuDrawState{s.area_x0,       s.area_y0,       s.area_x1,         s.area_y1,
                                 s.offset_x,      s.offset_y,      s.window_mask_x,   s.window_mask_y,
                                 s.window_offset_x, s.window_offset_y, s.dither, s.mask_set, s.mask_check};
  out->valid = 1;
  return 0;
}

// Replaces the area, offset, window, dither and mask fields, and leaves vertices, colour, page,
// CLUT and semi-transparency alone. Nothing is validated here, so call it before
// od_field_character_adapter_build, which does check the ranges. Both pointers must be non-null.
void od_field_character_adapter_apply_draw_state(FieldCharacterAdapterInput* in, const GpuDrawState* d) {
  in->area_x0 = d->draw_left;
  in->area_y0 = d->draw_top;
  in->area_x1 = d->draw_right;
  in->area_y1 = d->draw_bottom;
  in->offset_x = d->offset_x;
  in->offset_y = d->offset_y;
  in->window_mask_x = d->window_mask_x;
  in->window_mask_y = d->window_mask_y;
  in->window_offset_x = d->window_offset_x;
  in->window_offset_y = d->window_offset_y;
  in->dither = d->dither;
  in->mask_set = d->set_mask;
  in->mask_check = d->check_mask;
}

uint32_t od_field_character_adapter_build(const FieldCharacterAdapterInput* in, FieldCharacterAdapterQuad* out) {
  if (!out) return 1;
  std::memset(out, 0, sizeof *out);
  if (!in) return 1;
  // All ranges are tested before the first write, so result 2 comes with a zeroed quad whose valid
  // is 0.
  if (!material_valid(in->texture_page, in->clut_x, in->clut_y) ||
      !area_valid(in->area_x0, in->area_y0, in->area_x1, in->area_y1, in->offset_x, in->offset_y) ||
      !window_and_flags_valid(in->window_mask_x, in->window_mask_y, in->window_offset_x, in->window_offset_y,
                              in->dither, in->mask_set, in->mask_check, in->semi_transparent))
    return 2;
  for (int i = 0; i < 4; ++i) {
    const FieldCharacterAdapterInputVertex& v = in->vertices[i];
    // Positions and u, v become 16.16 fixed point: 100 turns into 6553600. The screen values may
    // be negative and are shifted as unsigned, because a left shift of a negative signed value is
    // undefined before C++20; -2 gives 0xFFFE0000, which is -131072.
    out->vertices[i] = FieldCharacterAdapterVertex{int32_t(uint32_t(int32_t(v.x)) << 16),
                                                   int32_t(uint32_t(int32_t(v.y)) << 16),
                                                   int32_t(v.u) << 16,
                                                   int32_t(v.v) << 16,
                                                   in->color_rg,
                                                   in->color_b};
  }
  out->texture_page = in->texture_page;
  // The page word is split into fields here and below. For 0x0095, page_x is 5, page_y is 1,
  // blend_mode is 0 and color_mode is 1.
  out->page_x = in->texture_page & 0xFu;
  out->page_y = (in->texture_page >> 4) & 1u;
  out->clut_x = in->clut_x;
  out->clut_y = in->clut_y;
  out->area_x0 = in->area_x0;
  out->area_y0 = in->area_y0;
  out->area_x1 = in->area_x1;
  out->area_y1 = in->area_y1;
  out->offset_x = in->offset_x;
  out->offset_y = in->offset_y;
  out->color_mode = uint8_t((in->texture_page >> 7) & 3u);
  out->blend_mode = uint8_t((in->texture_page >> 5) & 3u);
  out->window_mask_x = in->window_mask_x;
  out->window_mask_y = in->window_mask_y;
  out->window_offset_x = in->window_offset_x;
  out->window_offset_y = in->window_offset_y;
  out->dither = in->dither;
  out->mask_set = in->mask_set;
  out->mask_check = in->mask_check;
  out->semi_transparent = in->semi_transparent;
  out->valid = 1;
  return 0;
}

// Accepts a quad only if it still agrees with itself: the ranges are tested again and the split
// page fields must equal those derived from texture_page. Changing one without the other gives 2.
uint32_t od_field_character_adapter_build_primitive(const FieldCharacterAdapterQuad* q, RenderPrimitive* out) {
  if (!out) return 1;
  std::memset(out, 0, sizeof *out);
  if (!q) return 1;
  const uint16_t page = q->texture_page;
  if (q->valid != 1 || !material_valid(page, q->clut_x, q->clut_y) || q->page_x != (page & 0xFu) ||
      q->page_y != ((page >> 4) & 1u) || q->color_mode != ((page >> 7) & 3u) || q->blend_mode != ((page >> 5) & 3u) ||
      !area_valid(q->area_x0, q->area_y0, q->area_x1, q->area_y1, q->offset_x, q->offset_y) ||
      !window_and_flags_valid(q->window_mask_x, q->window_mask_y, q->window_offset_x, q->window_offset_y, q->dither,
                              q->mask_set, q->mask_check, q->semi_transparent))
    return 2;
  // Corners are gathered in a local quad, so a refusal in the middle of the loop leaves the output
  // zeroed.
  RenderQuad quad{};
  for (int i = 0; i < 4; ++i) {
    const FieldCharacterAdapterVertex& v = q->vertices[i];
    // Joining the four values with OR tests all their fractions at once. An x of 0x00648000, which
    // is 100.5, is refused and not rounded.
    const bool integral = ((v.x | v.y | v.u | v.v) & 0xFFFF) == 0;
    // Keeps u and v within 0 to 255, so the casts to eight bits below lose nothing.
    if (!integral || v.u < 0 || v.v < 0 || (v.u >> 16) > 255 || (v.v >> 16) > 255) return 2;
    // Every corner must have the colour of corner 0, so a quad with a colour gradient is refused.
    if (v.color_rg != q->vertices[0].color_rg || v.color_b != q->vertices[0].color_b) return 2;
    RenderQuadCorner& c = quad.corners[i];
    c.x = int16_t(v.x >> 16);
    c.y = int16_t(v.y >> 16);
    c.u = uint8_t(v.u >> 16);
    c.v = uint8_t(v.v >> 16);
    c.r = uint8_t(v.color_rg & 0xFFu);
    c.g = uint8_t(v.color_rg >> 8);
    c.b = v.color_b;
  }
  RenderMaterial& m = quad.material;
  m.texture_page = page;
  m.page_x = q->page_x;
  m.page_y = q->page_y;
  m.clut_x = q->clut_x;
  m.clut_y = q->clut_y;
  m.area_left = q->area_x0;
  m.area_top = q->area_y0;
  m.area_right = q->area_x1;
  m.area_bottom = q->area_y1;
  m.offset_x = q->offset_x;
  m.offset_y = q->offset_y;
  m.color_depth = q->color_mode;
  m.window_mask_x = q->window_mask_x;
  m.window_mask_y = q->window_mask_y;
  m.window_offset_x = q->window_offset_x;
  m.window_offset_y = q->window_offset_y;
  m.textured = 1;
  m.semi_transparent = q->semi_transparent;
  // The blend mode is passed on even when semi_transparent is 0.
  m.semi_transparency_mode = q->blend_mode;
  m.dither = q->dither;
  m.set_mask = q->mask_set;
  m.check_mask = q->mask_check;
  // The renderer's own builder has the last word; any answer but built is reported as 2, the same
  // as an invalid quad.
  return od_render_quad_build_primitive(&quad, out) == OD_RENDER_QUAD_BUILT ? 0 : 2;
}
