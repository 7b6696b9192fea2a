// The GTE's widescreen projection settings and the layers beside the
// projection that the host and the debug commands switch: the display
// aspect scale A/B that compresses projected X for a wide display, the
// sky-dome call sites exempt from it, the dome expansion ratio E/D, the
// far-vertex threshold with its suppression switch, the depth statistics
// and the dome probe; the geometry-correction grid; the diagnostic rings
// (present, collecting nothing); and the ordering-table hints of the native
// draw path.
//
// Guest thread only (the host and the debug commands call the setters on
// it). Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// ---- Display aspect --------------------------------------------------------
// A/B = (4 x height)/(3 x width) reduced, so 16:9 gives 3/4 and 4:3 gives
// 1/1; 1/1 when a term is not positive. _ex also stores both raw values
// (even invalid ones), which gte_get_display_aspect returns (4:3 at start).
PSX_API void gte_set_display_aspect(int32_t width, int32_t height);
PSX_API void gte_set_display_aspect_ex(int32_t width, int32_t height);
PSX_API void gte_get_display_aspect(int32_t* width, int32_t* height);
// The scale the projection multiplies X by.
PSX_API void gte_get_display_aspect_scale(int32_t* numerator, int32_t* denominator);

// ---- Dome sites, expansion and far vertices ----------------------------------
// The projection reports its call site as the guest address of the call
// instruction that entered the routine issuing the command (r31 - 8, masked
// to the physical form). Up to 32 dome sites, stored masked.
PSX_API void gte_ws_configure_dome_sites(const uint32_t* addresses, int32_t count);
PSX_API int32_t gte_ws_dome_site_count(void);
PSX_API uint32_t gte_ws_dome_site(int32_t index);  // 0 outside the stored sites
// Expansion of far vertices that were not scaled: E/D = (3 x width)/(4 x
// height), not reduced, when 4 x height is positive and below 3 x width;
// else 1/1.
PSX_API void gte_ws_set_dome_expand(int32_t on, int32_t width, int32_t height);
// Far vertices (SZ3 at least the threshold, 900 at start) keep their 4:3 X
// while suppression is on; returns the stored switch.
PSX_API int32_t gte_ws_set_suppress(int32_t on);
PSX_API void gte_ws_set_far_threshold(int32_t threshold);
PSX_API int32_t gte_ws_get_far_threshold(void);
// The depth statistics of the projections that reached a suppression or an
// expansion test: minimum (0 when none), maximum, count and far count; then
// all four start again. Any pointer may be null.
PSX_API void gte_ws_get_sz_stats(int32_t* min_sz, int32_t* max_sz, int32_t* count, int32_t* far_count);
// The dome probe: per calling routine (the last-caller value), the number of
// projections at or beyond the depth threshold (4000 at start; a positive
// threshold replaces it) and their largest SZ3, in a table of 48. Switching
// on clears the table. dump copies the used entries in table order (at most
// capacity) and returns how many.
PSX_API void gte_dome_probe(int32_t on, int32_t threshold);
PSX_API int32_t gte_dome_probe_dump(uint32_t* addresses, uint32_t* counts, uint32_t* max_sz, int32_t capacity);
// RTPS and RTPT report their projections to the widescreen layer's frame
// state while this is on (start-up turns it on once the layer is configured).
PSX_API void gte_ws_count_projections(int on);

// ---- Geometry-correction grid --------------------------------------------------
// For every on-screen integer position (SX, SY in -1024..1023), the 16.16
// position of the last vertex projected there in the current geometry epoch;
// two different ones make the cell conflicted. The 64 MiB grid is allocated
// zeroed on the first enable and never freed; every enable or disable makes
// all cells stale. A failed allocation leaves correction off.
PSX_API void gte_geometry_correction_set(int on);
PSX_API int gte_geometry_correction_enabled(void);
PSX_API uint32_t gte_geometry_correction_hits(void);
PSX_API void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* stale, uint32_t* conflicted);
// 1 with the cell's position for a screen XY word (SX bits 0-15, SY bits
// 16-31, signed), else 0.
PSX_API int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);

// ---- Diagnostic rings (collect nothing) ---------------------------------------
PSX_API uint32_t gte_rtp_ring_total(void);
PSX_API uint32_t gte_latch_total(void);
PSX_API uint32_t gte_intpl_ring_total(void);
// Up to count (frames) comma-separated JSON records into buffer, newest
// first or not, of one frame or (-1) every frame, from an offset into the
// selection; the number written. Empty here: a terminated empty text.
PSX_API int gte_rtp_ring_dump_json(char* buffer, int size, int count, int newest_first, int frame);
PSX_API int gte_latch_dump_json(char* buffer, int size, int count);
PSX_API int gte_intpl_ring_dump_json(char* buffer, int size, int count, int newest_first, int frame, int offset);
PSX_API int gte_fstat_dump_json(char* buffer, int size, int frames);

// ---- Ordering-table hints of the native draw path ---------------------------
// Addresses word-aligned in 0x800F0000..0x800F7FFF are stored; others are
// ignored. The tagged note also stores the hint of a "CODE", "GLOW" or
// "BOX_" tag (four characters as a little-endian word).
PSX_API void psx_nd_note_wood_batch_ot(uint32_t address);
PSX_API void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
// The "CODE" hint if set, else "GLOW", else "BOX_", else the untagged one.
PSX_API uint32_t psx_nd_wood_batch_ot(void);
PSX_API void psx_nd_note_sibling_ot_hint(uint32_t address);
PSX_API uint32_t psx_nd_sibling_ot_hint(void);
