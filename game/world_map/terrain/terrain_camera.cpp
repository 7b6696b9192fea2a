// The camera state every terrain build starts from.
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {

// Field ranges follow the widths of the GPU's drawing registers: area edges are inclusive and lie
// in 0 to 1023, so left equal to right still passes, offsets are signed 11-bit values, and the
// window fields hold 5 bits each.
bool material_valid(const RenderMaterial& m) {
  return m.color_depth == 0 && m.shading == 0 && m.textured && !m.raw_texture && !m.semi_transparent &&
         m.semi_transparency_mode == 0 && m.area_left <= m.area_right && m.area_right < 1024 &&
         m.area_top <= m.area_bottom && m.area_bottom < 1024 && m.offset_x >= -1024 && m.offset_x <= 1023 &&
         m.offset_y >= -1024 && m.offset_y <= 1023 && m.window_mask_x < 32 && m.window_mask_y < 32 &&
         m.window_offset_x < 32 && m.window_offset_y < 32;
}

// Resets out before any check, so a refusal leaves a cleared or partly filled state; use out only
// after OD_WORLD_TERRAIN_OK.
int camera_state(const WorldTerrainSource& s, Host3dState& out) {
  out = Host3dState{};
  // A zero projection distance has to be turned away here because the depth cue slope below
  // divides by it.
  if (!s.projection_distance || s.margin > kMarginLimit || !material_valid(s.material))
    return OD_WORLD_TERRAIN_SEQUENCE;
  for (const WorldTerrainTile& t : s.tiles)
    if (t.present && (t.tile_index > 255 || t.map_index > 80)) return OD_WORLD_TERRAIN_SEQUENCE;
  Host3dMatrix m{};
  if (!od_host_3d_comp_matrix(&s.first_matrix, &s.second_matrix, &m)) return OD_WORLD_TERRAIN_DATA;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.rotation[i][j] = m.rotation[i][j];
    out.translation[i] = m.translation[i];
  }
  out.screen_offset_x = s.screen_offset_x;
  out.screen_offset_y = s.screen_offset_y;
  out.projection_distance = s.projection_distance;
  const bool second = s.fog_mode == 2;
  out.depth_cue_base = second ? kSecondFogDqb : kFogDqb;
  // The slope is stored in 16 bits, so a quotient of -40000 is held at -32768; the cast alone
  // would wrap it to 25536.
  int32_t dqa = (second ? kSecondFogDqaNumerator : kFogDqaNumerator) / int32_t(s.projection_distance);
  if (dqa < -32768) dqa = -32768;
  out.depth_cue_slope = int16_t(dqa);
  const double translation[3] = {double(out.translation[0]), double(out.translation[1]),
                                 double(out.translation[2])};
  od_host_3d_set_native_transform(&out, nullptr, translation);
  return OD_WORLD_TERRAIN_OK;
}

}  // namespace terrain

namespace terrain {

// Call this while ctx still holds the routine's entry state, since the caller is read from the
// return address register. Nothing is range checked here: valid is set regardless, and the
// capture's request_valid judges the values.
WorldTerrainRequest make_request(const PsxCpuContext& ctx, uint64_t sequence, const GpuDrawState& draw,
                                 uint32_t margin, bool unculled) {
  WorldTerrainRequest r{};
  r.sequence = sequence;
  r.caller = ctx.gpr[31];
  r.screen_offset_x = int32_t(ctx.gte_ctrl[24]);
  r.screen_offset_y = int32_t(ctx.gte_ctrl[25]);
  r.margin = margin;
  r.projection_distance = uint16_t(ctx.gte_ctrl[26]);
  r.area_left = draw.draw_left;
  r.area_top = draw.draw_top;
  r.area_right = draw.draw_right;
  r.area_bottom = draw.draw_bottom;
  r.offset_x = draw.offset_x;
  r.offset_y = draw.offset_y;
  r.window_mask_x = draw.window_mask_x;
  r.window_mask_y = draw.window_mask_y;
  r.window_offset_x = draw.window_offset_x;
  r.window_offset_y = draw.window_offset_y;
  r.dither = draw.dither;
  r.set_mask = draw.set_mask;
  r.check_mask = draw.check_mask;
  r.valid = 1;
  r.unculled = unculled;
  return r;
}

namespace {
bool plain16(void* user, uint32_t address, uint16_t* out) {
  const auto* ctx = static_cast<const PsxCpuContext*>(user);
  if (!ctx || !ctx->load16 || !out) return false;
  *out = uint16_t(ctx->load16(address));
  return true;
}
bool plain32(void* user, uint32_t address, uint32_t* out) {
  const auto* ctx = static_cast<const PsxCpuContext*>(user);
  if (!ctx || !ctx->load32 || !out) return false;
  *out = ctx->load32(address);
  return true;
}
}  // namespace

// The reader borrows ctx, which must outlive it. The const_cast only fits the untyped user
// pointer; both callbacks cast back to const and just load. They filter no addresses, which is
// left to the capture's Reader.
WorldSourceReader plain_reader(const PsxCpuContext& ctx, uint64_t sequence) {
  return WorldSourceReader{const_cast<PsxCpuContext*>(&ctx), plain16, plain32, sequence, 1};
}

// Address bits 29 to 31 select the segment: 0, 4 and 5 are the three views of the same main RAM.
// The end is summed in 64 bits so a huge length cannot wrap. For example 0x801FFFFC with length 4
// ends exactly at 0x200000 and passes, while length 8 fails.
bool ram_range(uint32_t address, uint64_t length) {
  if ((address & 3) || !length) return false;
  const uint32_t top = address >> 29;
  if (top != 0 && top != 4 && top != 5) return false;
  return uint64_t(address & 0x1FFFFFFFu) + length <= 0x200000u;
}

}  // namespace terrain
