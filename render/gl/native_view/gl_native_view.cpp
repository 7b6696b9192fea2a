// The native view's present and its read-backs (see gl_native_view.h).
#include "render/gl/native_view/gl_native_view.h"

#include <stdint.h>
#include <stdlib.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/targets/gl_readback.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/targets/gl_wide_slots.h"
#include "render/gl/workload/semantic_fields.h"

GlNativeViewCounters g_glnview;

namespace {

bool presenter_owns() { return g_glctx.presenter_owns != 0; }

// A framebuffer colour sample as a VRAM word.
uint16_t to_word(const uint8_t* bgra) {
  return uint16_t((bgra[2] >> 3) | (bgra[1] >> 3) << 5 | (bgra[0] >> 3) << 10 | (bgra[3] & 0x80 ? 0x8000 : 0));
}

// One image of a slot target shown in the display rectangle with its
// presentation record; false when the swap was refused.
bool show(uint32_t texture, int kind, int phase, int y, int h, int linear, int display_x, int display_y) {
  const int nw = g_glr.nw_width;
  gl_native_midpoint_wait_slot();
  int W, H;
  gl_window_size(&W, &H);
  int px, py, pw, ph;
  gl_fit_display_aspect(W, H, &px, &py, &pw, &ph);
  gl_begin_window_picture(px, py, pw, ph, W, H);
  gl_draw_post_pass(0, int(texture), nw, 512, 0, y, nw, h, linear, px, py, pw, ph, 1, 1);
  const uint64_t record = gl_present_probe_note(kind, 0, y, nw, h, px, py, pw, ph);
  if (GlPresEvent* e = gl_present_record(record)) {
    e->phase = uint8_t(phase);
    e->phase_count = kind == kPresNativeMidpoint ? uint8_t(g_glmid.phases) : 0;
    e->present_code = uint8_t(g_glmid.last_present_code);
    e->eligibility_code = uint8_t(g_glmid.last_eligibility);
    e->native_x = int16_t(display_x), e->native_y = int16_t(display_y), e->native_w = int16_t(nw),
    e->native_h = int16_t(h);
  }
  gl_hold_capture_window(0, W, H);
  gl_present_menu_pre_swap();
  if (!gl_swap_window_owned(0)) return false;
  gl_present_completed(record, kind, display_x, y, nw, h);
  return true;
}

void reset_workload_once() {
  if (!presenter_owns()) gl_workload_reset();
}

}  // namespace

int gl_native_offset_placement(int left, int right, int base, int native_w, int source_w) {
  if (source_w <= 0) return 0;
  const int centre = left + (right - left) / 2, middle = base + source_w / 2;
  const int edge = centre > middle ? right : centre == middle ? centre : left;
  const int64_t num = int64_t(native_w) * (edge - base);
  const int64_t scaled = num >= 0 ? num / source_w : -((-num + source_w - 1) / source_w);
  return int(scaled) - edge;
}

GlNativeSurface gl_native_surface_for(const GpuSemanticDraw* draw, int base) {
  const GpuSemanticDraw& d = *draw;
  const GlRendererState& s = g_glr;
  GlNativeSurface out{base, sd_wide_placement(d), 0, 0};
  int left, right;
  if (sd_is_line(d) || !sd_x_extent(d, &left, &right)) return out;
  if (out.mode == 2) out.offset = gl_native_offset_placement(left, right, base, s.nw_width, s.nw_source_width);
  out.full = gl_semantic_covers_display(draw) || left < base || right > base + s.nw_source_width - 1;
  return out;
}

int gl_renderer_native_view_width(void) { return g_glslots.enabled ? g_glr.nw_width : 0; }

int gl_native_view_read_rect(uint32_t framebuffer, int x, int y, int width, int height, uint16_t* out) {
  if (!framebuffer || !out || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > g_glr.nw_width ||
      y + height > 512)
    return 0;
  const int s = g_glr.scale;
  uint8_t* bgra = static_cast<uint8_t*>(malloc(size_t(width * s) * size_t(height * s) * 4));
  if (!bgra) return 0;
  gl_flush_batches();
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x * s, y * s, width * s, height * s, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The top-left sample of each guest pixel's S x S block.
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      out[size_t(j) * width + i] = to_word(&bgra[(size_t(j * s) * size_t(width * s) + size_t(i * s)) * 4]);
  free(bgra);
  return 1;
}

int gl_renderer_native_view_peek(int origin_x, int x, int y, int width, int height, uint16_t* out) {
  if (presenter_owns()) return 0;
  const int i = gl_wide_target_find_slot(origin_x & 1023, 0);
  if (i < 0 || !g_glslots.slot[i].fbo) return 0;
  if (gl_replay_pending_for(kReplayNativeRead)) return 0;
  return gl_native_view_read_rect(g_glslots.slot[i].fbo, x, y, width, height, out);
}

int gl_renderer_native_view_phase_peek(int origin_x, int phase, int x, int y, int width, int height,
                                       uint16_t* out) {
  if (presenter_owns() || phase < 0 || phase >= g_glmid.phases || phase >= kGlSlotLayers) return 0;
  const int i = gl_wide_target_find_slot(origin_x & 1023, 0);
  if (i < 0 || !g_glslots.slot[i].fbo) return 0;
  // A layer not drawn since its slot was filled holds an older picture.
  const GlSlotLayer& layer = g_glslots.slot[i].layer[phase];
  if (!layer.valid) return 0;
  return gl_native_view_read_rect(layer.fbo, x, y, width, height, out);
}

int gl_renderer_native_view_center_diff(uint64_t* count, uint64_t bounds[2], uint64_t positions[8],
                                        uint32_t values[8]) {
  const GlPresentState& p = g_glpresent;
  const int base_w = g_glr.nw_source_width, h = gl_native_view_height();
  if (!count || !bounds || !positions || !values || presenter_owns() || !g_glslots.enabled || base_w <= 0 || h <= 0)
    return 0;
  if (p.last_present_kind != 5 && p.last_present_kind != 6) return 0;
  const int x = p.last_rect_x, y = p.last_rect_y;
  if (x < 0 || y < 0 || x + base_w > 1024 || y + h > 512) return 0;
  const int i = gl_wide_target_find_slot(x & 1023, 0);
  if (i < 0 || !g_glslots.slot[i].fbo || !g_glr.raster_ready || !gl_context_current()) return 0;
  const size_t n = size_t(base_w) * size_t(h);
  uint16_t* vram = static_cast<uint16_t*>(malloc(n * 2));
  uint16_t* native = static_cast<uint16_t*>(malloc(n * 2));
  int result = 0;
  if (vram && native) {
    gl_flush_batches();
    // VRAM brought up to date and its words packed fresh, then the view.
    if (!gl_replay_pending_for(kReplayNativeRead) && gl_renderer_fbo_peek(x, y, base_w, h, vram)) {
      if (gl_native_view_read_rect(g_glslots.slot[i].fbo, g_glr.nw_margin, y, base_w, h, native)) {
        uint64_t differ = 0;
        int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int kept = 0;
        for (int j = 0; j < h; ++j)
          for (int k = 0; k < base_w; ++k) {
            const uint16_t a = vram[size_t(j) * base_w + k], b = native[size_t(j) * base_w + k];
            if (a == b) continue;
            if (differ == 0) x0 = x1 = k, y0 = y1 = j;
            x0 = k < x0 ? k : x0, y0 = j < y0 ? j : y0;
            x1 = k > x1 ? k : x1, y1 = j > y1 ? j : y1;
            if (kept < 8) {
              positions[kept] = uint64_t(j) << 32 | uint32_t(k);
              values[kept] = uint32_t(a) << 16 | b;
              ++kept;
            }
            ++differ;
          }
        *count = differ;
        bounds[0] = uint64_t(y0) << 32 | uint32_t(x0);
        bounds[1] = uint64_t(y1) << 32 | uint32_t(x1);
        result = kept + 1;
      }
    }
  }
  free(vram);
  free(native);
  return result;
}

namespace {

// A fresh phase set half presented: the rest is shown by the next present
// of the same slot, x and size, at the display y it was shown at (old_y)
// or at the y of the buffer it was drawn in (new_y), where a page-flipping
// game shows it next.
struct PhaseSet {
  int32_t active, slot, x, old_y, new_y, width, height;
  int32_t next_phase;  // the first phase not shown yet
};
PhaseSet s_set;

bool set_matches(int slot, int x, int y, int height) {
  const PhaseSet& k = s_set;
  return k.slot == slot && k.x == x && (k.old_y == y || k.new_y == y) && k.width == g_glr.nw_width &&
         k.height == height;
}

// The display flip a set presented before the game made it: presents of
// the old y show the new one until the new y or a third is presented.
struct FlipHold {
  int32_t active, old_y, new_y;
};
FlipHold s_hold;

// The y shown for display y (the held y while a flip is expected).
int held_y(int y) {
  if (!s_hold.active) return y;
  if (y == s_hold.old_y) return s_hold.new_y;
  s_hold.active = 0;
  return y;
}

// Draws the queued items for this present: their base form when the last
// present drew their phases, only the phases for a frame whose midpoints
// are shown (the base form follows with the next present or replay), else
// everything. The first failing status, else 0.
int draw_items(bool frame) {
  GlPendingItems& items = g_glpending;
  if (items.pending_phases_done || !frame || items.pending_items == 0) {
    if (int status = gl_replay_pending_items()) return status;
    ++g_glnview.base_draws;
    return 0;
  }
  items.replay_active = 1;
  gl_flush_batches();
  const int status = gl_native_draw_pending_phases();
  items.replay_active = 0;
  if (status) return status;
  items.pending_phases_done = 1;
  ++g_glnview.phase_sets;
  return 0;
}

// The image of phase p of a slot (its layer), null when it has none.
const GlSlotLayer* phase_layer(const GlWideSlot& s, int phase) {
  return phase < kGlSlotLayers && s.layer[phase].fbo && s.layer[phase].valid ? &s.layer[phase] : nullptr;
}

}  // namespace

int gl_renderer_present_native_view(int x, int y, int height, int linear) {
  GlNativeViewCounters& c = g_glnview;
  GlPresentState& p = g_glpresent;
  if (gl_transaction_ready()) return 1;
  if (!g_glctx.context || !g_glr.raster_ready || !g_glslots.enabled) return 0;
  if (!gl_present_owned()) return 1;
  int slot = gl_wide_slot_ensure(x);
  if (slot < 0) {
    reset_workload_once();
    return 0;
  }
  ++c.calls;
  c.last_y = y;
  if (y == 0 || y == 256) {
    ++c.presents_by_page[y / 256];
    if (g_glwavecap.complete) ++c.presents_with_wave_by_page[y / 256];
  }
  gl_flush_batches();
  gl_upload_flush();
  const int rate = g_glmid.phases, half = rate / 2;
  const int shown_y = held_y(y);
  // A half presented phase set continues here, or is dropped when the
  // display moved.
  bool continuing = false;
  if (s_set.active) {
    if (set_matches(slot, x, y, height)) {
      continuing = true;
      if (y == s_set.old_y && y != s_set.new_y) ++g_glmid.diag.pending_first_y_presents;
    } else {
      s_set.active = 0;
      if (!presenter_owns()) gl_native_midpoint_reset(9);
      if ((slot = gl_wide_slot_ensure(x)) < 0) return 0;
    }
  }
  bool frame = false;
  if (!presenter_owns() && !g_glpending.replay_active) frame = gl_native_midpoint_take_frame(continuing) != 0;
  c.last_status = continuing ? (frame ? 12 : 2) : 0;
  // A new frame's phases are shown where its buffer lies (the game flips
  // to it later): the origin its drawing followed, in that origin's slot.
  int set_slot = slot, set_x = x, set_y = shown_y;
  if (frame && !continuing) {
    const GlRendererState& st = g_glr;
    const int ox = gl_native_midpoint_pick_origin(st.nw_source_width, 1024, x, st.offset_x, st.area_left,
                                                  st.area_right);
    const int oy = gl_native_midpoint_pick_origin(height, 512, shown_y, st.offset_y, st.area_top, st.area_bottom);
    const int i = ox == x ? slot : gl_wide_target_find_slot(ox & 1023, 0);
    if (i < 0 || !g_glslots.slot[i].content) {
      c.last_status = 13;
      frame = false;
    } else {
      set_slot = i, set_x = ox, set_y = oy;
    }
  }
  GlPendingItems& items = g_glpending;
  if (!presenter_owns() && !items.replay_active) {
    // This frame's draws kept for the next frame's merge, then the previous
    // frame's vanished draws merged into this one's phases.
    gl_native_store_parity(items.pending_items);
    if (frame && !continuing && !items.pending_phases_done && items.pending_items > 0) {
      int count = items.pending_items;
      if (gl_native_merge_retired(&count) != 0) {
        c.last_status = 8;
        reset_workload_once();
        return 0;
      }
      // With one phase the candidates take their place by depth.
      if (g_glmid.midpoint_count == 1) gl_native_view_order_items(count);
    }
  }
  // A continuation shows the set it continues; a new frame's phases wait.
  if (draw_items(frame && !continuing) != 0) {
    c.last_status = 8;
    reset_workload_once();
    return 0;
  }
  if (!presenter_owns()) gl_native_parity_next_frame();
  bool ok = true;
  int shown = 0, last_kind = kPresNativeCurrent;
  auto emit = [&](uint32_t texture, int kind, int phase, int src_y) {
    ok = show(texture, kind, phase, src_y, height, linear, x, y);
    last_kind = kind;
    ++shown;
  };
  auto emit_phase = [&](const GlWideSlot& s, int i, int src_y) {
    if (const GlSlotLayer* l = phase_layer(s, i)) emit(l->texture, kPresNativeMidpoint, i + 1, src_y);
    else ++shown;
  };
  if (continuing) {
    const GlWideSlot& s = g_glslots.slot[slot];
    for (int i = s_set.next_phase; ok && shown < half && i < g_glmid.midpoint_count; ++i)
      emit_phase(s, i, s_set.new_y);
    // The current picture completes the set: the main image, whose base
    // form the draw above brought up to date.
    while (ok && shown < half) emit(s.texture, kPresNativeCurrent, 0, s_set.new_y);
    // Shown before the game's flip: its old y shows the new one meanwhile.
    s_hold = FlipHold{y == s_set.old_y && y != s_set.new_y, s_set.old_y, s_set.new_y};
    s_set.active = 0;
  } else if (frame && g_glpending.pending_phases_done) {
    // A fresh frame: the first half of its phases now, the rest next time.
    for (int i = 0; ok && i < half && i < g_glmid.midpoint_count; ++i) emit_phase(g_glslots.slot[set_slot], i, set_y);
    s_set = PhaseSet{1, set_slot, set_x, y, set_y, g_glr.nw_width, height, shown};
  } else {
    // The slot's main image again: once, or rate / 2 times.
    const int shows = gl_native_view_single_present() || rate == 1 ? 1 : half;
    for (int i = 0; ok && i < shows; ++i) emit(g_glslots.slot[slot].texture, kPresNativeCurrent, 0, shown_y);
  }
  p.last_present_kind = last_kind;
  p.last_rect_x = x, p.last_rect_y = y, p.last_rect_w = g_glr.nw_width, p.last_rect_h = height;
  gl_coh_log(kCohPresent, 0, y, g_glr.nw_width - 1, y + height - 1);
  p.release_pending = 0;
  gl_raster_rebuild();
  if (!gl_native_view_single_present() && !g_glpending.pending_phases_done) gl_renderer_native_midpoint_begin();
  return 1;
}

void gl_native_view_forget_phase_set(void) {
  s_set = PhaseSet{};
  s_hold = FlipHold{};
}
bool gl_native_view_phase_set_showing(void) { return s_set.active != 0; }

void gl_renderer_native_wave_diag(GlNativeWaveDiag* out) {
  if (!out) return;
  *out = GlNativeWaveDiag{};
  const GlWaveCapture& cap = g_glwavecap;
  out->wave_tiles = cap.tiles_accepted;
  out->wave_captures = cap.captures;
  out->wave_builds = cap.builds;
  out->wave_column_changes = cap.column_changes;
  out->wave_rejections = cap.rejections;
  out->tile_count = cap.tile_count;
  out->complete_rows = cap.tile_count / 20;
  out->base_x = cap.base_x;
  out->capturing = cap.capturing && !cap.complete;
  out->complete = cap.complete;
  const GlWaveTracker& w = g_glwave;
  out->refill_hits = w.refill_hits;
  out->refill_misses = w.refill_misses;
  out->margin_clears_at_row[0] = g_glslots.margin_clears_at_row[0];
  out->margin_clears_at_row[1] = g_glslots.margin_clears_at_row[1];
  const GlNativeViewCounters& c = g_glnview;
  out->calls = c.calls;
  out->presents_by_page[0] = c.presents_by_page[0];
  out->presents_by_page[1] = c.presents_by_page[1];
  out->presents_with_wave_by_page[0] = c.presents_with_wave_by_page[0];
  out->presents_with_wave_by_page[1] = c.presents_with_wave_by_page[1];
  out->last_present_y = c.last_y;
  out->slot = cap.slot;
}
