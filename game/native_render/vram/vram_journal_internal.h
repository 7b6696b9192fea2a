// The journal's module state as its two files share it: the shadow, the
// bitmaps, the ring, the slots and the counters, and the rectangle and
// record steps. C++ only, internal to the VRAM group; guest thread only.
#pragma once

#include <cstdint>

#include "game/native_render/vram/vram_journal.h"

namespace od_render_vram {

constexpr uint32_t kWidth = 1024, kHeight = 512, kTexels = kWidth * kHeight;
constexpr uint32_t kBitmapBytes = kTexels / 8;

// The buffers stay with the slot between transfers (reset frees them), so
// a steady stream of uploads allocates nothing.
struct Slot {
  VramTransferDescriptor descriptor;
  uint8_t* data;
  uint64_t* mask;  // a bit per data byte, set once written
  uint64_t capacity;  // bytes the buffers hold
  uint64_t written;
  uint32_t generation;  // starts at 1
  bool open;
};

struct Journal {
  uint16_t shadow[kTexels];
  uint8_t written[kBitmapBytes];
  uint8_t authoritative[kBitmapBytes];
  VramMutationRecord ring[OD_RENDER_VRAM_JOURNAL_RING];
  Slot slots[OD_RENDER_VRAM_TRANSFER_SLOTS];
  uint64_t serial, generation;
  uint64_t records_appended, readbacks, movie_frames, replacements;
  uint64_t cancelled, incomplete, conflicts;
  uint32_t open_transfers;
};
extern Journal g_journal;

inline uint64_t advance(uint64_t v) { return v == UINT64_MAX ? 1 : v + 1; }

// Closes a slot (its generation moves on); free_slot_buffers gives its
// buffers back.
void close_slot(Slot& slot);
void free_slot_buffers(Slot& slot);
// Set bits in a bitmap.
uint64_t count_bits(const uint8_t* bitmap);
// Appends the record of a mutation and returns it.
VramMutationRecord append_record(const VramTransferDescriptor& d, uint64_t payload_digest);

}  // namespace od_render_vram
