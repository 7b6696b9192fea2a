// Resident F2 lines: up to six short white GP0 0x40 lines that one of the
// game's resident routines draws. At one guest site the expected packets are
// captured (addresses and vertex words); at a later site the packets in guest
// RAM are checked against the capture and native line draws are staged for
// them through the standalone submission. Anything that does not match
// stages nothing, so the guest's own packets are drawn.
//
// Guest thread only.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

#define OD_RENDER_RESIDENT_LINES_MAX 6

// Supplied by the render authority.
typedef struct ResidentLineServices {
  bool (*address_valid)(uint32_t address);
  bool (*range_valid)(uint32_t address, uint32_t size, uint32_t alignment, uint32_t flags);
  // The standalone stage of one identified semantic draw.
  bool (*stage)(const GpuSemanticDraw* draw, uint32_t packet_address, uint32_t primitive_index, uint32_t identity_id,
                uint32_t identity_second_id);
  void (*abort)(void);
} ResidentLineServices;

typedef struct ResidentLineCapture {
  uint32_t packets[OD_RENDER_RESIDENT_LINES_MAX];
  uint32_t vertices[OD_RENDER_RESIDENT_LINES_MAX][2];  // the GP0 vertex words of both ends
  const PsxCpuContext* context;
  uint32_t base;  // the group base word
  uint8_t group;
  uint8_t line_count;
  uint8_t expected_draws;
  uint8_t valid;
} ResidentLineCapture;

// 0 not a site, 1 the capture site (capture run), 2 the stage site (stage run).
PSX_API int od_render_resident_line_f2_observe(const PsxCpuContext* context, uint32_t pc, uint32_t instruction,
                                              uint32_t mode, const ResidentLineServices* services);
PSX_API bool od_render_resident_line_f2_capture(const PsxCpuContext* context, uint32_t mode,
                                               const ResidentLineServices* services);
PSX_API bool od_render_resident_line_f2_stage(const PsxCpuContext* context, uint32_t mode,
                                             const ResidentLineServices* services);
PSX_API void od_render_resident_line_f2_clear(void);
// The capture record (for diagnostics and tests); null does nothing.
PSX_API void od_render_resident_line_f2_snapshot(ResidentLineCapture* out);
// Kinds 0, 1 and 6 clear the capture.
PSX_API void od_render_resident_line_f2_handle_invalidation(const InvalidationEvent* event);
