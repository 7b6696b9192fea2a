/* The file the demo streams from the disc: STREAM_SECTORS sectors of 2048
   bytes. Word 0 of each is STREAM_MAGIC, word 1 its index, word 2 the
   sector count, and the other words come from a generator seeded by the
   index, so the reader can check every word it received.

   Valid C and C++. */
#pragma once

#include <stdint.h>

#define STREAM_MAGIC 0x4D525453u /* "STRM" */
#define STREAM_SECTORS 48
#define STREAM_SECTOR_WORDS 512

static inline uint32_t stream_seed(uint32_t index) { return index * 0x9E3779B9u + 1u; }
static inline uint32_t stream_next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}
