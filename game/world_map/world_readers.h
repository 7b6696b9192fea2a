/* The read adapters the world hooks hand their builders' captures: guest
 * reads through the CPU context's load functions, checked against the
 * service table's range check (size as length and alignment, scratchpad
 * allowed) or plain. The record names the context and the range-check slot
 * of the table the hook received; the callbacks fit WorldSourceReader and
 * WorldGuestReader. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/world_map/world_services.h"

typedef struct WorldReadRecord {
  const PsxCpuContext* ctx;
  OdRenderRangeCheck guest_range_is_valid;
} WorldReadRecord;

/* user is a WorldReadRecord. False when the record, the load function or
 * out is missing, or the range check refuses. */
PSX_API bool od_world_read8_checked(void* user, uint32_t address, uint8_t* out);
PSX_API bool od_world_read16_checked(void* user, uint32_t address, uint16_t* out);
PSX_API bool od_world_read32_checked(void* user, uint32_t address, uint32_t* out);
/* Without a range check; false only when the function or out is missing. */
PSX_API bool od_world_read16_plain(PsxLoadFn load, uint32_t address, uint16_t* out);
PSX_API bool od_world_read32_plain(PsxLoadFn load, uint32_t address, uint32_t* out);
/* Kinds 0 and 1: word-aligned main RAM (no scratchpad); others refused. */
PSX_API bool od_world_range_checked(void* user, uint32_t kind, uint32_t address, uint32_t length);

/* Readers over a record, valid with the given sequence. */
PSX_API WorldSourceReader od_world_source_reader(WorldReadRecord* record, uint64_t sequence);
PSX_API WorldGuestReader od_world_guest_reader(WorldReadRecord* record, uint64_t sequence);
