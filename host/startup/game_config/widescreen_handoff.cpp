// Handing game.toml's widescreen sections to the GPU's widescreen layer, the
// GTE's dome sites and the OpenGL renderer's wide path (see
// game_config_apply.h). Lists go over as they are, in file order; only the
// semantic sites are merged first.
#include <map>
#include <vector>

#include "host/runtime/runtime_settings.h"
#include "host/startup/game_config/game_config_apply.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_config.h"

using CorvaneV4::GameConfig;

namespace {

// The setters below take a pointer and a signed 32-bit count, so a list's size is narrowed in this
// one place. An empty list gives 0, and its data() may then be null.
int32_t count_of(const std::vector<uint32_t>& list) { return int32_t(list.size()); }

// Splits each list of site records into columns, because the setters take parallel arrays. Entry i
// of address, expected and result must describe the same site, so each pass of a loop adds exactly
// one entry to every column in use.
void hand_over_word_sites(const GameConfig& c) {
  std::vector<uint32_t> address, expected;
  for (const auto& s : c.signed_x_bound_sites) {
    address.push_back(s.address);
    expected.push_back(s.expected);
  }
  // The columns are locals that are emptied and refilled right after this call, so the pointers
  // hold good only while it runs.
  gpu_ws_set_signed_x_bound_sites(address.data(), expected.data(), count_of(address));

  // Without clearing, the bound sites would be handed over a second time ahead of the cull keep
  // sites, and address would be longer than the new result column.
  address.clear();
  expected.clear();
  std::vector<int32_t> result;
  for (const auto& s : c.cull_keep_sites) {
    address.push_back(s.address);
    expected.push_back(s.expected);
    result.push_back(s.result);
  }
  gpu_ws_set_cull_keep_sites(address.data(), expected.data(), result.data(), count_of(address));

  address.clear();
  expected.clear();
  for (const auto& s : c.cull_angle_sites) {
    address.push_back(s.address);
    expected.push_back(s.expected);
  }
  gpu_ws_set_angle_sites(address.data(), expected.data(), count_of(address));
}

void hand_over_aspect_cone(const GameConfig& c) {
  std::vector<uint32_t> address, expected;
  std::vector<int32_t> threshold, object_reg, x_reg, z_reg, y_reg, guard;
  for (const auto& s : c.aspect_cone_sites) {
    address.push_back(s.address);
    expected.push_back(s.expected);
    threshold.push_back(s.cosine_threshold);
    object_reg.push_back(s.object_reg);
    x_reg.push_back(s.x_reg);
    z_reg.push_back(s.z_reg);
    y_reg.push_back(s.y_reg);
    // The guard column holds int32_t like its neighbours, so the flag travels as 1 or 0.
    guard.push_back(s.queue_guard ? 1 : 0);
  }
  // The count covers the eight per-site columns only. The three queue arrays at the end go over
  // without a length, so their size is a fixed agreement with the setter. The register columns
  // share one type and z comes before y: a swapped pair would still compile.
  gpu_ws_set_aspect_cone(address.data(), expected.data(), threshold.data(), object_reg.data(), x_reg.data(),
                         z_reg.data(), y_reg.data(), guard.data(), count_of(address), c.aspect_cone_forward_addr,
                         c.aspect_cone_object_type_offset, c.aspect_cone_hysteresis_pixels,
                         c.aspect_cone_queue_reserve, c.aspect_cone_queue_count_addrs.data(),
                         c.aspect_cone_queue_capacities.data(), c.aspect_cone_queue_type_masks.data());
}

}  // namespace

// Merges eight address lists into one entry per address. The ordered map both drops duplicates and
// sorts, so the result runs upwards by address whatever the file order was.
std::vector<HostSemanticCullSite> host_semantic_cull_sites(const GameConfig& c) {
  // The order here carries meaning: a list's position plus one is the kind of its sites. Moving a
  // list renumbers them and also changes which kind wins a shared address.
  const std::vector<uint32_t>* lists[8] = {&c.screen_bias_sites,      &c.world_range_sites,
                                           &c.left_edge_sites,        &c.masked_screen_x_sites,
                                           &c.frustum_plane_x_sites,  &c.signed_screen_x_sites,
                                           &c.depth_bound_sites,      &c.xclip_bound_load_sites};
  // Addresses compare in their physical form; a later list's kind wins.
  std::map<uint32_t, uint8_t> kinds;
  // Kinds start at 1, hence the index of kind - 1. Example: 0x80012340 in left_edge_sites (kind 3)
  // and 0x00012340 in depth_bound_sites (kind 7) both become key 0x00012340, which ends with kind
  // 7.
  for (uint8_t kind = 1; kind <= 8; ++kind)
    for (uint32_t address : *lists[kind - 1]) kinds[address & 0x1FFFFFFF] = kind;
  std::vector<HostSemanticCullSite> sites;
  // The sites carry the masked address, not the one written in the file.
  for (const auto& [address, kind] : kinds) sites.push_back({address, kind});
  return sites;
}

// Spreads one parsed configuration over the host's presentation state, the runtime settings and
// the renderer's setters. Nearly all calls are unconditional, so an empty list still reaches its
// setter with a count of 0; only the screen size immediates and the backdrop sites are left out
// when empty.
void host_hand_over_widescreen(const GameConfig& c) {
  // The sprite anchor goes to the widescreen layer with the aspect, when the
  // presentation configures it.
  g_host_presentation.ws_margin = int32_t(c.sprite_anchor_addr);
  g_host_presentation.ws_flag = c.hud_sprt_squash ? 1 : 0;
  host_runtime_settings().ws_configured = c.offer;
  gpu_ws_set_auto_ui_squash(c.auto_ui_squash);
  gpu_ws_set_full_2d(c.full_2d);
  gpu_ws_bg2d_configure(int32_t(c.bg2d_layer_base), int32_t(c.bg2d_ring_base), int32_t(c.bg2d_map_size_addr),
                        int32_t(c.bg2d_layer_stride_addr), int32_t(c.bg2d_ring_cols), int32_t(c.bg2d_layer_count),
                        int32_t(c.bg2d_layer_struct_stride), int32_t(c.bg2d_packet_cap));
  gpu_ws_set_gte_game_mode(c.gte_game_mode);
  gpu_ws_set_precise_nclip(c.precise_nclip);
  gpu_ws_set_gameplay_state_gate(c.gameplay_state_addr, c.gameplay_state_values.data(),
                                 count_of(c.gameplay_state_values));
  g_host_presentation.native_wide = c.native_wide ? 1 : 0;
  gpu_ws_set_nw_hud_corners(c.nw_hud_corners);
  gpu_ws_set_nw_left_hud_packet_range(c.nw_left_hud_packet_lo, c.nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(c.nw_backdrop);
  gpu_ws_set_nw_flat_backdrop(c.nw_flat_backdrop);
  gpu_ws_set_nw_phase_backdrop(c.nw_phase_backdrop);
  gpu_ws_set_nw_textured_edges(c.nw_textured_edges, c.nw_textured_edge_scale);
  // The sense is inverted: nw_full_mirror set in the file turns the fast wide path off.
  gl_renderer_set_wide_fast(!c.nw_full_mirror);
  gpu_ws_set_clear_reveal(c.clear_reveal);
  gpu_ws_set_cull_guard_pixels(c.guard_pixels);
  gpu_ws_set_activation_guard_pixels(c.activation_guard_pixels);
  gpu_ws_set_explicit_cull_sites(c.bias_sites.data(), count_of(c.bias_sites), c.slti_sites.data(),
                                 count_of(c.slti_sites), c.range_sites.data(), count_of(c.range_sites));
  gpu_ws_set_slti_lower_cull_sites(c.slti_lower_sites.data(), count_of(c.slti_lower_sites));
  gpu_ws_set_negsub_cull_sites(c.negsub_sites.data(), count_of(c.negsub_sites));
  gpu_ws_set_vxrange_cull_sites(c.vxrange_sites.data(), count_of(c.vxrange_sites));
  gpu_ws_set_depth_cull_sites(c.depth_sites.data(), count_of(c.depth_sites));
  gpu_ws_set_plane_nx_sites(c.plane_nx_sites.data(), count_of(c.plane_nx_sites));
  gpu_ws_set_xclip_load_sites(c.xclip_load_sites.data(), count_of(c.xclip_load_sites));

  std::vector<uint32_t> address;
  std::vector<uint8_t> kind;
  // The returned vector lives until the loop ends, and splitting it by site keeps address and kind
  // in step.
  for (const HostSemanticCullSite& s : host_semantic_cull_sites(c)) {
    address.push_back(s.address);
    kind.push_back(s.kind);
  }
  gpu_ws_set_semantic_cull_sites(address.data(), kind.data(), count_of(address));

  hand_over_word_sites(c);
  hand_over_aspect_cone(c);
  gte_ws_configure_dome_sites(c.dome_call_sites.data(), count_of(c.dome_call_sites));
  gpu_ws_set_auto_hooks(c.auto_screen_x, c.auto_backdrop);
  // Both lists share one call, so either one having entries is enough and the other may go with a
  // count of 0. With both empty, the setter is not called and its earlier state stands.
  if (!c.screen_w_imms.empty() || !c.screen_h_imms.empty())
    gpu_ws_set_cull_imms(c.screen_w_imms.data(), count_of(c.screen_w_imms), c.screen_h_imms.data(),
                         count_of(c.screen_h_imms));
  if (!c.backdrop_x_sites.empty()) psx_ws_set_backdrop_sites(c.backdrop_x_sites.data(), count_of(c.backdrop_x_sites));
  gte_ws_count_projections(1);
}
