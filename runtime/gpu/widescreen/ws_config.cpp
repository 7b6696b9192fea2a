// The widescreen configuration store (see ws_config.h). Flags are kept as
// 0/1; counts are clamped to each table's capacity.
#include "runtime/gpu/widescreen/ws_config.h"

#include <algorithm>
#include <iterator>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

// Holds one process-wide configuration that setters overwrite in place and readers take by const
// reference, with no locking. Setters reduce their input on entry: switches become 0 or 1, site
// addresses become physical, and counts are cut to table size. Two plain globals mirror parts of
// the store, so code that changes the textured-edge percentage or a site table must update its
// mirror too. Some setters also call into other modules after storing, to drop state that belonged
// to the old settings or to apply the new ones.
PSX_DEFINE int32_t g_ws_tex_edge_pct = 0;
// Nonzero when automatic culling is on or at least one site table has an entry. It is derived by
// refresh_site_flag and is not set directly anywhere else here.
PSX_DEFINE int32_t g_ws_site_tables_active = 0;

namespace gpu_ws {
namespace {

Config defaults() {
  // Value initialisation zeroes every switch, count and table, so only the nonzero defaults need
  // spelling out below.
  Config c{};
  c.width_imms[0] = 320;
  c.width_imms[1] = 321;
  c.width_imm_count = 2;
  c.height_imms[0] = 224;
  c.height_imms[1] = 241;
  c.height_imm_count = 2;
  // The guest addresses have their top bit set, so the casts keep the bit pattern in a signed
  // slot. The order must match the bg2d field: four addresses, then 64 ring columns, 3 layers, 84
  // bytes per record and a cap of 1000.
  const int32_t bg2d[8] = {int32_t(0x800971F8u), int32_t(0x800A21B8u), int32_t(0x800CD338u), int32_t(0x8008EC10u),
                           64, 3, 84, 1000};
  std::copy(bg2d, bg2d + 8, c.bg2d);
  c.bg2d_parent_links = c.bg2d_fresh_refill = 1;
  return c;
}


int flag(int v) { return v ? 1 : 0; }

// Turns a caller's count into one that is usable for both reading the list and filling the table.
// A null list gives 0, so the loops that follow never touch it; 70 entries for a table of 64 give
// 64.
int32_t clamp_count(int32_t count, int32_t capacity, const void* list) {
  if (!list || count <= 0) return 0;
  return std::min(count, capacity);
}

// Whether the interpreter has anything to ask the site tables.
void refresh_site_flag() {
  const Config& c = g_config;
  const SiteList* lists[] = {&c.bias,    &c.slti,     &c.range,      &c.slti_lower, &c.negsub,
                             &c.vxrange, &c.depth,    &c.plane_nx,   &c.xclip_load, &c.backdrop};
  // No count here can be negative and auto_cull is 0 or 1, so OR-ing them gives nonzero exactly
  // when at least one is nonzero. A new site table has to be added here or to the list above, or
  // its sites alone would leave the flag at 0.
  int32_t any = c.auto_cull | c.semantic_count | c.keep_count | c.signed_x_bound_count | c.angle_count | c.cone_count;
  for (const SiteList* l : lists) any |= l->count;
  g_ws_site_tables_active = any ? 1 : 0;
}

// Replaces the whole list; a null pointer or a count of 0 or less empties it. Masking here matches
// the masking done at lookup, so 0x80012340 and 0xA0012340 both find the entry 0x00012340.
void set_list(SiteList& list, const uint32_t* addresses, int32_t count, int32_t capacity = kSiteListCapacity) {
  list.count = clamp_count(count, capacity, addresses);
  for (int32_t i = 0; i < list.count; ++i) list.address[i] = addresses[i] & kPhysicalMask;
  refresh_site_flag();
}

// Shared by the tables whose sites match on address and instruction word together. A null expected
// array stores 0, which then matches only an instruction word of 0; a null results array stores 0.
void set_word_sites(WordSite* table, int32_t& stored, const uint32_t* addresses, const uint32_t* expected,
                    const int32_t* results, int32_t count) {
  stored = clamp_count(count, kSiteListCapacity, addresses);
  for (int32_t i = 0; i < stored; ++i) {
    table[i].address = addresses[i] & kPhysicalMask;
    table[i].expected = expected ? expected[i] : 0;
    table[i].result = results ? flag(results[i]) : 0;
  }
  refresh_site_flag();
}

int32_t clamp_pixels(int32_t pixels) { return std::clamp(pixels, 0, 256); }


}  // namespace

// Built from the same defaults as a reset. They contain no sites and leave auto_cull off, which
// agrees with the site flag's initial 0.
Config g_config = defaults();

// Restores the store and both mirrors. The cone's counters and hysteresis slots live elsewhere and
// are not touched.
void reset_config() {
  g_config = defaults();
  g_ws_tex_edge_pct = 0;
  refresh_site_flag();
}

}  // namespace gpu_ws

using gpu_ws::g_config;

int gpu_ws_set_full_2d(int on) { return g_config.full_2d = gpu_ws::flag(on); }
int gpu_ws_set_gte_game_mode(int on) { return g_config.gte_game_mode = gpu_ws::flag(on); }
// The switch is stored before the call, so a re-derivation that reads it sees the new value.
void gpu_ws_set_precise_nclip(int on) {
  g_config.precise_nclip = gpu_ws::flag(on);
  gpu_pgxp_rederive_enable();
}
int gpu_ws_precise_nclip_get(void) { return g_config.precise_nclip; }
void gpu_ws_set_auto_ui_squash(int on) {
  g_config.auto_ui_squash = gpu_ws::flag(on);
  gpu_ws::reset_ui_state();
}
int gpu_ws_set_clear_reveal(int on) { return g_config.clear_reveal = gpu_ws::flag(on); }

// Only auto_cull takes part in the site flag, hence the refresh; auto_backdrop alone does not
// raise it.
int gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
  g_config.auto_cull = gpu_ws::flag(auto_cull);
  g_config.auto_backdrop = gpu_ws::flag(auto_backdrop);
  gpu_ws::refresh_site_flag();
  return g_config.auto_backdrop;
}

int gpu_ws_set_nw_hud_corners(int on) { return g_config.nw_hud_corners = gpu_ws::flag(on); }
void gpu_ws_set_nw_hud_tag_rects(int on) { g_config.nw_hud_tag_rects = gpu_ws::flag(on); }
int gpu_ws_set_nw_backdrop(int on) { return g_config.nw_backdrop = gpu_ws::flag(on); }
int gpu_ws_set_nw_flat_backdrop(int on) { return g_config.nw_flat_backdrop = gpu_ws::flag(on); }
int gpu_ws_set_nw_phase_backdrop(int on) { return g_config.nw_phase_backdrop = gpu_ws::flag(on); }

// The percentage is stored unclamped and published to the mirror even when the switch is turned
// off.
int gpu_ws_set_nw_textured_edges(int on, int32_t edge_percent) {
  g_config.nw_textured_edge_percent = edge_percent;
  g_ws_tex_edge_pct = edge_percent;
  return g_config.nw_textured_edges = gpu_ws::flag(on);
}

void gpu_ws_set_nw_left_hud_packet_range(uint32_t low, uint32_t high) {
  g_config.nw_left_hud_packet_lo = low & gpu_ws::kPhysicalMask;
  g_config.nw_left_hud_packet_hi = high & gpu_ws::kPhysicalMask;
}

// All eight values are replaced together and stored as given, without masking or range checks.
void gpu_ws_bg2d_configure(int32_t layer_base, int32_t ring_base, int32_t map_size_addr, int32_t layer_stride_addr,
                           int32_t ring_cols, int32_t layer_count, int32_t layer_struct_stride, int32_t packet_cap) {
  const int32_t values[8] = {layer_base, ring_base,   map_size_addr,       layer_stride_addr,
                             ring_cols,  layer_count, layer_struct_stride, packet_cap};
  std::copy(values, values + 8, g_config.bg2d);
}

void gpu_ws_bg2d_set_parent_links(int on) { g_config.bg2d_parent_links = gpu_ws::flag(on); }
void gpu_ws_kestrun_set_freshfix(int on) { g_config.bg2d_fresh_refill = gpu_ws::flag(on); }
int gpu_ws_kestrun_freshfix_get(void) { return g_config.bg2d_fresh_refill; }

// The address is kept unmasked, unlike the site addresses. A null value list gives a count of 0,
// so nothing is copied.
void gpu_ws_set_gameplay_state_gate(uint32_t address, const uint32_t* values, int32_t count) {
  g_config.gate_address = address;
  g_config.gate_count = gpu_ws::clamp_count(count, gpu_ws::kGateValueCapacity, values);
  std::copy(values, values + g_config.gate_count, g_config.gate_values);
}

// The cone test subtracts this guard from the margin to get an inner cone whose objects skip the
// queue check. With a margin of 53 and a guard of 16 the inner margin is 37; a guard at or above
// the margin leaves 0.
int gpu_ws_set_cull_guard_pixels(int32_t pixels) {
  g_config.cull_guard_pixels = gpu_ws::clamp_pixels(pixels);
  return 0;
}
int gpu_ws_set_activation_guard_pixels(int32_t pixels) {
  g_config.activation_guard_pixels = gpu_ws::clamp_pixels(pixels);
  return 0;
}
int gpu_ws_set_temporal_cull_guard_pixels(int32_t pixels) {
  g_config.temporal_cull_guard_pixels = gpu_ws::clamp_pixels(pixels);
  return 0;
}

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                    int32_t slti_count, const uint32_t* range, int32_t range_count) {
  gpu_ws::set_list(g_config.bias, bias, bias_count);
  gpu_ws::set_list(g_config.slti, slti, slti_count);
  gpu_ws::set_list(g_config.range, range, range_count);
}

// This and the next five setters each replace one independent list, so setting one leaves the
// others as they were.
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.slti_lower, a, n); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.negsub, a, n); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.vxrange, a, n); }
void gpu_ws_set_depth_cull_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.depth, a, n); }
void gpu_ws_set_plane_nx_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.plane_nx, a, n); }
void gpu_ws_set_xclip_load_sites(const uint32_t* a, int32_t n) { gpu_ws::set_list(g_config.xclip_load, a, n); }

void gpu_ws_set_semantic_cull_sites(const uint32_t* addresses, const uint8_t* kinds, int32_t count) {
  g_config.semantic_count = 0;
  if (!addresses || !kinds) return;
  // The limit applies to the entries read, including those skipped for kind 0, so an entry past
  // the first 128 is not seen even if slots remain free.
  const int32_t scan = gpu_ws::clamp_count(count, gpu_ws::kSemanticCapacity, addresses);
  // Insertion sort by address: the table is small and filled once.
  for (int32_t i = 0; i < scan; ++i) {
    if (kinds[i] == 0) continue;
    const uint32_t address = addresses[i] & gpu_ws::kPhysicalMask;
    int32_t at = g_config.semantic_count++;
    // The lookup is a binary search, so the table must stay in ascending order. The strict
    // comparison keeps equal addresses in the order given, and the search then finds the first of
    // them.
    while (at > 0 && g_config.semantic_address[at - 1] > address) {
      g_config.semantic_address[at] = g_config.semantic_address[at - 1];
      g_config.semantic_kind[at] = g_config.semantic_kind[at - 1];
      --at;
    }
    g_config.semantic_address[at] = address;
    g_config.semantic_kind[at] = kinds[i];
  }
  gpu_ws::refresh_site_flag();
}

// The results take effect only while the margin is at least 1; below that the lookup hands back
// the guest's own result.
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int32_t count) {
  gpu_ws::set_word_sites(g_config.keep, g_config.keep_count, addresses, expected, results, count);
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count) {
  gpu_ws::set_word_sites(g_config.signed_x_bound, g_config.signed_x_bound_count, addresses, expected, nullptr,
                         count);
}

void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count) {
  gpu_ws::set_word_sites(g_config.angle, g_config.angle_count, addresses, expected, nullptr, count);
  // The recorded maxima and call counts describe the previous sites, so they start again with the
  // new table.
  gpu_ws::reset_angle_stats();
}

// The two lists are independent, and a null or empty one keeps its current values instead of
// clearing them. The site flag does not depend on these immediates, so it needs no refresh.
void gpu_ws_set_cull_imms(const uint32_t* widths, int32_t width_count, const uint32_t* heights,
                          int32_t height_count) {
  if (widths && width_count > 0) {
    g_config.width_imm_count = std::min(width_count, gpu_ws::kImmCapacity);
    std::copy(widths, widths + g_config.width_imm_count, g_config.width_imms);
  }
  if (heights && height_count > 0) {
    g_config.height_imm_count = std::min(height_count, gpu_ws::kImmCapacity);
    std::copy(heights, heights + g_config.height_imm_count, g_config.height_imms);
  }
}

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const int32_t* queue_guards, int32_t count, uint32_t forward_addr,
                            int32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t* queue_count_addrs, const int32_t* queue_capacities,
                            const uint32_t* queue_type_masks) {
  const auto at = [](const int32_t* values, int32_t i, int32_t fallback) { return values ? values[i] : fallback; };
  // Clears the whole table first, so a shorter list leaves no old sites beyond the new count.
  std::fill(std::begin(g_config.cone), std::end(g_config.cone), gpu_ws::ConeSite{});
  g_config.cone_count = gpu_ws::clamp_count(count, gpu_ws::kSiteListCapacity, addresses);
  for (int32_t i = 0; i < g_config.cone_count; ++i) {
    gpu_ws::ConeSite& c = g_config.cone[i];
    c.address = addresses[i] & gpu_ws::kPhysicalMask;
    c.expected = expected ? expected[i] : 0;
    // Stored unchecked. The cone test accepts only 1 to 1023 and otherwise reports outside, so a
    // site with threshold 0 widens nothing and only objects the guest already kept survive.
    c.threshold = at(thresholds, i, 0);
    // The register numbers index the guest's 32 general registers directly, so the mask keeps them
    // within 0 to 31; 33 becomes 1.
    c.object_reg = at(object_regs, i, 0) & 31;
    c.x_reg = at(x_regs, i, 0) & 31;
    c.z_reg = at(z_regs, i, 0) & 31;
    c.y_reg = at(y_regs, i, 0) & 31;
    c.queue_guard = gpu_ws::flag(at(queue_guards, i, 1));
  }
  g_config.cone_forward_addr = forward_addr;
  g_config.cone_object_type_offset = object_type_offset;
  g_config.cone_hysteresis_pixels = gpu_ws::clamp_pixels(hysteresis_pixels);
  // With a capacity of 40 and a reserve of 8, objects admitted only by widening or hysteresis are
  // refused once 32 are live. A reserve at or above the capacity refuses them at any count.
  g_config.cone_queue_reserve = gpu_ws::clamp_pixels(queue_reserve);
  for (int i = 0; i < 3; ++i) {
    // An address of 0 marks the queue as absent: its live count is not read and it does not refuse
    // objects.
    g_config.cone_queue_count_addrs[i] = queue_count_addrs ? queue_count_addrs[i] : 0;
    g_config.cone_queue_capacities[i] = queue_capacities ? queue_capacities[i] : 0;
    g_config.cone_queue_type_masks[i] = queue_type_masks ? queue_type_masks[i] : 0;
  }
  // Counters are indexed by position in the site table and hysteresis slots are keyed by site
  // address, so neither may carry over to a new table. Angle statistics survive this reset.
  gpu_ws::reset_cone_state();
  gpu_ws::refresh_site_flag();
}

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int32_t count) {
  // The list type has room for 64 addresses, so the smaller backdrop limit must be passed
  // explicitly.
  gpu_ws::set_list(g_config.backdrop, addresses, count, gpu_ws::kBackdropCapacity);
}

void gpu_ws_set_netplay_local_viewport(int on, int side) {
  g_config.netplay_viewport_on = gpu_ws::flag(on);
  g_config.netplay_viewport_side = side;
  // Runs after both fields are stored, so the synchronisation can see a consistent pair.
  ws_sync_wide_target();
}

int gpu_ws_netplay_local_viewport_enabled(void) { return g_config.netplay_viewport_on; }
// The side is stored as given; any value other than 1 reads back as 0.
int gpu_ws_netplay_local_viewport_side(void) { return g_config.netplay_viewport_side == 1 ? 1 : 0; }
int gpu_ws_clear_reveal_enabled(void) { return g_config.clear_reveal; }
