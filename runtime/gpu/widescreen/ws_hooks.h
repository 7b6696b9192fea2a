// The widescreen layer's guest hooks: what generated code, the MIPS
// interpreter and compiled overlay shards call at the guest code sites that
// game.toml lists, in place of the guest instruction there, and the site
// lookups the interpreter asks per candidate instruction.
//
// A hook takes the operands of the instruction it replaces and returns the
// value the instruction's destination receives. Every hook widens by the cull
// margin M at the moment of the call and gives the guest instruction's own
// result when M is 0 or less, so a hook is harmless with widescreen off.
// Register values are u32 and wrap modulo 2^32; "signed" and "unsigned" name
// the comparison. Nothing here allocates. Emulation thread only.
//
// Valid C and C++: shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// ---- Frame state -----------------------------------------------------------

// Optional host callbacks: the world-scene predicate returns non-zero while
// the frame shows the 3D world; the retained-scene predicate returns 0
// (nothing retained), 1 (retain the current decision) or 2 (continue one).
typedef int (*WsScenePredicate)(void);
PSX_API void psx_mod_set_world_scene_predicate(WsScenePredicate predicate);
// Also resets the retained-scene hold.
PSX_API void psx_mod_set_retained_scene_predicate(WsScenePredicate predicate);
// The GTE's projections (RTPS 1, RTPT 3) of one command.
PSX_API void psx_ws_note_gte_project(uint32_t projections);
// The cull margin M in screen pixels, and the activation margin (M plus the
// activation guard when positive, else 0; the override first).
PSX_API int32_t psx_ws_x_margin(void);
PSX_API int32_t psx_ws_activation_margin(void);
// The automatic backdrop pass applies to this frame; automatic cull is on.
PSX_API int psx_ws_backdrop_preload(void);
PSX_API int psx_ws_auto_cull_on(void);

// ---- Cull sites and hooks --------------------------------------------------

// 1 when address (masked to its physical form) is listed.
PSX_API int psx_ws_is_cull_bias_site(uint32_t address);
PSX_API int psx_ws_is_cull_slti_site(uint32_t address);
PSX_API int psx_ws_is_cull_range_site(uint32_t address);
PSX_API int psx_ws_is_cull_slti_lower_site(uint32_t address);
PSX_API int psx_ws_is_cull_negsub_site(uint32_t address);
PSX_API int psx_ws_is_cull_vxrange_site(uint32_t address);
PSX_API int psx_ws_is_cull_depth_site(uint32_t address);
PSX_API int psx_ws_is_cull_plane_nx_site(uint32_t address);
PSX_API int psx_ws_is_cull_xclip_load_site(uint32_t address);
// The kind (1..8) of a semantic site, 0 for none: 1 screen bias, 2 world
// range, 3 left edge, 4 masked screen x, 5 frustum plane x, 6 signed screen
// x, 7 depth bound, 8 x-clip bound load.
PSX_API int psx_ws_semantic_cull_site(uint32_t address);
PSX_API int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word);
PSX_API int psx_ws_is_cull_w_imm(uint32_t imm);
// Non-zero while any cull, keep, signed-bound, angle, cone or backdrop site
// is listed or automatic cull is on; at 0 the interpreter asks nothing.
PSX_DATA int32_t g_ws_site_tables_active;

PSX_API uint32_t psx_ws_guest_cull_screen_bias(uint32_t a, uint32_t b);       // a + b + M
PSX_API uint32_t psx_ws_guest_cull_world_range(uint32_t a, uint32_t b);       // a < b + 2M, unsigned
PSX_API uint32_t psx_ws_guest_cull_left_edge(uint32_t v);                     // -v - M
PSX_API uint32_t psx_ws_guest_cull_masked_screen_x(uint32_t a, uint32_t imm);
PSX_API uint32_t psx_ws_guest_cull_frustum_plane_x(uint32_t v);
PSX_API uint32_t psx_ws_guest_cull_signed_screen_x(uint32_t a, uint32_t b);   // a < b + M, signed
PSX_API uint32_t psx_ws_guest_cull_depth_signed(uint32_t a, uint32_t b);
PSX_API uint32_t psx_ws_guest_cull_depth_unsigned(uint32_t a, uint32_t b);
PSX_API uint32_t psx_ws_guest_cull_xclip_bound(uint32_t v);                   // 0x7FFFFFFF while M > 0
PSX_API uint32_t psx_ws_xclip_bound(uint32_t v);
PSX_API uint32_t psx_ws_cull_slti(uint32_t a, uint32_t b);                    // a < b + M, signed
PSX_API uint32_t psx_ws_cull_slti_lower(uint32_t a, uint32_t imm);            // a < imm - M, signed
PSX_API uint32_t psx_ws_cull_sltiu(uint32_t a, uint32_t b);
PSX_API uint32_t psx_ws_cull_vxrange(uint32_t a, uint32_t imm);
PSX_API uint32_t psx_ws_cull_bltz(uint32_t x);                                // x < -M, signed
PSX_API uint32_t psx_ws_depth_bound(uint32_t imm);
PSX_API uint32_t psx_ws_plane_nx(uint32_t v);
PSX_API uint32_t psx_ws_screen_x_bound(uint32_t v);
PSX_API uint32_t psx_ws_player_x_bound(uint32_t v);
// A keep site (address and expected word): 0 when not listed; with a null
// out 1; else *out = the guest result while M < 1, the forced result after.
PSX_API int psx_ws_cull_keep_site(uint32_t address, uint32_t word, uint32_t guest_result, uint32_t* out);
PSX_API uint32_t psx_ws_cull_keep_result(uint32_t guest_result, uint32_t forced_result);

// Automatic detection: a function whose SLTI/SLTIU immediates include a width
// and a height immediate culls by screen edges; a BLTZ at words[index] is its
// edge test.
PSX_API int psx_ws_func_has_screen_cull(const uint32_t* words, int32_t count);
PSX_API int psx_ws_cull_bltz_at(const uint32_t* words, int32_t count, int32_t index);

// ---- Aspect cone and angles ------------------------------------------------

// Angles are 12-bit fractions of a turn (1024 a right angle).
PSX_API int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);
// An angle site (address and expected ADDIU rt, zero, imm): 0 when not
// listed; with a null out 1; else *out = the widened immediate.
PSX_API int psx_ws_angle_site(uint32_t address, uint32_t word, uint32_t* out);
PSX_API uint32_t psx_ws_angle_widen(uint32_t imm);
// A cone site (address, and its expected word unless word is 0): 0 when not
// listed; with a null out 1; else *out = the cone decision with the object
// pointer and x, z, y taken from the guest registers the site names.
PSX_API int psx_ws_aspect_cone_site(const uint32_t* gpr, uint32_t address, uint32_t word, uint32_t guest_result,
                                    uint32_t* out);
// A cone site as generated code asks it: the decision where the layer lists
// (address, word), else the guest's own result.
static inline uint32_t psx_ws_aspect_cone_value(const uint32_t* gpr, uint32_t address, uint32_t word,
                                                uint32_t guest_result) {
  uint32_t out;
  return psx_ws_aspect_cone_site(gpr, address, word, guest_result, &out) ? out : guest_result;
}
// The decision at a cone site: 1 outside (cull), 0 inside (keep).
PSX_API uint32_t psx_ws_aspect_cone_result(uint32_t address, uint32_t guest_result, uint32_t object, int32_t x,
                                           int32_t z, int32_t y);
// The widened cone test (forward vector of length 4096, threshold in Q10).
PSX_API int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t f0, int32_t f1, int32_t f2,
                                        int32_t cosine_threshold, int32_t margin);
typedef struct GpuWsConeSiteDebug {
  uint32_t address;  // bit 31 set
  uint64_t calls, inactive, guest_inside, inner, widened, hysteresis, culled, queue_full;
} GpuWsConeSiteDebug;
PSX_API int gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug* out);

// ---- Tags ------------------------------------------------------------------

// At the entry of the game's sprite routines: tags the packet at a0 with the
// sprite anchor word.
PSX_API void psx_ws_sprite_tag(PsxCpuContext* ctx);
// Tag the packet after the ordering-table link at link (mode 2, wider than
// 4:3 only).
PSX_API void gpu_ws_tag_repeat_rect(uint32_t link, int32_t period);
PSX_API void gpu_ws_tag_black_reveal_rect(uint32_t link);
PSX_API void gpu_ws_tag_hud_prim(uint32_t link, int32_t value);

// ---- Backdrop --------------------------------------------------------------

PSX_API int psx_ws_is_backdrop_site(uint32_t address);
// Widens a backdrop scroll limit (an upper or a lower bound); tag is the
// site's own value, recorded with the ring entry.
PSX_API uint32_t psx_ws_backdrop_value(uint32_t value, int is_upper, int32_t tag);
// Appends a backdrop ring entry for this frame; returns the new sequence.
PSX_API uint32_t psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t wc, int32_t o, int32_t fin, int32_t ext,
                                           int32_t cam, int32_t cnt, uint32_t base, uint32_t dl);
// A backdrop x (signed 16-bit) from the 4:3 screen into the widened one.
PSX_API int32_t psx_ws_backdrop_x(int32_t x);
// Values 48..63 end the frame's backdrop phase.
PSX_API void ws_bg_phase_note(int32_t value);

// Backdrop margin (negative opens scroll limits completely); set by the
// interpreter before it calls psx_ws_backdrop_value so that the call leaves no
// ring entry; the window the interpreter's backdrop pass last published.
PSX_DATA int32_t g_ws_bd_margin;
PSX_DATA int32_t g_ws_bd_from_interp;
PSX_DATA uint32_t g_ws_backdrop_lo;
PSX_DATA uint32_t g_ws_backdrop_hi;

// ---- 2D background column streaming ----------------------------------------

// A tiled 2D background streamed column by column into a ring in guest RAM:
// in native-wide mode (not suppressed, W at most 384, H > 0) the hooks draw
// m = (H + 15) >> 4 more columns on each side (e = 16m pixels); otherwise
// each returns the guest's own value. The bg2d family takes the column mask
// and the packet limit as arguments, the kestrun family has them fixed
// (0x3F and 1000). The column-count and start-column hooks run the refill
// once per frame when fresh refill is on.
PSX_API uint32_t psx_ws_bg2d_cols(uint32_t n);                   // n + 2m
PSX_API uint32_t psx_ws_bg2d_startcol(uint32_t c, uint32_t mask);  // (c - m) & mask
PSX_API uint32_t psx_ws_bg2d_startx(uint32_t x);                 // x - e
PSX_API uint32_t psx_ws_bg2d_stream_left(uint32_t x);            // x - e
PSX_API uint32_t psx_ws_bg2d_stream_right(uint32_t x);           // x + e
PSX_API uint32_t psx_ws_bg2d_undercap(uint32_t count, uint32_t limit);  // count < packet_cap while widening
PSX_API uint32_t psx_ws_kestrun_bg_cols(uint32_t n);
PSX_API uint32_t psx_ws_kestrun_bg_startcol(uint32_t c);
PSX_API uint32_t psx_ws_kestrun_bg_startx(uint32_t x);
PSX_API uint32_t psx_ws_kestrun_bg_stream_left(uint32_t x);
PSX_API uint32_t psx_ws_kestrun_bg_stream_right(uint32_t x);
PSX_API uint32_t psx_ws_kestrun_bg_undercap(uint32_t count);
PSX_API uint32_t psx_ws_kestrun_bg_bufbase(uint32_t address);
// Rewrites the widened column range of every layer from the block map
// (when fresh refill is on).
PSX_API void psx_ws_kestrun_bg_refill_all(void);
// Once per frame with clear-reveal on in mode 2: the margins of every
// recorded display buffer cleared to black.
PSX_API void psx_ws_kestrun_bg_stage_init(void);
// Columns handled by the last refill; and a walk of the visible columns
// comparing every ring entry with the map: the rows compared, with the
// mismatches in *mismatches (when not null).
PSX_API int32_t gpu_ws_kestrun_refill_cols(void);
PSX_API int32_t gpu_ws_kestrun_validate(int32_t* mismatches);
