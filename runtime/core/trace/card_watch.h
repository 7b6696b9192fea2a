// The memory-card watches, two diagnostic recorders the debug server reads:
// a summary of the first 32 completed sector reads, and a ring of the guest
// stores that copy card data bytes into memory (the serial port arms the
// watch when the guest reads a data byte; the next store of that byte is
// recorded). Guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct CardReadSummary {
  uint64_t seq;
  uint64_t cycle;
  uint32_t current_func;
  uint32_t last_store_pc;
  uint16_t sector;
  uint8_t slot;
  uint8_t cmd;
  uint8_t checksum;
  uint8_t data_idx;
  uint32_t dest_ram;
  uint8_t data[16];
} CardReadSummary;

#define CARD_READ_SUMMARY_MAX 32

typedef struct CardDataWrite {
  uint64_t seq;
  uint64_t cycle;
  uint32_t address;
  uint32_t last_store_pc;
  uint32_t current_func;
  uint32_t value;
  uint16_t card_state;
  uint8_t card_index;
  uint8_t width;
  uint8_t slot;
} CardDataWrite;

#define CARD_DATA_WRITES_MAX 4096

// A RAM store; the bus reports them while MEMORY_OBSERVE_CARD_WATCH is
// registered (from arming to the recorded store). 1 when recorded.
PSX_API int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
// The data byte just read, the card state, the buffer index and the card.
PSX_API void card_data_writes_arm(uint32_t byte, uint32_t state, uint32_t index, uint32_t card);
PSX_API int card_data_writes_armed(void);
// The ring (CARD_DATA_WRITES_MAX records), the records made and the next
// index; returns how many records hold data.
PSX_API uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* seq, uint32_t* next);
PSX_API void card_data_writes_reset(void);

PSX_API void card_read_summary_record(uint32_t card, uint32_t command, uint32_t sector, uint32_t checksum,
                                      uint32_t index, const uint8_t* data);
PSX_API uint32_t card_read_summary_get(CardReadSummary* out);  // out holds CARD_READ_SUMMARY_MAX records
PSX_API void card_read_summary_reset(void);
// The destination of the newest record.
PSX_API void card_read_summary_set_dest(uint32_t destination);
