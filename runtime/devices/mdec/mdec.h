// The MDEC movie decoder as the memory bus, the DMA controller (channels 0
// and 1), the savestate writer and the host reach it.
//
// The guest sends a command word and its 16-bit parameter entries (two per
// word); a command executes in the call that delivers its last parameter.
// A decode turns run-length coded, quantised DCT coefficients into 8-bit
// monochrome blocks or 16 x 16 colour macroblocks (15- or 24-bit), which the
// guest reads back word by word. The MDEC has no clock and no interrupt: the
// DMA channels give the pace (1 cycle per input word, 14 per output word).
// Guest thread only.
//
// Valid C and C++: compiled shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Registers 0x1F801820 (data/command, an address whose low three bits are
// 0) and 0x1F801824 (status/control, any other address).
PSX_API void mdec_init(void);
PSX_API uint32_t mdec_read(uint32_t address);
PSX_API void mdec_write(uint32_t address, uint32_t value);

// DMA ports.
// 1 when input is accepted: no output unread and no command waiting to run.
PSX_API int mdec_dma_write_ready(void);
// 1 while decoded output remains unread.
PSX_API int mdec_dma_read_ready(void);
PSX_API void mdec_dma_write_word(uint32_t word);
// Takes up to count words from a host buffer and returns how many it took:
// it stops when output is unread or a command has all its parameters.
PSX_API uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count);
PSX_API uint32_t mdec_dma_read_word(void);
PSX_API uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count);
// Output depth of the current command: 0 4-bit, 1 8-bit, 2 24-bit, 3 15-bit.
PSX_API uint32_t mdec_dma_output_depth(void);
PSX_API void mdec_debug_dma_in_start(void);
PSX_API void mdec_debug_dma_in_end(uint32_t words);  // counts the words delivered
PSX_API void mdec_debug_dma_out_start(void);
PSX_API void mdec_debug_dma_out_end(void);

// ---- Savestate section 15: 340 bytes plus the parameter entries and the
// output bytes held.
PSX_API uint32_t mdec_snapshot_bytes(void);
PSX_API void mdec_snapshot_write(uint8_t* out);
PSX_API int mdec_snapshot_read(const uint8_t* in, uint32_t size);

// ---- The native movie frame: each colour decode laid out as 0xAARRGGBB
// pixels at the display width. The pixels are the live buffer.
PSX_API int mdec_native_frame_snapshot(const uint32_t** out_pixels, uint32_t* out_width, uint32_t* out_height,
                                       uint32_t* out_is_24bit, uint64_t* out_serial);
// True when a colour decode ended at most n x 338,688 + 169,344 cycles ago.
PSX_API int mdec_recently_active(uint32_t n);
// Cycles since the last colour decode; -1 when none (or one in the future).
PSX_API int64_t mdec_color_age_cycles(void);
// Decode commands since the process started.
PSX_API uint32_t mdec_get_decode_count(void);

// ---- Diagnostics.
typedef struct MdecDebugState {
  uint32_t command;
  uint32_t capacity;
  uint32_t param_count;
  uint32_t output_length;
  uint32_t read_position;
  uint8_t depth, is_signed, bit15, busy, reserved, dma_in_enable, dma_out_enable;
  uint32_t last_status;
  uint32_t macroblocks;
  uint32_t blocks;
  uint32_t result_status;
  uint32_t end_position;
  uint32_t last_decode_entries;
  uint32_t input_words;
  uint32_t output_words_read;
  uint32_t underflows;
} MdecDebugState;

// A record of the debug event ring (4,096 records). No MDEC operation
// appends one at present, so the ring stays empty unless a recorder feeds
// it through mdec_debug_record_event.
#pragma pack(push, 4)
typedef struct MdecDebugEvent {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t kind;
  uint32_t values[8];
} MdecDebugEvent;
#pragma pack(pop)
PSX_STATIC_ASSERT(sizeof(MdecDebugEvent) == 52, "event record is 52 bytes");

PSX_API void mdec_debug_get_state(MdecDebugState* out);
PSX_API uint64_t mdec_debug_get_event_total(void);
PSX_API uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecDebugEvent* out, uint32_t max);
PSX_API void mdec_debug_clear(void);
// Appends one event stamped with the next sequence number and the guest
// cycle count: the entry point a recorder of MDEC activity uses.
PSX_API void mdec_debug_record_event(uint32_t kind, const uint32_t values[8]);
