/* The field effects' quads go through the field character adapter: its
 * input takes the GPU's drawing state (area, offset, window, dither and
 * mask bits) the same way for each of them.
 *
 * Valid C and C++. */
#pragma once

#include "game/producers/field_character/source_adapter.h"
#include "runtime/gpu/gpu.h"

static inline void od_field_effects_adapter_apply_draw_state(FieldCharacterAdapterInput* in, const GpuDrawState* d) {
  in->area_x0 = d->draw_left;
  in->area_y0 = d->draw_top;
  in->area_x1 = d->draw_right;
  in->area_y1 = d->draw_bottom;
  in->offset_x = d->offset_x;
  in->offset_y = d->offset_y;
  in->window_mask_x = d->window_mask_x;
  in->window_mask_y = d->window_mask_y;
  in->window_offset_x = d->window_offset_x;
  in->window_offset_y = d->window_offset_y;
  in->dither = d->dither;
  in->mask_set = d->set_mask;
  in->mask_check = d->check_mask;
}
