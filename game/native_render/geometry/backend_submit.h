// Backend translation and submission: a built RenderPrimitive becomes the
// GPU's decoded-primitive record GpuSemanticDraw (from then on a native
// primitive and a guest packet travel the same road through the backend),
// one vertex becomes an interpolation anchor, and a finalized render IR is
// submitted into one backend render transaction that either commits whole
// or is rolled back.
//
// Nothing reaches the backend before a dry pass has proved every item; after
// the transaction has begun the first failure rolls it back.
//
// Guest's thread only (it owns the backend transaction and the IR).
//
// Valid C and C++.
#pragma once

#include <stdint.h>

// gr_backend.h first: it names the GPU's record types for C.
#include "runtime/gpu/render/gr_backend.h"

#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/geometry/render_ir.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/native/gpu_semantic_anchor.h"

typedef GpuSemanticAnchor InterpolationAnchor;

// Translation results.
#define OD_RENDER_TRANSLATE_OK 0
#define OD_RENDER_TRANSLATE_NULL 1
#define OD_RENDER_TRANSLATE_MALFORMED 8    // triangle count, index, per-triangle count, native flags, flat colours
#define OD_RENDER_TRANSLATE_INVALID 9      // invalid material
#define OD_RENDER_TRANSLATE_UNSUPPORTED 10 // colour depth > 2, shading > 1, semi-transparency mode > 3

// The draw is zeroed first whenever both pointers are given.
PSX_API int od_render_backend_translate_primitive(const RenderPrimitive* primitive, GpuSemanticDraw* out);
// The answer the translation gives for the primitive, with no draw written
// (for callers that take only some of the draw's fields).
PSX_API int od_render_backend_translate_check(const RenderPrimitive* primitive);
// The same answer with the material's own answer remembered for one material
// (byte for byte equal materials answer alike): for callers that check many
// primitives of few materials. A zeroed memo remembers nothing. The anchor
// translation keeps beside it the anchor record of that material with every
// other byte zero (head_known while it is the remembered material's).
typedef struct TranslateMaterialMemo {
  RenderMaterial material;
  int answer;
  uint8_t known;
  uint8_t head_known;
  InterpolationAnchor head;
} TranslateMaterialMemo;
PSX_API int od_render_backend_translate_check_memo(const RenderPrimitive* primitive, TranslateMaterialMemo* memo);
// 1 for a null pointer, a zero id or slot, or a vertex without a corner
// identity; 9 or 10 when the material is invalid or unsupported; else 0.
PSX_API int od_render_backend_translate_anchor(const RenderPrimitive* primitive, const RenderVertex* vertex,
                                               uint64_t anchor_id, uint32_t anchor_slot, InterpolationAnchor* out);
// The same answer and anchor with the material's answer taken from the memo
// (see od_render_backend_translate_check_memo; a null memo checks afresh):
// for callers translating many vertices of one material.
PSX_API int od_render_backend_translate_anchor_memo(const RenderPrimitive* primitive, const RenderVertex* vertex,
                                                    uint64_t anchor_id, uint32_t anchor_slot,
                                                    TranslateMaterialMemo* memo, InterpolationAnchor* out);
// The same for count vertices of one primitive, its material checked once:
// the answer of the first vertex refused, every anchor before it filled.
PSX_API int od_render_backend_translate_anchors(const RenderPrimitive* primitive, const RenderVertex* vertices,
                                                uint32_t count, uint64_t anchor_id, uint32_t anchor_slot,
                                                InterpolationAnchor* out);

typedef struct BackendSubmitTarget {
  uint64_t vram_serial;                     // must equal the IR's
  const GrPresentRequest* commit_expectation;  // required, passed to gr_commit_validate
  // Replays one compatibility item (the guest packet its header names)
  // inside the transaction; 0 fails the submission.
  int (*replay)(const RenderIrHeader* header, void* user);
  void* replay_user;
} BackendSubmitTarget;

// Submission statuses.
#define OD_RENDER_SUBMIT_COMMITTED 0u
#define OD_RENDER_SUBMIT_NULL 1u
#define OD_RENDER_SUBMIT_UNREADABLE 2u
#define OD_RENDER_SUBMIT_NOT_FINALIZED 3u
#define OD_RENDER_SUBMIT_STALE_VRAM_SERIAL 4u
#define OD_RENDER_SUBMIT_NO_NATIVE_ITEM 5u
#define OD_RENDER_SUBMIT_NO_REPLAY 6u
#define OD_RENDER_SUBMIT_BAD_POSITION 7u  // also: more than 0xFFFFFFFF items
#define OD_RENDER_SUBMIT_BAD_ITEM 8u
#define OD_RENDER_SUBMIT_BEGIN_FAILED 12u
#define OD_RENDER_SUBMIT_BARRIER_FAILED 13u
#define OD_RENDER_SUBMIT_REPLAY_FAILED 14u
#define OD_RENDER_SUBMIT_DRAW_FAILED 15u
#define OD_RENDER_SUBMIT_VALIDATE_FAILED 16u
#define OD_RENDER_SUBMIT_ROLLBACK_FAILED 17u

#define OD_RENDER_SUBMIT_NO_ITEM 0xFFFFFFFFu

typedef struct BackendSubmitResult {
  uint32_t status;
  // 2 by default and for a malformed primitive; 6 for an invalid or
  // unsupported material; 5 a failed replay; 8 a failed barrier, draw or
  // commit validation, and whenever the rollback failed.
  uint32_t detail;
  // The failing backend result, the rollback's result, or 1 (the commit
  // validation) on success.
  int32_t backend_code;
  uint64_t items_visited;  // items read inside the transaction
  uint64_t replayed;       // compatibility items replayed
  uint64_t drawn;          // native draws submitted
  uint64_t drawn_again;    // the same count
  uint32_t failed_item;    // index of the failing item, or 0xFFFFFFFF
  uint8_t transaction_begun;
  uint8_t rollback_attempted;
  uint8_t rollback_ok;  // the rollback returned 0
} BackendSubmitResult;

// Fills *out (when given) and returns the same record.
PSX_API BackendSubmitResult od_render_backend_submit(BackendSubmitResult* out, const RenderIr* ir,
                                                     const BackendSubmitTarget* target);
