// The VRAM resources' module state as their files share it (the captures
// and queries, the "ODTO" section, and the carry and mutation notes to
// come): the resident and pending sets, the capture, the carry table, the
// retirement ring and the counters, and the steps several calls take. C++
// only, internal to the VRAM group; guest thread only.
#pragma once

#include <cstdint>

#include "game/native_render/vram/vram_resources.h"

namespace od_render_vram {

constexpr uint32_t kSlots = OD_RENDER_VRAM_RESOURCE_SLOTS;
constexpr uint32_t kResourceClass = 3;     // lifetime class of VRAM resources
constexpr uint64_t kMaxUploadBytes = 1u << 20;

struct Capture {
  uint64_t scope;
  uint64_t saved_serial;
  uint32_t rect_address;
  uint32_t images, cluts;
  uint8_t* stream;
  uint64_t stream_size;
  uint16_t stream_x, stream_y, stream_width, stream_rows;
  CapabilityRef capability;  // zero until pinned
  uint8_t kind;              // 0 image, 1 CLUT
  bool open, failed, streaming;
};

struct Resources {
  VramResourcePublication resident[kSlots];
  VramResourcePublication pending[kSlots];
  uint32_t pending_count;
  VramCarryRecord carry[kSlots];
  VramResourceRetirement ring[OD_RENDER_VRAM_RETIREMENTS];
  uint64_t retirement_total;
  VramResourcesSnapshot counters;
  uint64_t next_serial;  // 1 after reset
  Capture capture;
};
extern Resources g_resources;

// The content identity of an upload (SHA-256 over the domain text, the
// kind, the rectangle, the descriptor words and the bytes); false for a kind
// above 1, no bytes or an identity id of 0.
bool content_identity(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bytes,
                      uint64_t size, ResourceIdentity* out);
// The descriptor a VRAM resource is imported with.
ResourceDescriptor vram_descriptor(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h);

// Adds an upload to the open capture's pending set; commits the capture
// (the results of the capture calls).
int add_upload(uint32_t kind, uint64_t scope, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bytes,
               uint64_t size);
int commit(uint64_t scope);
// Counts a refusal and fails an open capture; returns code.
int refuse(int code);

// Cancels the staged imports of the pending set (each once).
void release_pending();
// Ends a capture without committing it.
void abandon_capture();
// Retires a live resident with a retirement record of that reason.
void retire_resident(VramResourcePublication& slot, uint32_t reason);
void free_carry(VramCarryRecord& record);
// Appends a retirement record (its serial is filled in).
void note_retirement(VramResourceRetirement r);

}  // namespace od_render_vram
