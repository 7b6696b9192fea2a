// The render IR's record and the helpers its two source files share. C++
// only, internal to the geometry group.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/render_ir.h"

struct RenderIr {
  uint64_t scene_id[2];  // word 0 never 0 while building
  uint64_t vram_serial;  // finalize requires the same value
  uint64_t item_count;
  uint64_t compatibility_count;
  uint64_t native_count;
  uint32_t state;  // OD_RENDER_IR_IDLE ...
  uint32_t reject_reason;
  // Items stay in the slot they were appended to; order maps each IR
  // position to its slot, so finalize reorders 2-byte indices, not items.
  RenderIrItem items[OD_RENDER_IR_ITEM_CAPACITY];
  uint16_t order[OD_RENDER_IR_ITEM_CAPACITY];
  uint8_t insertion[OD_RENDER_IR_ITEM_CAPACITY];  // by slot: 1 for items of od_render_ir_append_native_insertion
};

namespace od_render_geometry {

// Sizes of the normalised form.
constexpr uint64_t kIrHeaderBytes = 40;
constexpr uint64_t kIrCompatibilityBytes = 64;
constexpr uint64_t kIrNativeBytes = 240;

bool is_process_owner(const RenderIr* ir);
// The item at IR position i.
inline const RenderIrItem& item_at(const RenderIr& ir, uint64_t i) { return ir.items[ir.order[i]]; }
inline RenderIrItem& item_at(RenderIr& ir, uint64_t i) { return ir.items[ir.order[i]]; }
// 40 + 64 per compatibility item + 240 per native item, in 64 bits.
uint64_t normalized_length(const RenderIr& ir);

}  // namespace od_render_geometry
