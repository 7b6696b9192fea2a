// The authority's status as the runtime composition reads it: the mode, the
// hook sequence's source and entry, the scene serial and boundary
// generation, and the facade's flag bytes. The facade fills it.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

typedef struct od_render_authority_status {
  uint32_t mode;             // 0 off, 1 shadow, 2 cutover
  uint32_t sequence_source;  // 1 interpreter, 2 generated code
  uint64_t scene_serial;
  uint64_t boundary_generation;  // 1 when never set
  uint32_t sequence_entry_pc;
  uint8_t authority_ready;
  uint8_t scene_open;
  uint8_t proof_complete;
  uint8_t movie_owner_active;
  uint8_t entry_seen;
  uint8_t call_seen;
  uint8_t entry_validated;
  uint8_t producer_begun;
} od_render_authority_status;
