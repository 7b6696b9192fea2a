// Native GP0 submission: one whole packet at a time. Environment, fill,
// copy, transfer and interrupt commands run through the GP0 executor on its
// own drawing and upload state, exactly as the parser would run them;
// polygons, rectangles and lines are drawn as one semantic draw each (the
// staged draw the native layer resolved, or the packet decoded under the
// live environment), which needs a renderer with semantic drawing: with the
// software backend every drawing packet is refused.
//
// Outside native work mode every packet's outcome is reported to the native
// stream; in native work mode the native-work draw hook sees every draw.
#include <string.h>

#include "debug/debug_server.h"
#include "game/native_render/guest_render.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/gpu/gpu_executor.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_upload.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "runtime/gpu/render/gr_backend.h"

namespace psx_gpu_native {

RasterNote g_raster_note;
PacketSources g_packet_sources;
GpuSemanticDraw s_record;

GpuSemanticDraw* submission_record() { return &s_record; }

bool is_drawing(uint8_t command) { return command >= 0x20 && command <= 0x7F; }
bool opengl_active() { return gr_backend() == GR_BACKEND_OPENGL; }

}  // namespace psx_gpu_native

using namespace psx_gpu;
using namespace psx_gpu_native;

namespace {

bool native_work() { return g_hooks.native_work_draw != nullptr; }

int64_t source_address(const GpuGp0Source* s) {
  return (!s || s->guest_address == kNoAddress) ? -1 : int64_t(s->guest_address);
}

// The draw's guest_source: none for no source, a CPU store or no address.
int64_t guest_source(const GpuGp0Source* s) {
  return (!s || s->kind == GPU_GP0_SOURCE_CPU) ? -1 : source_address(s);
}

// A packet the stream attributes to its guest source page (without a source
// it is only counted); one that was not performed is only counted.
void attribute(uint8_t command, bool performed, const GpuGp0Source* s) {
  if (source_address(s) < 0) {
    guest_render_native_stream_note_native_packet(command, false, !performed);
    return;
  }
  guest_render_native_stream_note_native_packet_attribution(command, false, !performed, s->guest_address,
                                                            g_debug_last_store_pc, g_debug_current_func_addr,
                                                            debug_guest_ra());
}

GpuNativeEnvironment live_environment() {
  GpuNativeEnvironment e;
  gpu_native_environment_get(&e);
  return e;
}

void note_state(uint32_t word, const GpuGp0Source* s) {
  const GpuState& st = g_gpu.st;
  GuestRenderNativeDrawState n{};
  n.command = word;
  n.source_address = source_address(s);
  n.texpage = texpage_bits(st);
  n.draw_left = st.draw_area_left;
  n.draw_top = st.draw_area_top;
  n.draw_right = st.draw_area_right;
  n.draw_bottom = st.draw_area_bottom;
  n.offset_x = st.draw_offset_x;
  n.offset_y = st.draw_offset_y;
  n.texture_window = st.texture_window_value;
  n.dither = st.dither_enabled;
  n.draw_to_display = st.draw_to_display;
  n.texture_disable = st.texture_disable;
  n.set_mask = st.set_mask_bit;
  n.check_mask = st.check_mask_bit;
  guest_render_native_stream_note_native_state(&n);
}

// The word count a non-drawing command must arrive with; 0 when unknown.
size_t exact_count(const uint32_t* w, size_t count) {
  const uint8_t op = uint8_t(w[0] >> 24);
  if (op >= 0xA0 && op <= 0xBF) return count < 3 ? 0 : size_t(upload_packet_words(w[2]));
  const int32_t n = gpu_gp0_command_word_count(op);
  return n > 0 ? size_t(n) : 0;
}

// Fills, copies, transfers, E1-E6, the interrupt and the no-effect commands.
bool perform_command(const uint32_t* w, size_t count, const GpuGp0Source* s) {
  const uint8_t op = uint8_t(w[0] >> 24);
  if (count != exact_count(w, count)) return false;
  if (op >= 0xA0 && op <= 0xBF) {
    execute_whole(w, 3, s);
    const bool per_word = g_packet_sources.words && g_packet_sources.count == count;
    for (size_t i = 3; i < count; ++i) upload_data_word(w[i], per_word ? &g_packet_sources.words[i] : nullptr);
    return true;
  }
  execute_whole(w, uint32_t(count), s);
  if (op >= 0xE1 && op <= 0xE6 && !native_work()) note_state(w[0], s);
  return true;
}

// The GPU's texture page follows a textured polygon's page word.
void take_texture_page(const uint32_t* w, size_t count) {
  const uint8_t op = uint8_t(w[0] >> 24);
  if (op > 0x3F || !(op & 0x04)) return;
  const size_t at = op >= 0x34 ? 5 : 4;
  if (count <= at) return;
  const uint32_t page = w[at] >> 16;
  GpuState& st = g_gpu.st;
  st.texpage_x = page & 0xF;
  st.texpage_y = (page >> 4) & 1;
  st.semi_transparency = (page >> 5) & 3;
  st.texpage_colors = (page >> 7) & 3;
}

void stamp_scene(GpuSemanticDraw& d) {
  if (!d.interpolation_identity_set) d.interpolation_scene = gpu_native_interpolation_scene();
}

void note_rasterized(const GpuSemanticDraw& d, const GpuGp0Source*) {
  if (g_raster_note.set)
    guest_render_native_stream_note_rasterized(&g_raster_note.visual, g_raster_note.command_id, &d);
}

// Barrier, the immediate draw and the publisher: false when the renderer
// refused either.
bool draw_now(GpuSemanticDraw& d, const GpuSemanticDraw* adapter, const GpuGp0Source* s) {
  if (gr_stream_barrier() != 0) return false;
  d.guest_source = guest_source(s);
  if (gr_draw_semantic_immediate(&d) != 0) return false;
  gpu_native_work_publish_draw(adapter, &d);
  return true;
}

bool in_mod_dma_area(const GpuGp0Source* s) {
  return s && s->kind == GPU_GP0_SOURCE_DMA_LIST && s->guest_address >= 0x800000 && s->guest_address <= 0xFFFFFF;
}

GpuSemanticDraw s_adapter;

int submit_polygon(const uint32_t* w, size_t count, const GpuSemanticDraw* staged, const GpuGp0Source* s) {
  const uint8_t op = uint8_t(w[0] >> 24);
  const bool mod_area = native_work() && in_mod_dma_area(s);
  if (!mod_area && !opengl_active()) return 0;
  take_texture_page(w, count);
  GpuSemanticDraw& d = s_record;
  // A staged draw needs the environment only for the native-work adapter.
  GpuNativeEnvironment env{};
  if (!staged || native_work()) env = live_environment();
  if (staged) {
    if (staged != &d) d = *staged;
  } else if (gpu_native_semantic_from_gp0(w, int(count), &env, &d) != 1) {
    return 0;
  }
  d.classification = gpu_native_semantic_classify(op, &d, s);
  gpu_native_field_wave_tag(op, &d, s);
  if (staged || guest_render_native_stream_shared_packet_bindings_enabled()) gpu_native_semantic_refresh_state(&d);
  if (staged) note_rasterized(d, s);
  d.sprite = op >= 0x64 ? 1 : 0;
  stamp_scene(d);
  if (!d.triangle_count) return 1;
  const GpuSemanticDraw* adapter = nullptr;
  if (native_work() && gpu_native_work_semantic_for_packet(w, int(count), &env, s, &s_adapter)) adapter = &s_adapter;
  if (mod_area) {
    d.guest_source = guest_source(s);
    gpu_native_work_publish_draw(adapter, &d);
    return 1;
  }
  return draw_now(d, adapter, s) ? 1 : 0;
}

bool segment_in_reach(const GpuSemanticLine& l) {
  const int64_t dx = (int64_t(l.v[1].x) - l.v[0].x) >> 16, dy = (int64_t(l.v[1].y) - l.v[0].y) >> 16;
  return dx >= -1023 && dx <= 1023 && dy >= -511 && dy <= 511;
}

int submit_staged_line(const uint32_t* w, size_t count, const GpuSemanticDraw* staged, const GpuGp0Source* s) {
  if (staged->kind != GPU_SEMANTIC_LINE) return 0;
  GpuSemanticDraw& d = s_record;
  if (staged != &d) d = *staged;
  gpu_native_semantic_refresh_state(&d);
  stamp_scene(d);
  const GpuSemanticDraw* adapter = nullptr;
  if (native_work()) {
    const GpuNativeEnvironment env = live_environment();
    if (gpu_native_work_semantic_for_packet(w, int(count), &env, s, &s_adapter)) adapter = &s_adapter;
  }
  uint8_t kept = 0, kept_adapter = 0;
  for (uint8_t i = 0; i < staged->line_count && i < 2; ++i) {
    if (!segment_in_reach(staged->lines[i])) continue;
    d.lines[kept++] = staged->lines[i];
    if (adapter && i < s_adapter.line_count) s_adapter.lines[kept_adapter++] = s_adapter.lines[i];
  }
  d.line_count = kept;
  if (adapter) s_adapter.line_count = kept_adapter;
  note_rasterized(d, s);
  if (!kept) return 1;
  if (!draw_now(d, adapter, s)) return 0;
  if (!native_work())
    for (uint8_t i = 0; i < kept; ++i) guest_render_native_stream_note_native_line_segment();
  return 1;
}

// A line packet cut into segments, each drawn on its own.
int submit_line_words(const uint32_t* w, size_t count, const GpuGp0Source* s) {
  if (!gpu_native_line_packet_complete(w, count)) return 0;
  const uint8_t op = uint8_t(w[0] >> 24);
  const bool shaded = op & 0x10, poly = op & 0x08;
  const uint32_t semi = (op >> 1) & 1;
  auto segment = [&](size_t c0, size_t v0, size_t c1, size_t v1) {
    int32_t x0 = sign_extend11(w[v0]), y0 = sign_extend11(w[v0] >> 16);
    int32_t x1 = sign_extend11(w[v1]), y1 = sign_extend11(w[v1] >> 16);
    if (x1 - x0 < -1023 || x1 - x0 > 1023 || y1 - y0 < -511 || y1 - y0 > 511) return true;
    return gpu_native_submit_line_segment(x0, y0, bgr555(w[c0]), x1, y1, bgr555(w[c1]), shaded, semi, 0, s) == 1;
  };
  if (!poly) return (shaded ? segment(0, 1, 2, 3) : segment(0, 1, 0, 2)) ? 1 : 0;
  if (!shaded) {
    for (size_t i = 2; i < count && !gpu_gp0_polyline_terminates(op, i, w[i]); ++i)
      if (!segment(0, i - 1, 0, i)) return 0;
  } else {
    for (size_t i = 2; i + 1 < count && !gpu_gp0_polyline_terminates(op, i, w[i]); i += 2)
      if (!segment(i - 2, i - 1, i, i + 1)) return 0;
  }
  return 1;
}

int submit_line(const uint32_t* w, size_t count, const GpuSemanticDraw* staged, const GpuGp0Source* s) {
  if (!opengl_active()) return 0;
  return staged ? submit_staged_line(w, count, staged, s) : submit_line_words(w, count, s);
}

}  // namespace

int gpu_native_submit_gp0_packet(const uint32_t* words, size_t count, const GpuSemanticDraw* staged,
                                 const GpuGp0Source* source) {
  if (!words || !count) return 0;
  const uint8_t op = uint8_t(words[0] >> 24);
  const bool drawing = is_drawing(op);
  int performed;
  if (!drawing) performed = perform_command(words, count, source) ? 1 : 0;
  else if (op >= 0x40 && op <= 0x5F) performed = submit_line(words, count, staged, source);
  else performed = submit_polygon(words, count, staged, source);
  if (native_work() || (op >= 0xE1 && op <= 0xE6)) return performed;
  if (drawing && performed) guest_render_native_stream_note_native_draw_source(op, staged != nullptr);
  attribute(op, performed != 0, source);
  return performed;
}

int gpu_native_submit_line_segment(int32_t x0, int32_t y0, uint16_t colour0, int32_t x1, int32_t y1,
                                   uint16_t colour1, int shaded, uint32_t semi, int offset_applied,
                                   const GpuGp0Source* source) {
  GpuNativeEnvironment env = live_environment();
  if (offset_applied) env.offset_x = env.offset_y = 0;
  // A one-segment packet at the origin gives the header and the colours;
  // the ends are then placed where they are, beyond the 11-bit range too.
  auto rgb = [](uint16_t c) {
    return uint32_t(c & 0x1F) << 3 | uint32_t((c >> 5) & 0x1F) << 11 | uint32_t((c >> 10) & 0x1F) << 19;
  };
  const uint32_t head = (shaded ? 0x50000000u : 0x40000000u) | (semi & 1) << 25;
  const uint32_t packet[4] = {head | rgb(colour0), 0, shaded ? rgb(colour1) : 0, 0};
  const uint32_t mono[3] = {head | rgb(colour0), 0, 0};
  GpuSemanticDraw& d = s_record;
  if (gpu_native_line_semantic_from_gp0(shaded ? packet : mono, shaded ? 4 : 3, &env, &d) != 1) return 0;
  d.lines[0].v[0].x = int32_t(uint32_t(x0) << 16);
  d.lines[0].v[0].y = int32_t(uint32_t(y0) << 16);
  d.lines[0].v[1].x = int32_t(uint32_t(x1) << 16);
  d.lines[0].v[1].y = int32_t(uint32_t(y1) << 16);
  stamp_scene(d);
  const GpuSemanticDraw* adapter = nullptr;
  if (native_work() && gpu_native_work_semantic_for_segment(x0, y0, colour0, x1, y1, colour1, shaded, semi,
                                                            offset_applied, source, &s_adapter))
    adapter = &s_adapter;
  if (!draw_now(d, adapter, source)) return 0;
  guest_render_native_stream_note_native_line_segment();
  return 1;
}

void gpu_native_upload_provenance_step(const GpuGp0Source* source) {
  const GpuGp0Source saved = g_gpu.source;
  g_gpu.source = source ? *source : GpuGp0Source{0, kNoAddress, 0, 0};
  upload_provenance_step();
  g_gpu.source = saved;
}
