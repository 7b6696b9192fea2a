// The resolver registry: the native stream's miss resolver. When the GPU
// meets a guest command without a staged native draw, the registry tries
// the family resolvers, then the shared-packet decode, and remembers per
// packet (in 1,024 hashed hints) which of them answered, or that none did,
// so that the next miss of the packet goes straight to its answer.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/shared_packet.h"
#include "runtime/core/export.h"

#define OD_RENDER_RESOLVER_FAMILIES 7u
#define OD_RENDER_RESOLVER_HINTS 1024u
// Hint kinds: 1..7 a family, 8 the shared packet, 9 nothing answered.
#define OD_RENDER_HINT_SHARED_PACKET 8u
#define OD_RENDER_HINT_NEGATIVE 9u

typedef bool (*MissFamilyResolver)(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out_draw);

typedef struct MissResolverTable {
  MissFamilyResolver families[OD_RENDER_RESOLVER_FAMILIES];
  const SharedPacketServices* shared_packet;
  // The last visual sequence.
  uint64_t (*sequence)(const GuestRenderNativeStreamMissRequest* request, GuestRenderNativeStreamVisualId* out);
  // request may be null.
  uint64_t (*generation)(const GuestRenderNativeStreamMissRequest* request);
  uint32_t (*visual_state)(void);
} MissResolverTable;

typedef struct ResolverHint {
  uint32_t address;
  uint32_t word_count;   // negative hints
  uint64_t source_base;  // negative hints
  uint64_t generation;
  uint8_t kind;
  uint8_t opcode;
  uint8_t gp0_source_kind;
  uint8_t valid;
} ResolverHint;

// Only a table with every slot set, and only while none is registered.
PSX_API bool od_render_resolver_registry_register(const MissResolverTable* table);
// Only the registered table, slot for slot; clears the hints too.
PSX_API bool od_render_resolver_registry_unregister(const MissResolverTable* table);
// Clears the hints.
PSX_API void od_render_resolver_registry_reset(void);
PSX_API void od_render_resolver_registry_hint_put(uint64_t address, uint32_t kind);
// The hint in the address's slot (valid or not).
PSX_API ResolverHint od_render_resolver_registry_hint(uint32_t address);
PSX_API bool od_render_resolver_registry_resolve(const GuestRenderNativeStreamMissRequest* request,
                                                GuestRenderNativeStreamVisualId* out_visual,
                                                GpuSemanticDraw* out_draw);
