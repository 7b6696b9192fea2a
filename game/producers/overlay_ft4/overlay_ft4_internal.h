// The overlay FT4 producer's module state, shared by its files: the entry
// store and page map, the local producer session, the diagnostics, and the
// seam that lowers the store limit for tests (a full store of 524,288
// entries is too large for a test under the sanitizers).
#pragma once

#include <cstdint>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"

namespace overlay_ft4 {

constexpr uint32_t kPacketBytes = 40;

OverlayFt4Diagnostics& diagnostics();
void fail(uint32_t code);

// The in-use entry of a packet, or null.
OverlayFt4Entry* find(uint32_t packet);
// Every capture starts here: the in-use entry with a valid proof, an entry
// re-initialised for the site PC, or a new one; null when none can be had.
OverlayFt4Entry* find_or_make(uint32_t packet, uint32_t site_pc, const OverlayFt4Services* s);
// A free slot for a publish (no proof issued), the page map marked.
OverlayFt4Entry* find_or_allocate(uint32_t packet);
uint32_t entry_count();  // slots up to the last used one
void mark_pages(uint32_t packet);
void clear_entries();
// Clears and gives the entry array back (reset only: clear keeps it for
// the next scene).
void release_entries();
uint32_t store_capacity();
void set_store_limit(uint32_t limit);  // 0 restores 524,288

bool proof_valid(const OverlayFt4Services* s, const od_render_producer_proof& proof);
bool range(const OverlayFt4Services* s, uint32_t address, uint32_t length, uint32_t alignment);

// The material of the GPU's drawing state with a texture page halfword's
// fields and a CLUT position, textured.
RenderMaterial page_material(uint16_t page, uint16_t clut_x, uint16_t clut_y);
// A quad's corners: x and u run left to right, y and v top to bottom.
void rect_corners(RenderQuadCorner c[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t u0, uint8_t v0,
                  uint8_t u1, uint8_t v1, uint8_t colour);
// Builds the quad into the packet's entry with the kind and key; false when
// the builder refuses or no entry can be had.
OverlayFt4Entry* put_entry(uint32_t packet, uint32_t site_pc, const OverlayFt4Services* s, const RenderQuad& quad,
                           uint8_t kind, uint32_t key);

// The battle ripple's session (battle_ripple.cpp).
void ripple_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t mode, const OverlayFt4Services* s);
void ripple_clear();
// Clears and frees the session's triangles (reset).
void ripple_release();

}  // namespace overlay_ft4
