// The interpreter's widescreen substitutions and its screen-cull function
// cache (see interp_widescreen.h).
//
// Which instruction asks which site, in order (the first that holds wins):
// - ADDI/ADDIU: a backdrop site during the backdrop pass (the scroll limit
//   through psx_ws_backdrop_value); a screen-bias semantic site; an angle
//   site; a cull-bias site (plus the activation margin); a signed-x-bound
//   site from zero (the screen x bound).
// - SLTI/SLTIU: a keep site; an aspect-cone site (SLTI); the semantic world
//   range, masked screen x, signed screen x and depth bound sites; slti and
//   slti lower-bound sites; depth sites (the widened immediate); range sites
//   (twice the activation margin); vertex-x range sites; and with automatic
//   cull on, a width immediate in a function that culls by screen edges.
// - ORI and LUI from zero at a signed-x-bound site with its expected word:
//   the screen x bound, the player x bound.
// - SUB/SUBU from zero: negate-subtract sites (minus M), left-edge sites.
// - SLT/SLTU: keep sites, aspect-cone sites (SLT).
// - LW: frustum-plane and x-clip semantic sites, plane-normal and x-clip
//   load sites: the loaded word widened.
// - SH at a backdrop site: the backdrop x.
// - BLTZ, with automatic cull on, at the edge test of a function that culls
//   by screen edges: taken on psx_ws_cull_bltz instead of the sign; BGEZ,
//   the same test the other way round, asked in its BLTZ form and taken on
//   the negated hook.
//
// The cache holds 8,192 records indexed by (pc >> 2) mod 8,192; a record is
// valid while its PC, the code generation, the generations of the pages its
// window covers and the signature of the code it rests on still match: the
// instruction word with the width and height compares that made the
// function a screen cull, or, for a function found not to cull, with its
// two neighbours. A fill marks the window's pages as executed, so that any
// store into them, also into a page that was dirty already (which leaves
// the code generation where it was), moves a page generation. A miss scans
// the 257 words from 512 bytes before the PC (words outside RAM read as -1).
#include "runtime/core/cpu/interp_widescreen.h"

#include <string.h>

#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/cpu/interp_precision.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kBackdropTable = 0x1F800174u;  // scratchpad word: the backdrop table's address

inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t simm_of(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

inline int set(PsxCpuContext* ctx, uint32_t w, uint32_t r, uint32_t v, uint32_t a, uint32_t b) {
  ctx->gpr[r] = v;
  ctx->gpr[0] = 0;
  interp_precision::alu(ctx, w, v, a, b);
  return 0;
}

// ---- Screen-cull function cache ----------------------------------------------

constexpr uint32_t kRecords = 8192, kWindow = 257, kBefore = 128;

struct CullRecord {
  uint32_t pc, generation, pages, signature;  // pages: the sum of the window's page generations at the fill
  int16_t width_at, height_at;  // the compares the result rests on, in words from pc (0: pc itself or none)
  uint16_t page_first;          // the window's RAM pages, page_count (0..2) from page_first
  uint8_t page_count, result;
};

struct CullCache {
  CullRecord records[kRecords];
  uint64_t hits, fills;
};
CullCache s_cache;

inline uint32_t code_word(uint32_t address) {
  const uint32_t p = address & kPhys;
  if (p >= g_psx_ram_size || (address & 3)) return 0xFFFFFFFFu;
  uint32_t w;
  memcpy(&w, g_psx_ram + p, 4);
  return w;
}

// The RAM pages under the window around pc: count (0 to 2) from first.
struct Window {
  uint32_t first, count;
};

Window window_of(uint32_t pc) {
  const uint32_t p = pc & kPhys, end = g_psx_ram_size >> 12;
  const uint32_t first = (p < 4 * kBefore ? 0 : p - 4 * kBefore) >> 12;
  uint32_t last = (p + 4 * (kWindow - 1 - kBefore)) >> 12;
  if (last >= end) last = end - 1;
  return first > last ? Window{0, 0} : Window{first, last - first + 1};
}

// The sum of the window's page generations: each only grows, so the sum
// moves whenever one of them does.
inline uint32_t window_pages(uint32_t first, uint32_t count) {
  const uint32_t* gen = g_dirty_ram_exec_page_gen + first;
  return count == 0 ? 0 : gen[0] + (count == 2 ? gen[1] : 0);
}

// The signature of the code a record rests on: the word at pc with the two
// compares that made the function a screen cull, or with its neighbours.
uint32_t signature(uint32_t pc, int16_t width_at, int16_t height_at) {
  const int32_t a = width_at ? width_at : -1, b = height_at ? height_at : 1;
  const uint32_t at[] = {pc, pc + 4 * uint32_t(a), pc + 4 * uint32_t(b)};
  uint32_t h = 0x811C9DC5u;
  for (uint32_t x : at) h = (h ^ code_word(x)) * 0x01000193u;
  return h;
}

bool is_compare(uint32_t w) { return (w >> 26) == 0x0A || (w >> 26) == 0x0B; }

inline bool is_bgez(uint32_t w) { return (w >> 26) == 0x01 && rt_of(w) == 1; }

// A miss: the window scanned, the record filled.
__attribute__((noinline)) uint32_t fill(CullRecord& r, uint32_t pc) {
  // The window's pages take every store through the bus from now on.
  const Window pages = window_of(pc);
  for (uint32_t i = 0; i < pages.count; ++i) dirty_ram_exec_page_note((pages.first + i) << 12);
  uint32_t words[kWindow];
  for (uint32_t i = 0; i < kWindow; ++i) words[i] = code_word(pc - 4 * kBefore + 4 * i);
  uint8_t result = 0;
  int16_t width_at = 0, height_at = 0;
  if (psx_ws_func_has_screen_cull(words, int32_t(kWindow))) {
    result = 1;
    // A BGEZ is the same edge test with the branch the other way round (the
    // search below looks at compares only).
    if (is_bgez(words[kBefore])) words[kBefore] &= ~(1u << 16);
    if (psx_ws_cull_bltz_at(words, int32_t(kWindow), int32_t(kBefore))) result |= 2;
    // The first width compare, and the first compare that joins it into a
    // screen cull (a height compare).
    int32_t w = -1;
    for (int32_t i = 0; i < int32_t(kWindow) && w < 0; ++i)
      if (is_compare(words[i]) && psx_ws_is_cull_w_imm(words[i] & 0xFFFF)) w = i;
    for (int32_t i = 0; i < int32_t(kWindow) && w >= 0; ++i) {
      const uint32_t pair[2] = {words[w], words[i]};
      if (i != w && is_compare(words[i]) && !psx_ws_is_cull_w_imm(words[i] & 0xFFFF) &&
          psx_ws_func_has_screen_cull(pair, 2)) {
        width_at = int16_t(w - int32_t(kBefore));
        height_at = int16_t(i - int32_t(kBefore));
        break;
      }
    }
  }
  r = CullRecord{pc,        g_dirty_ram_code_gen,   window_pages(pages.first, pages.count),
                 signature(pc, width_at, height_at), width_at, height_at, uint16_t(pages.first),
                 uint8_t(pages.count), result};
  ++s_cache.fills;
  return result;
}

inline uint32_t screen_cull_at(uint32_t pc) {
  CullRecord& r = s_cache.records[(pc >> 2) % kRecords];
  if (r.pc == pc && r.generation == g_dirty_ram_code_gen && r.pages == window_pages(r.page_first, r.page_count) &&
      r.signature == signature(pc, r.width_at, r.height_at)) {
    ++s_cache.hits;
    return r.result;
  }
  return fill(r, pc);
}

inline bool auto_width_compare(uint32_t pc, uint32_t w) {
  return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(w & 0xFFFF) && (screen_cull_at(pc) & 1);
}

// ---- Substitutions -----------------------------------------------------------

// ADDI/ADDIU during the backdrop pass at a backdrop site: the scroll limit
// opened by the backdrop margin (an upper bound for a positive immediate),
// noted in the backdrop ring with the table the scratchpad points to, whose
// window [base, base + 0x400 + last entry) is published.
int backdrop_value(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t a, uint32_t imm) {
  const int32_t tag = int32_t(imm);
  const uint32_t v = a + imm;
  g_ws_bd_from_interp = 1;
  const uint32_t result = psx_ws_backdrop_value(v, tag > 0, tag);
  const uint32_t base = ctx->load32(kBackdropTable), last = base ? ctx->load32(base) : 0;
  psx_ws_backdrop_ring_note(pc, tag > 0 ? 2 : 1, tag < 0 ? -tag : tag, int32_t(v), int32_t(result), 0, int32_t(a), 0,
                            base, last);
  g_ws_backdrop_lo = base;
  g_ws_backdrop_hi = base + 0x400 + last;
  return set(ctx, w, rt_of(w), result, a, imm);
}

int add_immediate(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t rs = rs_of(w), rt = rt_of(w), a = ctx->gpr[rs], imm = simm_of(w);
  if (psx_ws_is_backdrop_site(pc) && psx_ws_backdrop_preload()) return backdrop_value(ctx, pc, w, a, imm);
  if (psx_ws_semantic_cull_site(pc) == 1) return set(ctx, w, rt, psx_ws_guest_cull_screen_bias(a, imm), a, imm);
  uint32_t out;
  if (psx_ws_angle_site(pc, w, &out)) return set(ctx, w, rt, out, a, imm);
  if (psx_ws_is_cull_bias_site(pc)) return set(ctx, w, rt, a + imm + uint32_t(psx_ws_activation_margin()), a, imm);
  if (rs == 0 && psx_ws_is_signed_x_bound_site(pc, w)) return set(ctx, w, rt, psx_ws_screen_x_bound(imm), a, imm);
  return -1;
}

int set_less_immediate(PsxCpuContext* ctx, uint32_t pc, uint32_t w, bool is_unsigned) {
  const uint32_t rt = rt_of(w), a = ctx->gpr[rs_of(w)], b = simm_of(w), imm = w & 0xFFFF;
  const uint32_t guest = is_unsigned ? a < b : int32_t(a) < int32_t(b);
  uint32_t out;
  if (psx_ws_cull_keep_site(pc, w, guest, &out)) return set(ctx, w, rt, out, a, b);
  if (!is_unsigned && psx_ws_aspect_cone_site(ctx->gpr, pc, w, guest, &out)) return set(ctx, w, rt, out, a, b);
  switch (psx_ws_semantic_cull_site(pc)) {
    case 2:
      if (is_unsigned) return set(ctx, w, rt, psx_ws_guest_cull_world_range(a, b), a, b);
      break;
    case 4:
      if (is_unsigned) return set(ctx, w, rt, psx_ws_guest_cull_masked_screen_x(a, imm), a, b);
      break;
    case 6:
      if (!is_unsigned) return set(ctx, w, rt, psx_ws_guest_cull_signed_screen_x(a, b), a, b);
      break;
    case 7:
      return set(ctx, w, rt, is_unsigned ? psx_ws_guest_cull_depth_unsigned(a, b) : psx_ws_guest_cull_depth_signed(a, b),
                 a, b);
    default: break;
  }
  if (!is_unsigned && psx_ws_is_cull_slti_site(pc)) return set(ctx, w, rt, psx_ws_cull_slti(a, b), a, b);
  if (!is_unsigned && psx_ws_is_cull_slti_lower_site(pc)) return set(ctx, w, rt, psx_ws_cull_slti_lower(a, imm), a, b);
  if (psx_ws_is_cull_depth_site(pc)) {
    const uint32_t bound = psx_ws_depth_bound(b);
    return set(ctx, w, rt, is_unsigned ? a < bound : int32_t(a) < int32_t(bound), a, b);
  }
  if (is_unsigned && psx_ws_is_cull_range_site(pc))
    return set(ctx, w, rt, a < b + 2 * uint32_t(psx_ws_activation_margin()), a, b);
  if (is_unsigned && psx_ws_is_cull_vxrange_site(pc)) return set(ctx, w, rt, psx_ws_cull_vxrange(a, imm), a, b);
  if (auto_width_compare(pc, w))
    return set(ctx, w, rt, is_unsigned ? psx_ws_cull_sltiu(a, b) : psx_ws_cull_slti(a, b), a, b);
  return -1;
}

int special(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t f = w & 63, rd = rd_of(w), a = ctx->gpr[rs_of(w)], b = ctx->gpr[rt_of(w)];
  if ((f == 0x22 || f == 0x23) && rs_of(w) == 0) {
    if (psx_ws_is_cull_negsub_site(pc)) return set(ctx, w, rd, 0u - b - uint32_t(psx_ws_x_margin()), a, b);
    if (psx_ws_semantic_cull_site(pc) == 3) return set(ctx, w, rd, psx_ws_guest_cull_left_edge(b), a, b);
    return -1;
  }
  if (f != 0x2A && f != 0x2B) return -1;
  const uint32_t guest = f == 0x2B ? a < b : int32_t(a) < int32_t(b);
  uint32_t out;
  if (psx_ws_cull_keep_site(pc, w, guest, &out)) return set(ctx, w, rd, out, a, b);
  if (f == 0x2A && psx_ws_aspect_cone_site(ctx->gpr, pc, w, guest, &out)) return set(ctx, w, rd, out, a, b);
  return -1;
}

int load_word(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  uint32_t (*widen)(uint32_t) = nullptr;
  switch (psx_ws_semantic_cull_site(pc)) {
    case 5: widen = psx_ws_guest_cull_frustum_plane_x; break;
    case 8: widen = psx_ws_guest_cull_xclip_bound; break;
    default:
      if (psx_ws_is_cull_plane_nx_site(pc)) widen = psx_ws_plane_nx;
      else if (psx_ws_is_cull_xclip_load_site(pc)) widen = psx_ws_xclip_bound;
  }
  const uint32_t rs = rs_of(w), rt = rt_of(w), address = ctx->gpr[rs] + simm_of(w);
  if (!widen || (address & 3)) return -1;  // misaligned: the usual road raises the exception
  const uint32_t v = widen(psx_cyc_load_word_fast(ctx, address, rt, 1u << rs));
  if (rt) ctx->gpr[rt] = v;
  interp_precision::load(ctx, w, address, v);
  return 0;
}

int store_half(PsxCpuContext* ctx, uint32_t pc, uint32_t w) {
  const uint32_t address = ctx->gpr[rs_of(w)] + simm_of(w);
  if (!psx_ws_is_backdrop_site(pc) || (address & 1)) return -1;
  const uint32_t v = uint32_t(psx_ws_backdrop_x(int32_t(int16_t(uint16_t(ctx->gpr[rt_of(w)])))));
  g_debug_last_store_pc = pc;
  ctx->store16(address, uint16_t(v));
  interp_precision::store(ctx, w, address, v);
  return 0;
}

// BLTZ as a screen-edge cull: the branch as the interpreter runs it, on the
// widened test; BGEZ branches on its negation.
int edge_branch(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  if (!psx_ws_auto_cull_on() || (screen_cull_at(pc) & 3) != 3) return -1;
  const bool taken = (psx_ws_cull_bltz(ctx->gpr[rs_of(w)]) != 0) != is_bgez(w);
  interp_run_delay_slot(ctx, pc + 4);
  if (g_interp_abort) return 1;
  interp_note_block_start();
  if (!taken) {
    *next = pc + 8;
    return 0;
  }
  ctx->pending_pc = pc + 4 + (simm_of(w) << 2);
  g_interp_redirect_kind = PSX_INTERP_TRANSFER;
  return 1;
}

}  // namespace

int interp_ws_step(PsxCpuContext* ctx, uint32_t pc, uint32_t w, uint32_t* next) {
  switch (w >> 26) {
    case 0x00: return special(ctx, pc, w);
    case 0x01: return rt_of(w) <= 1 ? edge_branch(ctx, pc, w, next) : -1;
    case 0x08: case 0x09: return add_immediate(ctx, pc, w);
    case 0x0A: return set_less_immediate(ctx, pc, w, false);
    case 0x0B: return set_less_immediate(ctx, pc, w, true);
    case 0x0D:
      if (rs_of(w) || !psx_ws_is_signed_x_bound_site(pc, w)) return -1;
      return set(ctx, w, rt_of(w), psx_ws_screen_x_bound(w & 0xFFFF), 0, w & 0xFFFF);
    case 0x0F:
      if (!psx_ws_is_signed_x_bound_site(pc, w)) return -1;
      return set(ctx, w, rt_of(w), psx_ws_player_x_bound(w << 16), w << 16, 0);
    case 0x23: return load_word(ctx, pc, w);
    case 0x29: return store_half(ctx, pc, w);
    default: return -1;
  }
}

uint32_t interp_ws_screen_cull_at(uint32_t pc) { return screen_cull_at(pc); }

void interp_ws_screen_cull_stats(uint64_t* hits, uint64_t* fills) {
  if (hits) *hits = s_cache.hits;
  if (fills) *fills = s_cache.fills;
}
