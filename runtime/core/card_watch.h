// The memory-card watches: the serial port arms the data-write watch when
// the guest reads a card data byte, and records every completed sector read
// (the first 32 of them) for diagnostics.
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

// A RAM store; the bus reports them while MEMORY_OBSERVE_CARD_WATCH is registered.
PSX_API void card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
// The data byte just read, the card state, the buffer index and the card.
PSX_API void card_data_writes_arm(uint32_t byte, uint32_t state, uint32_t index, uint32_t card);
PSX_API int card_data_writes_armed(void);

PSX_API void card_read_summary_record(uint32_t card, uint32_t command, uint32_t sector, uint32_t checksum,
                                      uint32_t index, const uint8_t* data);
PSX_API uint32_t card_read_summary_get(CardReadSummary* out);  // out holds CARD_READ_SUMMARY_MAX records
PSX_API void card_read_summary_reset(void);
