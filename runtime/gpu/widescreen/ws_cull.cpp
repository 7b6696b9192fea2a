// Cull site lookups and the guest cull hooks (see ws_hooks.h).
//
// The game decides in its own code whether an object lies on screen by
// comparing screen or world coordinates with constants of a 320-pixel view.
// Each hook here replaces one such instruction and widens its test by the
// cull margin M (computed at the call), or, for depth and frustum-plane
// tests, scales by the aspect (3aw/4ah, the native-cull aspect when native
// cull is on). With M at most 0 every formula gives the guest instruction's
// own result. The site tables are short and scanned in order; the semantic
// table is sorted and searched, because the interpreter asks it for every
// candidate instruction.
#include <algorithm>

#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"

namespace {

using gpu_ws::config;

inline bool listed(const gpu_ws::SiteList& list, uint32_t address) {
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.address[i] == a) return true;
  return false;
}

inline int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

inline uint32_t to_u32(int64_t v) { return uint32_t(uint64_t(v)); }

// v scaled by num/den, rounding half away from zero.
uint32_t scaled(uint32_t v, int64_t num, int64_t den) {
  return to_u32(gpu_ws::div_round(int64_t(int32_t(v)) * num, den));
}

bool is_slti_or_sltiu(uint32_t w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }

bool in_list(const uint32_t* list, int32_t count, uint32_t imm16) {
  for (int32_t i = 0; i < count; ++i)
    if ((list[i] & 0xFFFF) == imm16) return true;
  return false;
}

bool width_compare(uint32_t w) {
  const gpu_ws::Config& c = config();
  return is_slti_or_sltiu(w) && in_list(c.width_imms, c.width_imm_count, w & 0xFFFF);
}

}  // namespace

int psx_ws_is_cull_bias_site(uint32_t a) { return listed(config().bias, a); }
int psx_ws_is_cull_slti_site(uint32_t a) { return listed(config().slti, a); }
int psx_ws_is_cull_range_site(uint32_t a) { return listed(config().range, a); }
int psx_ws_is_cull_slti_lower_site(uint32_t a) { return listed(config().slti_lower, a); }
int psx_ws_is_cull_negsub_site(uint32_t a) { return listed(config().negsub, a); }
int psx_ws_is_cull_vxrange_site(uint32_t a) { return listed(config().vxrange, a); }
int psx_ws_is_cull_depth_site(uint32_t a) { return listed(config().depth, a); }
int psx_ws_is_cull_plane_nx_site(uint32_t a) { return listed(config().plane_nx, a); }
int psx_ws_is_cull_xclip_load_site(uint32_t a) { return listed(config().xclip_load, a); }

int psx_ws_semantic_cull_site(uint32_t address) {
  const gpu_ws::Config& c = config();
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  const uint32_t* end = c.semantic_address + c.semantic_count;
  const uint32_t* hit = std::lower_bound(c.semantic_address, end, a);
  return hit != end && *hit == a ? c.semantic_kind[hit - c.semantic_address] : 0;
}

int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word) {
  const gpu_ws::Config& c = config();
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < c.signed_x_bound_count; ++i)
    if (c.signed_x_bound[i].address == a && c.signed_x_bound[i].expected == word) return 1;
  return 0;
}

int psx_ws_is_cull_w_imm(uint32_t imm) {
  const gpu_ws::Config& c = config();
  return in_list(c.width_imms, c.width_imm_count, imm & 0xFFFF);
}

uint32_t psx_ws_guest_cull_screen_bias(uint32_t a, uint32_t b) { return a + b + uint32_t(gpu_ws::margin()); }

uint32_t psx_ws_guest_cull_world_range(uint32_t a, uint32_t b) {
  return a < b + 2 * uint32_t(gpu_ws::margin());
}

uint32_t psx_ws_guest_cull_left_edge(uint32_t v) { return 0u - v - uint32_t(gpu_ws::margin()); }

uint32_t psx_ws_guest_cull_masked_screen_x(uint32_t a, uint32_t imm) {
  const uint32_t m = uint32_t(gpu_ws::margin());
  return ((a + m) & 0xFFFF) < uint32_t(sext16(imm)) + 2 * m;
}

uint32_t psx_ws_guest_cull_frustum_plane_x(uint32_t v) {
  int32_t aw, ah;
  gpu_ws::scale_aspect(&aw, &ah);
  if (gpu_ws::margin() <= 0 || 3 * int64_t(aw) <= 0) return v;
  return scaled(v, 4 * int64_t(ah), 3 * int64_t(aw));
}

// The bound is the guest's own 32-bit sum, which wraps: a bound pushed past
// 0x7FFFFFFF compares as negative, as it would on the console.
uint32_t psx_ws_guest_cull_signed_screen_x(uint32_t a, uint32_t b) {
  return int32_t(a) < int32_t(b + uint32_t(gpu_ws::margin()));
}

uint32_t psx_ws_depth_bound(uint32_t imm) {
  int32_t aw, ah;
  gpu_ws::scale_aspect(&aw, &ah);
  if (gpu_ws::margin() <= 0 || 4 * int64_t(ah) <= 0) return imm;
  return scaled(imm, 3 * int64_t(aw), 4 * int64_t(ah));
}

uint32_t psx_ws_guest_cull_depth_signed(uint32_t a, uint32_t b) { return int32_t(a) < int32_t(psx_ws_depth_bound(b)); }
uint32_t psx_ws_guest_cull_depth_unsigned(uint32_t a, uint32_t b) { return a < psx_ws_depth_bound(b); }

uint32_t psx_ws_guest_cull_xclip_bound(uint32_t v) { return gpu_ws::margin() > 0 ? 0x7FFFFFFFu : v; }
uint32_t psx_ws_xclip_bound(uint32_t v) { return psx_ws_guest_cull_xclip_bound(v); }

uint32_t psx_ws_cull_slti(uint32_t a, uint32_t b) { return psx_ws_guest_cull_signed_screen_x(a, b); }

uint32_t psx_ws_cull_slti_lower(uint32_t a, uint32_t imm) {
  return int32_t(a) < int32_t(uint32_t(sext16(imm)) - uint32_t(gpu_ws::margin()));
}

uint32_t psx_ws_cull_sltiu(uint32_t a, uint32_t b) {
  const uint32_t m = uint32_t(gpu_ws::margin());
  return uint32_t(sext16(a)) + m < b + 2 * m;
}

uint32_t psx_ws_cull_vxrange(uint32_t a, uint32_t imm) { return psx_ws_guest_cull_masked_screen_x(a, imm); }

uint32_t psx_ws_cull_bltz(uint32_t x) { return int64_t(int32_t(x)) < -int64_t(gpu_ws::margin()); }

uint32_t psx_ws_plane_nx(uint32_t v) { return psx_ws_guest_cull_frustum_plane_x(v); }

uint32_t psx_ws_screen_x_bound(uint32_t v) {
  const int32_t x = int32_t(v), m = gpu_ws::margin();
  if (x < 0) return uint32_t(x) - uint32_t(m);
  if (x == 0) return 0;
  return uint32_t(x) + uint32_t(m);
}

uint32_t psx_ws_player_x_bound(uint32_t v) {
  const int64_t m = gpu_ws::margin();
  if (m <= 0) return v;
  return to_u32(int64_t(int32_t(v)) * (2 * m + 320) / 320);
}

int psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t guest_result, uint32_t* out) {
  const gpu_ws::Config& c = config();
  const uint32_t a = address & gpu_ws::kPhysicalMask;
  for (int32_t i = 0; i < c.keep_count; ++i) {
    const gpu_ws::WordSite& s = c.keep[i];
    if (s.address != a || s.expected != word) continue;
    if (out) *out = gpu_ws::margin() < 1 ? guest_result : uint32_t(s.result);
    return 1;
  }
  return 0;
}

uint32_t psx_ws_cull_keep_result(uint32_t guest_result, uint32_t forced_result) {
  return gpu_ws::margin() > 0 ? (forced_result ? 1u : 0u) : guest_result;
}

int psx_ws_func_has_screen_cull(const uint32_t* words, int32_t count) {
  if (!words) return 0;
  const gpu_ws::Config& c = config();
  bool width = false, height = false;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    if (!is_slti_or_sltiu(w)) continue;
    width = width || in_list(c.width_imms, c.width_imm_count, w & 0xFFFF);
    height = height || in_list(c.height_imms, c.height_imm_count, w & 0xFFFF);
    if (width && height) return 1;
  }
  return 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, int32_t count, int32_t index) {
  if (!words || index < 0 || index >= count) return 0;
  const uint32_t b = words[index];
  if ((b >> 26) != 1 || ((b >> 16) & 31) != 0) return 0;
  if (index + 1 < count && width_compare(words[index + 1])) return 1;
  if (index == 0) return 0;
  // ADDU rd, rs, rt into the BLTZ's register, then within four words a SUBU
  // of the same operands followed within two words by a width compare.
  const uint32_t p = words[index - 1];
  const uint32_t reg = (b >> 21) & 31;
  if ((p >> 26) != 0 || (p & 63) != 0x21 || ((p >> 11) & 31) != reg) return 0;
  const uint32_t operands = p & 0x03FF0000u;  // rs and rt
  for (int32_t k = index + 1; k <= index + 4 && k < count; ++k) {
    const uint32_t s = words[k];
    if ((s >> 26) != 0 || (s & 63) != 0x23 || (s & 0x03FF0000u) != operands) continue;
    for (int32_t j = k + 1; j <= k + 2 && j < count; ++j)
      if (width_compare(words[j])) return 1;
  }
  return 0;
}
