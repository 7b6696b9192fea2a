// The field wave record: the game's screen distortion (a grid of 16 x 16
// texel quads) recognised from a target's complete wave table, so the worker
// can redraw it at host resolution with smooth column positions.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"

struct NativeReferenceRenderer;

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

// Records one wave-tagged draw in full-width target `target`'s table; a
// completed table becomes a wave record drawn into the target's surface and
// attached to its recipe. 0 or a blocker code.
uint32_t native_wave_draw(NativeHistory* h, uint32_t target, const SourceCommitDraw& prepared,
                          NativeSourceCopy* source, NativeReferenceRenderer* reference = nullptr);
// The record of the target's complete table, or null when the table does not
// form one; updates the history's wave cache.
NativeWaveRecord* native_wave_record_build(NativeHistory* h, uint32_t target, uint64_t vblank);
// Span quads of one row record at phase t (outside (0, 1): 1); the count.
uint32_t native_wave_row_spans(const NativeWaveRecord* w, uint32_t row, float t, NativeCopyRect* out);
// Spans of a row without a self copy cut where the self copy's window
// (its destination rows) begins and ends, in place; the new count (at most
// three times `n`).
uint32_t native_wave_cut_window(const NativeWaveRecord* w, NativeCopyRect* spans, uint32_t n);
// Draws the record into pass target `slot` of the item: a barrier, then the
// rows without and then with a self copy as `copy_quads` ops.
bool native_wave_render(NativeWorkItem* item, uint32_t slot, const NativeWaveRecord* w, float t);
