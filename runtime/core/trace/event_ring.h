// The event ring: the latest interrupt, DMA or device event with the
// execution mode it happened in (static code, an overlay load, the
// interpreter), and the number of events recorded.
//
// Valid C and C++: generated code and shards include it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Event kinds (above 10 print as "NONE").
#define EVENT_RING_NONE 0
#define EVENT_RING_IRQ_DELIVER 1
#define EVENT_RING_IRQ_GATE 2
#define EVENT_RING_ISTAT_RAISE 3
#define EVENT_RING_ISTAT_CHANGE 4
#define EVENT_RING_DMA_KICK 5
#define EVENT_RING_DMA_DONE 6
#define EVENT_RING_MODE 7
#define EVENT_RING_DMA_SCHED 8
#define EVENT_RING_ENQ 9
#define EVENT_RING_DEQ 10

typedef struct EventRingRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t pc;        // last guest store PC
  uint32_t function;  // current guest function
  uint32_t overlay;   // overlay load in progress (address), 0 none
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t aux;
  uint16_t kind;
  uint8_t mode;       // 1 static code, 2 overlay load, 3 interpreter
  uint8_t detail;     // low 8 bits of the detail value
} EventRingRecord;

PSX_API void event_ring_record(uint16_t kind, uint32_t detail);
PSX_API void event_ring_record_aux(uint16_t kind, uint32_t detail, uint32_t aux);
PSX_API void event_ring_clear(void);
// {"total":N,"events":[...]} with the retained event; returns the length.
// max_count below 1 means 256.
PSX_API size_t event_ring_dump_json(char* buffer, size_t size, int max_count);
// "[" the retained event "]" into path (null: "event_ring.json"): the number
// of events written, or -1 when the file cannot be opened.
PSX_API int event_ring_dump_file(const char* path);
