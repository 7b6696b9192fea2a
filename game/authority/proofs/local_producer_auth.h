/* Local producer authentication: some of the game's drawing is done by
 * small guest routines that fill a packet field by field (local producers).
 * Each run of one is authenticated by the SHA-256 of the routine's code,
 * read live from guest memory at its entry, against the digest its runtime
 * variant cutover contract carries, and then followed through its expected
 * write points to its commit point. A committed run yields a generation
 * number that the families store with what they built and present back
 * later to prove their data came from an authenticated run.
 *
 * Three kinds: 1 and 2 the overlay FT4 producer's packet routines, 3 the
 * field zoom's routine. One run pending at a time; one authenticated record
 * per kind. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/proofs/runtime_variant.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OD_RENDER_LOCAL_PRODUCER_KINDS 3u

/* One row of the kind table. */
typedef struct LocalProducerKind {
  uint32_t entry_pc;
  uint32_t write_pc;
  uint32_t commit_pc;
  uint32_t writes; /* accepted writer calls a run needs before its commit */
  uint32_t parameter;
  uint32_t entry_contract_kind;
  uint32_t write_contract_kind;
  uint32_t commit_contract_kind;
} LocalProducerKind;

/* The call record every callback receives. */
typedef struct LocalProducerCall {
  PsxCpuContext* ctx;
  uint64_t generation; /* 0 during preflight */
  uint64_t token;      /* the authority's scene serial */
  uint32_t contract_pc;
  uint32_t parameter;
  uint32_t caller_value; /* the authority mode */
} LocalProducerCall;

typedef struct LocalProducerRecord {
  uint64_t generation;
  uint64_t token;
  uint32_t routine_start;
  uint32_t routine_length;
  uint8_t valid;
} LocalProducerRecord;

typedef struct LocalProducerOps {
  bool (*preflight)(const LocalProducerCall* call, const LocalProducerKind* row);
  bool (*begin)(const LocalProducerCall* call, uint32_t kind, uint32_t contract_pc, uint64_t generation,
                uint64_t token, const uint8_t digest[32], uint64_t run_token);
  bool (*write)(const LocalProducerCall* call, uint32_t writes_so_far);
  bool (*commit)(const LocalProducerCall* call, uint64_t generation,
                 const LocalProducerRecord records[OD_RENDER_LOCAL_PRODUCER_KINDS + 1]);
  void (*end)(const LocalProducerCall* call); /* optional */
} LocalProducerOps;

PSX_API const LocalProducerKind* od_render_local_producer_auth_kind(uint32_t kind);
PSX_API bool od_render_local_producer_auth_register(uint32_t kind, const LocalProducerOps* ops);
PSX_API bool od_render_local_producer_auth_unregister(uint32_t kind, const LocalProducerOps* ops);
PSX_API bool od_render_local_producer_auth_begin(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                                 uint64_t token, uint32_t caller_value);
PSX_API bool od_render_local_producer_auth_writer(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                                  uint64_t token, uint32_t caller_value);
PSX_API bool od_render_local_producer_auth_commit(PsxCpuContext* ctx, const RuntimeVariantCutoverContract* contract,
                                                  uint64_t token, uint32_t caller_value);
PSX_API bool od_render_local_producer_auth_pending(void);
PSX_API bool od_render_local_producer_auth_pending_authorizes_pc(uint32_t pc);
PSX_API uint64_t od_render_local_producer_auth_generation_for_pc(uint32_t pc, uint64_t token);
PSX_API bool od_render_local_producer_auth_matches(uint32_t pc, const uint64_t* generation, uint64_t token);
PSX_API void od_render_local_producer_auth_clear_kind(uint32_t kind);
PSX_API void od_render_local_producer_auth_invalidate(uint32_t address, uint32_t length);
PSX_API void od_render_local_producer_auth_clear(void);
PSX_API void od_render_local_producer_auth_handle_invalidation(const od_render_invalidation_event* event,
                                                               const od_render_invalidation_fanout* fanout);
