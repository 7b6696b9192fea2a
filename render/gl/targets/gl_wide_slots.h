// Wide slots of the OpenGL renderer: up to four surfaces of the native-wide
// width (g_glr.nw_width), each mirroring one display buffer of VRAM (keyed
// by its VRAM x) between margins, for the native view and the native
// midpoint frames to draw into and present. Slot column
// nw_margin + i shows VRAM column key + i for i < nw_source_width (the
// display window, wrapping at 1024); the margins hold what the native draws
// put there.
//
// Each slot has a main surface, a secondary copy (layer 0) and up to 14
// phase layers (layers 1 .. phase_count - 1), all (nw_width x S) by
// (512 x S) RGBA8 with depth24-stencil8. This module keeps their windows in
// step with what reaches VRAM (uploads, native fills and native copies),
// mirrors the same into the midpoint phase targets while layering is on,
// and carries the slots across a scale change.
//
// The native view sets the geometry and enables the slots; until it does
// every mirror is inert. A GL error seen while mirroring is recorded with
// its site and resets the semantic workload (unless the native GPU
// services run), so the native view and midpoint frames start clean.
//
// Main thread only, main context current.
#pragma once

#include <stdint.h>

#include "render/gl/gl_state.h"

constexpr int kGlWideSlots = 4;
constexpr int kGlSlotLayers = 15;  // layer 0 the secondary copy, 1..14 phases

struct GlSlotLayer {
  uint32_t fbo, texture, depth_stencil;
  int32_t valid;
};

struct GlWideSlot {
  int32_t key;      // display buffer VRAM x, -1 free
  int32_t content;  // the surface holds a valid mirror
  uint32_t fbo, texture, depth_stencil;
  GlSlotLayer layer[kGlSlotLayers];
};

// Sites of the mirror error record.
enum GlMirrorSite : int {
  kMirrorLayerCopy = 2,
  kMirrorPhaseCopy = 3,
  kMirrorSlotFill = 6,
  kMirrorPhaseNativeCopy = 7,
  kMirrorSlotCopy = 8,
  kMirrorColumnRefill = 10,
};

struct GlWideSlotState {
  int32_t enabled;   // the native view configured the geometry
  int32_t layering;  // the native midpoint frames keep layers
  GlWideSlot slot[kGlWideSlots];
  // Mirror error record.
  uint64_t mirror_errors;
  uint32_t last_error;
  int32_t last_site;
  // Margin clears queued at display rows 0 and 256.
  uint64_t margin_clears_at_row[2];
};

extern GlWideSlotState g_glslots;

// The native view's geometry (surface width, display span, the slot column
// of the span's first column) and whether slots are in use.
void gl_wide_slots_configure(int nw_width, int source_width, int margin, int enabled);

// The slot of a key (with a main surface), or with allocate a new one in
// the first free entry while slots are enabled; -1 when none.
int gl_wide_target_find_slot(int key, int allocate);
// The slot of x & 1023, filled from VRAM when it holds no mirror yet; -1
// while the native GPU services run or when none is free.
int gl_wide_slot_ensure(int x);
// The main surface copied into the secondary copy and the phase layers.
void gl_wide_target_copy_layers(int slot);
// One phase layer of a slot made (1 when it exists) or deleted.
int gl_native_target_ensure(int slot, int layer);
void gl_native_target_release(int slot, int layer);
// The slots, their layers and the native-wide drawing fields released.
void gl_native_view_release(void);
// The content flags of every slot cleared (the display left 24-bit mode).
void gl_wide_slots_forget_content(void);

// ---- Mirrors ---------------------------------------------------------------

// After uploads: the rectangles (inclusive corners) into the phase targets
// and into the windows of the slots.
void gl_wide_mirror_uploads(const GlUploadRect* rects, int count);
// After a native fill of VRAM.
void gl_wide_mirror_fill(int x, int y, int w, int h, uint16_t color);
// Before a native copy reaches VRAM: the slots and the phase targets.
void gl_wide_mirror_copy(int sx, int sy, int dx, int dy, int w, int h);
// Rectangles (x, y, w, h inside VRAM) of the VRAM target blitted into phase
// targets 0 .. phase_count - 1.
void gl_phase_targets_copy_rects(const int (*rects)[4], int count);
// A scissored clear of a slot's columns overlapping VRAM columns x .. x+w-1
// (rows wrapping at 512), in its main surface and, with layering, its
// layers.
void gl_wide_slot_fill(int slot, int x, int y, int w, int h, uint16_t color);
// Rows sy .. sy + rows - 1 of the whole surface moved to dy; 0 refused.
int gl_wide_slot_scroll(uint32_t framebuffer, int sy, int dy, int rows);
// The margins of the band's wave strips rebuilt; 0 on a GL error.
int gl_wide_slot_column_refill(uint32_t framebuffer, int band);
// The margins of a slot cleared in rows y .. y + h - 1 (the queued margin
// clear of the native view, drawn by the item replay).
void gl_wide_slot_clear_margins(int slot, int y, int h, uint16_t color, int layered);

// Table slot 51: queues a margin clear of the slot of display x.
void gl_native_view_clear_margins(int x, int y, int h, uint16_t color);

// ---- Scale change ----------------------------------------------------------

// Before the raster release: the slots with content copied aside (0 when
// a temporary could not be made; nothing is kept then).
int gl_wide_slots_save(void);
// After the pipeline build: the saved pictures stretched into their slots
// with the stencil rebuilt from alpha (0 when a slot could not be had);
// gl_wide_slots_discard_saved deletes the temporaries.
int gl_wide_slots_restore(void);
void gl_wide_slots_discard_saved(void);

// Stencil bit 0 of a framebuffer set from its colour's alpha (the mask
// bit), over width x height VRAM pixels.
void gl_stencil_from_alpha(uint32_t framebuffer, int width, int height);
// The same for every slot surface and layer (mask stencil rebuild).
void gl_wide_slots_rebuild_stencil(void);
