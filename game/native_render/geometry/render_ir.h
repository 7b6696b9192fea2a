// The render IR: the record of one guest drawing scene as the render
// authority sees it, an ordered list of items. A compatibility item is a
// guest GPU packet that stays as the guest wrote it, known only by its place
// in the packet chain; a native item is a RenderPrimitive built by a producer
// to replace a guest packet.
//
// Lifecycle: idle --begin--> building --finalize--> finalized; any failure
// while building rejects the whole scene with one reason (the first stays);
// an append after finalize rejects it too; reset leads back to idle from
// any state. Finalize sorts insertion items into the guest's ordering-table
// order, rebuilds and proves the packet-chain linkage and re-validates every
// native item; only a finalized IR can be read item by item or serialised
// into its normalised byte form ("ODIR"), which is what two runs compare.
//
// There is exactly one IR, the process owner; every operation refuses any
// other pointer. Storage is static (4096 items). Guest's thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/export.h"

#define OD_RENDER_IR_ITEM_CAPACITY 4096u

typedef struct RenderIr RenderIr;

// States.
#define OD_RENDER_IR_IDLE 0u
#define OD_RENDER_IR_BUILDING 1u
#define OD_RENDER_IR_FINALIZED 2u
#define OD_RENDER_IR_REJECTED 3u

// Reject reasons (od_render_ir_reject_reason_name).
#define OD_RENDER_IR_REJECT_NONE 0u
#define OD_RENDER_IR_REJECT_CAPACITY 1u
#define OD_RENDER_IR_REJECT_STALE_VRAM_SERIAL 2u
#define OD_RENDER_IR_REJECT_INVALID_ITEM 3u
#define OD_RENDER_IR_REJECT_INVALID_ORDER 4u
#define OD_RENDER_IR_REJECT_INVALID_LINKAGE 5u
#define OD_RENDER_IR_REJECT_VISUAL_STATE_MISMATCH 6u
#define OD_RENDER_IR_REJECT_POST_FINALIZE_MUTATION 7u

// Result codes.
#define OD_RENDER_IR_OK 0
#define OD_RENDER_IR_BAD_ARGUMENT 1
#define OD_RENDER_IR_WRONG_STATE 2
#define OD_RENDER_IR_REJECTED_STATE 3
#define OD_RENDER_IR_CAPACITY 4
#define OD_RENDER_IR_STALE_VRAM_SERIAL 5
#define OD_RENDER_IR_INVALID_ITEM 6
#define OD_RENDER_IR_INVALID_ORDER 7
#define OD_RENDER_IR_INVALID_LINKAGE 8
#define OD_RENDER_IR_APPEND_AFTER_FINALIZE 9
#define OD_RENDER_IR_NOT_FINALIZED 10
#define OD_RENDER_IR_INDEX_OUT_OF_RANGE 11
#define OD_RENDER_IR_BUFFER_TOO_SMALL 12

// The end of a packet chain.
#define OD_RENDER_IR_NO_ADDRESS 0xFFFFFFFFu
#define OD_RENDER_IR_LIST_END 0x00FFFFFFu

// Header of every item: the caller fills it for compatibility and plain
// native items, the IR for insertion items.
typedef struct RenderIrHeader {
  uint32_t order_key;     // ordering-table slot (insertion items)
  uint32_t position;      // the item's index in the IR
  uint32_t address;       // physical guest address of the packet; <= 0x1FFFFC, a multiple of 4
  uint32_t prev_address;  // the packet before it; 0xFFFFFFFF for the first
  uint32_t next_address;  // the next packet; 0xFFFFFFFF for the last
  uint32_t next_link;     // the next packet as the GPU's list names it; 0x00FFFFFF for the last
  uint32_t kind_tag;      // the caller's tag; low byte non-zero for insertion items
  uint8_t bound;          // 1 when the item belongs to the current scene
  uint64_t bound_scene[2];  // the scene identity the item was made for
  uint64_t bind_word;       // third identity word of the binding
  uint32_t bind_slot;       // bridge binding slot of the packet
} RenderIrHeader;

PSX_STATIC_ASSERT(sizeof(RenderIrHeader) == 64, "RenderIrHeader is 64 bytes");

// A native input record; a compatibility input record is a header alone.
typedef struct RenderIrNativeRecord {
  RenderIrHeader header;
  RenderPrimitive primitive;
} RenderIrNativeRecord;

#define OD_RENDER_IR_COMPATIBILITY 0u
#define OD_RENDER_IR_NATIVE 1u

typedef struct RenderIrItem {
  uint32_t kind;  // 0 compatibility, 1 native
  RenderIrHeader header;
  RenderPrimitive primitive;  // all zero for compatibility items
} RenderIrItem;

typedef struct RenderIrSnapshot {
  uint64_t scene_id[2];
  uint64_t vram_serial;
  uint64_t item_count;
  uint64_t compatibility_count;
  uint64_t native_count;
  uint32_t state;          // low half of the state word
  uint32_t reject_reason;  // high half
  uint8_t finalized;       // state is finalized
} RenderIrSnapshot;

// 0 with the owner stored; 1 for a null out pointer.
PSX_API int od_render_ir_process_owner(RenderIr** out);
// Back to idle: counts, identity, state and reason cleared (item storage is not).
PSX_API int od_render_ir_reset(RenderIr* ir);
// 1 when scene word 0 is 0, 2 unless idle.
PSX_API int od_render_ir_begin(RenderIr* ir, uint64_t scene_id0, uint64_t scene_id1, uint64_t vram_serial);
PSX_API int od_render_ir_append_compatibility(RenderIr* ir, const RenderIrHeader* record);
PSX_API int od_render_ir_append_native(RenderIr* ir, const RenderIrNativeRecord* record);
// The IR writes the header: the order key, the position, the packet address,
// unlinked neighbours and the tag's low byte into kind_tag. 1 without
// touching the IR for an address above 0x1FFFFC or not a multiple of 4, or a
// tag whose low byte is 0.
PSX_API int od_render_ir_append_native_insertion(RenderIr* ir, const RenderIrNativeRecord* record,
                                                 uint32_t order_key, uint32_t packet_address, uint32_t tag);
PSX_API int od_render_ir_finalize(RenderIr* ir, uint64_t scene_id0, uint64_t scene_id1, uint64_t vram_serial);
// Valid in every state.
PSX_API int od_render_ir_snapshot(const RenderIr* ir, RenderIrSnapshot* out);
// 3 when rejected, 10 unless finalized, 11 for an index at or past the count.
PSX_API int od_render_ir_item_get(const RenderIr* ir, uint64_t index, RenderIrItem* out);
// The normalised length (40 + 64 per compatibility item + 240 per native one).
PSX_API int od_render_ir_serialized_size(const RenderIr* ir, uint64_t* out_size);
// The normalised bytes, little-endian, into a zeroed buffer; 12 when the
// capacity is below the length, which is still reported.
PSX_API int od_render_ir_serialize_normalized(const RenderIr* ir, uint8_t* buffer, uint64_t capacity,
                                              uint64_t* out_length);
PSX_API uint64_t od_render_ir_item_capacity(void);
// "none", "capacity", ... ; "unknown" for any other value.
PSX_API const char* od_render_ir_reject_reason_name(uint32_t reason);
