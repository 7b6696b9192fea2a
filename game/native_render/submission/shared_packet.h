// The shared-packet decode: the last resort of a miss, a direct decode of
// the guest's own GP0 packet into a semantic draw, so that a packet no
// producer or residual stands for can still be drawn as a native draw.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

// The GPU's decoders and state, as the decode uses them.
typedef struct SharedPacketGpuServices {
  uint32_t max_words;  // 12
  int32_t (*command_word_count)(uint8_t opcode);
  void (*environment)(GpuNativeEnvironment* out);
  int (*polygon)(const uint32_t* words, int count, const GpuNativeEnvironment* env, GpuSemanticDraw* out);
  int (*line)(const uint32_t* words, uint64_t count, const GpuNativeEnvironment* env, GpuSemanticDraw* out);
} SharedPacketGpuServices;

// The authority's side of the decode.
typedef struct SharedPacketServices {
  uint32_t (*read_word)(uint32_t address);
  const SharedPacketGpuServices* gpu;
  // Must answer 2 for the request to be decoded.
  uint32_t (*admission)(const GuestRenderNativeStreamMissRequest* request, uint64_t* out);
  bool (*gate)(uint64_t* out_value);
  uint64_t (*sequence)(uint64_t gate_value);  // the last visual sequence; all ones refuses
  uint64_t (*generation)(void);               // 0 refuses
} SharedPacketServices;

#define OD_RENDER_SHARED_PACKET_MAX_WORDS 12u

// The GPU's own table.
PSX_API const SharedPacketGpuServices* od_render_shared_packet_gpu_environment_services(void);
PSX_API bool od_render_shared_packet_resolve(const GuestRenderNativeStreamMissRequest* request,
                                            GuestRenderNativeStreamVisualId* out_visual, GpuSemanticDraw* out_draw,
                                            const SharedPacketServices* services);
