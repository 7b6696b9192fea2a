// The field wave record: the game's screen distortion (a grid of 16 x 16
// texel quads) recognised from a target's complete wave table, so the worker
// can redraw it at host resolution with smooth column positions.
#pragma once

#include <stdint.h>

#define NATIVE_WAVE_COLUMNS 96
#define NATIVE_WAVE_ROWS 17

struct NativeWaveRow {
  int16_t top, bottom, source_y, clip_y0, clip_y1;  // relative to the target's y
  uint8_t self_copy, present;
};

struct NativeWaveColumns {
  int16_t first, count, rows;
  int16_t x[NATIVE_WAVE_COLUMNS];
  NativeWaveRow row[NATIVE_WAVE_ROWS];
};

struct NativeWaveRecord {
  int32_t references;
  uint16_t wide_width, margin, target_y;
  uint16_t self_copy[6];  // source x, y, destination x, y, width, height
  int32_t self_copy_present;
  NativeWaveColumns current, previous;
  int32_t previous_present;
};
