// The widescreen layer's configuration as start-up hands it over from
// game.toml: the switches, the background-2D values, the gameplay gate, the
// cull and guard widths and the guest code sites (cull, keep, signed bound,
// angle, aspect cone, backdrop) with their capacities. Every guest address is
// stored masked to its physical form (0x1FFFFFFF); a setter replaces what it
// set before, and a list longer than its table keeps only its first entries.
//
// Set on the main thread before the guest runs (the host's video settings may
// change the switches between frames); read by the widescreen layer. The
// screen immediates start as 320 and 321 (width) and 224 and 241 (height).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API int gpu_ws_set_full_2d(int on);
PSX_API int gpu_ws_set_gte_game_mode(int on);
// The precise NCLIP switch; setting it re-derives whether PGXP runs.
PSX_API void gpu_ws_set_precise_nclip(int on);
PSX_API int gpu_ws_precise_nclip_get(void);
// Also forgets the ordering-table pre-pass's UI items and squash counters.
PSX_API void gpu_ws_set_auto_ui_squash(int on);
PSX_API int gpu_ws_set_clear_reveal(int on);
// Returns the backdrop flag.
PSX_API int gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
PSX_API int gpu_ws_set_nw_hud_corners(int on);
PSX_API void gpu_ws_set_nw_hud_tag_rects(int on);
PSX_API int gpu_ws_set_nw_backdrop(int on);
PSX_API int gpu_ws_set_nw_flat_backdrop(int on);
PSX_API int gpu_ws_set_nw_phase_backdrop(int on);
PSX_API int gpu_ws_set_nw_textured_edges(int on, int32_t edge_percent);
PSX_API void gpu_ws_set_nw_left_hud_packet_range(uint32_t low, uint32_t high);
// The textured-edge percentage, for the OpenGL renderer.
PSX_DATA int32_t g_ws_tex_edge_pct;

// The eight values of the background-2D layer, in game.toml's order (see
// ws_hooks.h for what they describe), and its two switches: a layer may
// scroll relative to its parent layer, and the refill may run once per frame
// at the first column query (both start on).
PSX_API void gpu_ws_bg2d_configure(int32_t layer_base, int32_t ring_base, int32_t map_size_addr,
                                   int32_t layer_stride_addr, int32_t ring_cols, int32_t layer_count,
                                   int32_t layer_struct_stride, int32_t packet_cap);
PSX_API void gpu_ws_bg2d_set_parent_links(int on);
PSX_API void gpu_ws_kestrun_set_freshfix(int on);
PSX_API int gpu_ws_kestrun_freshfix_get(void);
// Widescreen only while the word at address holds one of the values (at most
// 16 kept); address 0 means no gate.
PSX_API void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int32_t count);

// Pixels, clamped to 0..256; each returns 0.
PSX_API int gpu_ws_set_cull_guard_pixels(int32_t pixels);
PSX_API int gpu_ws_set_activation_guard_pixels(int32_t pixels);
PSX_API int gpu_ws_set_temporal_cull_guard_pixels(int32_t pixels);

// Site lists of 64 addresses each.
PSX_API void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                            int32_t slti_count, const uint32_t* range, int32_t range_count);
PSX_API void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int32_t count);
PSX_API void gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int32_t count);
PSX_API void gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int32_t count);
PSX_API void gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int32_t count);
PSX_API void gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int32_t count);
PSX_API void gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int32_t count);
// Address-to-kind pairs (kinds 1..8; kind 0 is skipped), at most 128, kept
// sorted by address. A null list or a count of 0 or less empties the table.
PSX_API void gpu_ws_set_semantic_cull_sites(const uint32_t* addresses, const uint8_t* kinds, int32_t count);
// The kind of a semantic site, 0 for none.
PSX_API int psx_ws_semantic_cull_site(uint32_t address);
PSX_API void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                        int32_t count);
PSX_API void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
// Also clears the angle statistics.
PSX_API void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count);
// The screen width and height immediates, 8 each; a list is replaced only
// when given with a positive count.
PSX_API void gpu_ws_set_cull_imms(const uint32_t* widths, int32_t width_count, const uint32_t* heights,
                                  int32_t height_count);
// Aspect-cone sites (64) with their per-site values (a null array stores 0,
// a null guard-flag array stores 1) and the cone's shared values (hysteresis
// and reserve clamped to 0..256); the three queue triples may be null
// (zeros). Also clears the hysteresis table and the cone's counters.
PSX_API void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* thresholds,
                                    const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                                    const int32_t* y_regs, const int32_t* queue_guards, int32_t count,
                                    uint32_t forward_addr, int32_t object_type_offset, int32_t hysteresis_pixels,
                                    int32_t queue_reserve, const uint32_t* queue_count_addrs,
                                    const int32_t* queue_capacities, const uint32_t* queue_type_masks);
// Backdrop X sites, 16.
PSX_API void psx_ws_set_backdrop_sites(const uint32_t* addresses, int32_t count);
// The split-screen viewport of a netplay session (side 1: the right half).
PSX_API void gpu_ws_set_netplay_local_viewport(int on, int side);

#ifdef __cplusplus
namespace gpu_ws {

inline constexpr int kSiteListCapacity = 64;
inline constexpr int kSemanticCapacity = 128;
inline constexpr int kImmCapacity = 8;
inline constexpr int kGateValueCapacity = 16;
inline constexpr int kBackdropCapacity = 16;

struct SiteList {
  uint32_t address[kSiteListCapacity];
  int32_t count;
};

struct WordSite {
  uint32_t address;
  uint32_t expected;
  int32_t result;  // keep sites: the forced result, 0 or 1
};

struct ConeSite {
  uint32_t address, expected;
  int32_t threshold, object_reg, x_reg, z_reg, y_reg, queue_guard;
};

// What the setters stored.
struct Config {
  int full_2d, gte_game_mode, precise_nclip, auto_ui_squash, clear_reveal, auto_cull, auto_backdrop;
  int nw_hud_corners, nw_hud_tag_rects, nw_backdrop, nw_flat_backdrop, nw_phase_backdrop, nw_textured_edges;
  int32_t nw_textured_edge_percent;
  uint32_t nw_left_hud_packet_lo, nw_left_hud_packet_hi;
  int32_t bg2d[8];  // layer base, ring base, map size, layer stride, ring columns, layers, record bytes, cap
  int bg2d_parent_links, bg2d_fresh_refill;
  uint32_t gate_address;
  uint32_t gate_values[kGateValueCapacity];
  int32_t gate_count;
  int32_t cull_guard_pixels, activation_guard_pixels, temporal_cull_guard_pixels;
  SiteList bias, slti, range, slti_lower, negsub, vxrange, depth, plane_nx, xclip_load;
  uint32_t semantic_address[kSemanticCapacity];
  uint8_t semantic_kind[kSemanticCapacity];
  int32_t semantic_count;
  WordSite keep[kSiteListCapacity];
  int32_t keep_count;
  WordSite signed_x_bound[kSiteListCapacity];
  int32_t signed_x_bound_count;
  WordSite angle[kSiteListCapacity];
  int32_t angle_count;
  uint32_t width_imms[kImmCapacity], height_imms[kImmCapacity];
  int32_t width_imm_count, height_imm_count;
  ConeSite cone[kSiteListCapacity];
  int32_t cone_count;
  uint32_t cone_forward_addr;
  int32_t cone_object_type_offset, cone_hysteresis_pixels, cone_queue_reserve;
  uint32_t cone_queue_count_addrs[3];
  int32_t cone_queue_capacities[3];
  uint32_t cone_queue_type_masks[3];
  SiteList backdrop;
  int netplay_viewport_on, netplay_viewport_side;
};

// The store itself; written only by the setters above.
extern Config g_config;
inline const Config& config() { return g_config; }

}  // namespace gpu_ws
#endif
