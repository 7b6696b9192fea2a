// State of the MDEC shared by its files: registers and buffers (mdec.cpp),
// decoding (mdec_decode.cpp), the transform and colour kernels
// (mdec_kernels.cpp), the savestate section and the native frame
// (mdec_state.cpp). Not part of the exported surface.
#pragma once

#include <stdint.h>

#include "runtime/devices/mdec/mdec.h"

namespace psx_mdec {

// Everything the control register's reset bit clears, except the buffers,
// the tables and the scale matrix.
struct MdecState {
  uint32_t command;
  uint8_t busy;
  uint16_t* params;          // parameter entries
  uint32_t param_count;
  uint32_t capacity;         // entries the current command needs
  uint32_t param_alloc;      // entries allocated
  uint8_t* out;              // decoded bytes
  uint32_t out_len;
  uint32_t out_pos;
  uint32_t out_alloc;
  uint8_t luma_q[64];
  uint8_t chroma_q[64];
  int16_t scale[64];         // S[j][k] at j * 8 + k: guest entry k * 8 + j, >> 3
  uint8_t bit15, is_signed, depth, block;
  uint8_t reserved;
  uint8_t dma_in, dma_out;
  uint32_t last_status;
  uint32_t macroblocks;      // macroblocks (or blocks) of the current decode
  uint32_t blocks;
  uint32_t result_status;
  uint32_t end_position;
  uint32_t last_entries;
  uint32_t input_words;
  uint32_t output_words;
  uint32_t underflows;
};

extern MdecState g_mdec;

constexpr uint64_t kNeverDecoded = uint64_t(0) - 1000;

// Kept across resets (not saved, except the colour-decode cycle).
struct MdecLife {
  uint32_t decode_count;
  uint64_t last_color_cycle;  // kNeverDecoded before the first colour decode
  uint32_t* frame;            // native frame, 0xAARRGGBB
  uint32_t frame_alloc;       // pixels
  uint32_t frame_width, frame_height, frame_is_24bit;
  uint64_t frame_serial;
};

extern MdecLife g_life;

// Buffers (mdec.cpp): grow by doubling from their first size; false when
// the allocation fails (the buffer is unchanged then).
bool grow_params(uint32_t entries);
bool grow_output(uint32_t bytes);

// Decoding (mdec_decode.cpp).
void decode_command();
// One block from entry pos (pos < n) with quantisation table q into the
// coefficients k; returns the position after the block.
uint32_t parse_block(const uint16_t* entries, uint32_t n, uint32_t pos, const uint8_t q[64], int16_t k[64]);

// The transform tables derived from the scale matrix; rebuilt whenever the
// matrix changes.
void scale_changed();

// Kernels (mdec_kernels.cpp). A block holds the coefficients K[r][c] at
// r * 8 + c; samples come out in row order, -128..127.
void idct_fast(const int16_t coeffs[64], int8_t samples[64]);
void idct_reference(const int16_t coeffs[64], const int16_t scale[64], int8_t samples[64]);
// One 16-pixel row of a macroblock: y the 16 luminance samples, cr and cb
// the 8 chroma samples of the row. 24-bit writes 48 bytes, 15-bit 16 pixels.
void row24_fast(const int8_t* y, const int8_t* cr, const int8_t* cb, bool is_signed, uint8_t* out);
void row15_fast(const int8_t* y, const int8_t* cr, const int8_t* cb, bool is_signed, bool bit15, uint16_t* out);
void pixel_reference(int y, int cr, int cb, int rgb[3]);
uint32_t pixel15_reference(const int rgb[3], bool is_signed, bool bit15);
// Binds the fast kernels to the reference arithmetic; aborts on a mismatch.
void self_test();

// Native frame and activity (mdec_state.cpp): after each colour decode.
void capture_native_frame();

}  // namespace psx_mdec
