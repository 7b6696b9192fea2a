// The producer family catalogue (see family_catalogue.h).
#include "game/producers/battle/family_catalogue.h"

#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// Looks up a family's depth settings by position in a constant table and packs them into the word
// a draw carries. The accessor checks the number and then indexes directly, so a row has to sit at
// the index given in its first field. The depth word joins that row's class and bias with the card
// and HUD flags, and the writer stores it in the draw.
constexpr ProducerFamilyRow kRows[OD_RENDER_PRODUCER_FAMILY_COUNT] = {
    {0, 2, 0, "world_models", "opaque 3D meshes with unfloored view Z (native transform / motion poses)"},
    {1, 2, 0, "field_models", "FT3/FT4 model packets projected by RTPS with unfloored view Z"},
    {2, 2, 0, "battle_geometry", "resident battle model dispatcher (RTPS per shared vertex)"},
    {3, 2, 0, "world_terrain_water", "ground occludes models behind hills; decals on it test with a bias"},
    {4, 2, 6, "world_decorations", "props resting on terrain; test with a bias so their base does not sink"},
    {5, 2, 5, "world_entity_shadows", "ground decal; biased so it does not sink (blended texels never write)"},
    {6, 2, 6, "world_effects", "projective particles; opaque texels write, blended ones never do"},
    {7, 2, 5, "field_character_shadow", "ground decal; biased so it does not sink (blended texels never write)"},
    {8, 2, 6, "field_particles", "projective particles; opaque texels write, blended ones never do"},
    {9, 2, 5, "battle_fx", "ripple on the battle floor; biased, blended texels never write"},
    {10, 2, 5, "world_actor_sprites", "billboard card projected per corner; biased so feet stay on the ground"},
    {11, 2, 5, "world_actor_shadow", "billboard shadow on the terrain; biased so it does not sink"},
    {12, 2, 5, "sprites", "field/battle character cards projected per corner; biased feet"},
    {13, 2, 6, "field_residual", "projected gouraud quads; its 2D bars have no depth"},
    {14, 2, 6, "field_f4", "projected POLY_F4; faders and fixed quads have no depth"},
    {15, 2, 6, "field_overlay_projected", "projected overlay FT4 families"},
    {16, 0, 0, "world_clouds", "additive sky layer composed by OT"},
    {17, 0, 0, "world_horizon", "reprojected wide-view backdrop"},
    {18, 0, 0, "world_sky", "backdrop gradient"},
    {19, 0, 0, "world_minimap", "HUD"},
    {20, 0, 0, "field_projected", "prerendered backgrounds: depth is authored by OT, not geometry"},
    {21, 0, 0, "field_zoom", "screen-space zoom overlay"},
    {22, 0, 0, "field_compass", "HUD"},
    {23, 0, 0, "field_lines", "line primitives"},
    {24, 0, 0, "resident_ui", "menus, fonts and UI"},
    {25, 2, 0, "battling_arena", "Battling heightfield and perimeter ring; occludes Gears behind hills"},
    {26, 2, 0, "battling_models", "Gear hierarchy parts at their real depth"},
    {27, 2, 5, "battling_shadows", "ground decal; biased so it does not sink (blended texels never write)"},
    {28, 2, 6, "battling_effects", "projective particles and trails; opaque texels write, blended never do"},
};

// Cards and HUD set both depth flags.
bool flagged(uint32_t family) {
  // Families 19, 22 and 24 have class 0 and bias 0, so these flags are the only bits set in their
  // word. The numbers repeat indices of kRows, so renumbering a family means changing this test
  // too.
  return family == 10 || family == 12 || family == 19 || family == 22 || family == 24;
}

}  // namespace

const ProducerFamilyRow* od_render_producer_family_row(uint32_t family) {
  return family < OD_RENDER_PRODUCER_FAMILY_COUNT ? &kRows[family] : nullptr;
}

// Family 10 gives 0x01010000 | 2 | 5 << 8 = 0x01010502, family 4 gives 0x0602 and family 16 gives
// 0.
uint32_t od_render_producer_depth_word(uint32_t family) {
  uint32_t word = flagged(family) ? 0x01010000u : 0u;
  // A family past the table has no row and is not flagged either, so its word stays 0. The masks
  // keep class and bias from spilling into the flag bytes.
  if (const ProducerFamilyRow* row = od_render_producer_family_row(family))
    word |= (row->depth_class & 0xFFu) | uint32_t(row->depth_bias & 0xFFu) << 8;
  return word;
}

// Replaces the whole tag, old flags included; an unknown family sets it to 0.
void od_render_producer_write_depth_word(GpuSemanticDraw* draw, uint32_t family) {
  if (draw) draw->native_tag = od_render_producer_depth_word(family);
}
