// Residual draws: the few effects of the game that its producer families do
// not rebuild (fades, transition masks, a caption strip, a gradient band, a
// projected shadow quad, coloured rectangles). When the authority observes
// one of their routines, the capture reads the routine's inputs from guest
// memory, builds the native quad and keeps it under the packet's guest
// address; a later miss of that packet is served from the record.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/quad_builder.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_RENDER_RESIDUAL_MAX 0x80000u
#define OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS 8

// Supplied by the render authority.
typedef struct ResidualServices {
  bool (*describe)(uint32_t routine, uint32_t out[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS]);
  // flag: 1 for routines other than the full-screen fade.
  bool (*descriptor_matches)(const uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS], uint8_t flag);
  bool (*descriptor_covers_miss)(const uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS],
                                 const GuestRenderNativeStreamMissRequest* request);
  bool (*miss_admissible)(const GuestRenderNativeStreamMissRequest* request);
  bool (*range_valid)(uint32_t address, uint32_t size, uint32_t alignment);
} ResidualServices;

// What the authority observed: the routine's kind (0 to 7) and its inputs.
typedef struct ResidualCapture {
  uint32_t kind;
  const PsxCpuContext* context;
  uint32_t address;
  uint32_t pc;
  uint8_t value;
} ResidualCapture;

typedef struct ResidualRecord {
  RenderPrimitive primitive;
  GpuSemanticDraw draw;  // the cached translation
  uint8_t cached;
  uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS];  // last word non-zero: transient
  uint32_t address;  // AND 0x1FFFFFFC
  uint32_t routine;
  uint32_t size;     // watched bytes
  uint8_t valid;
} ResidualRecord;

PSX_API void od_render_residual_capture(const ResidualCapture* capture, uint32_t mode,
                                       const ResidualServices* services);
PSX_API bool od_render_residual_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                       uint32_t mode, const ResidualServices* services);
// A flat untextured semi-transparent full quad that a fade or mask routine
// drew at the packet of command_id, still matching the current scene.
PSX_API bool od_render_residual_is_transition_mask(const GpuSemanticDraw* draw, uint32_t command_id,
                                                  const ResidualServices* services);
// The valid record of a packet address, or null.
PSX_API const ResidualRecord* od_render_residual_find(uint32_t address);
PSX_API uint32_t od_render_residual_count(void);
PSX_API void od_render_residual_reset(void);
// Keeps the valid records that are not transient, in order.
PSX_API void od_render_residual_retain_resident(void);
// Drops every record whose bytes overlap the range.
PSX_API void od_render_residual_invalidate(uint32_t address, uint32_t length);
PSX_API void od_render_residual_handle_invalidation(const InvalidationEvent* event);
