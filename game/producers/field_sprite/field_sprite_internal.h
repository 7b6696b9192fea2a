// The field sprite family's module state shared by its three files: the
// call builder and diagnostics (field_sprite.cpp), the template store
// (field_sprite_store.cpp) and the sprite capture (field_sprite_capture.cpp).
// C++ only, guest thread only.
#pragma once

#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_sprite/field_sprite.h"

namespace field_sprite {

constexpr uint32_t kPacketBody = 36;  // the packet after its link word
constexpr uint32_t kEntryBytes = 28;

// The sprites of the current call of the routine.
struct Builder {
  FieldSpriteTemplate* items = nullptr;
  uint32_t count = 0, capacity = 0;
  uint8_t caller_class = 0;
  bool armed = false, native_armed = false;
  uint32_t sp = 0, ra = 0;
  od_render_producer_proof proof = {};
};

Builder& builder();
FieldSpriteDiagnostics& diagnostics();
// Room for n templates (16, then doubling; more than the limit, 65,535,
// refuses).
bool builder_reserve(uint32_t n);
// Count 0, class 0, both armed flags off; the array is kept.
void builder_empty();
// Keeps the first reason and sets the blocked flag.
void block(uint32_t reason);
// The caller class of a return address.
uint8_t caller_class(uint32_t return_address);

// The template store. store() takes the template as given (its semantic
// cached flag is cleared); services may be null (no hint, no watches).
bool store(const FieldSpriteTemplate& t, const FieldSpriteServices* services);
FieldSpriteTemplate* find(uint32_t packet_address);
void clear_pending_move();
void note_packet_seen(uint32_t packet_address);

// One FieldSpriteEntry as the routine reads it.
struct SpriteEntry {
  int16_t u, v, width, height, x_offset, y_offset;
  uint16_t depth, clut_x, clut_y, page_x, page_y;
  uint8_t mirror_x, mirror_y;
};
// Through the context's 16- and 8-bit loads, which the caller checked.
SpriteEntry read_entry(const PsxCpuContext* ctx, uint32_t address);
// The four corners of a sprite at (x0, y0) scaled by scale/4096, in the
// GPU's order, with their texels; colours and payload stay as they are.
void sprite_corners(const SpriteEntry& e, int32_t x0, int32_t y0, uint32_t scale, RenderQuadCorner corners[4]);
inline uint32_t xy_word(int32_t x, int32_t y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

// Test seam: lowers the store's limit (0 restores 524,288), so the full
// store can be reached without hundreds of megabytes.
void set_store_limit(uint32_t limit);
// The same for the builder (0 restores 65,535).
void set_builder_limit(uint32_t limit);
// Frees the native capture's buffer (reset).
void release_capture_buffer();

}  // namespace field_sprite
