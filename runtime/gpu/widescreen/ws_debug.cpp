// The widescreen layer's diagnostics: the GpuWsDebugInfo record gathered
// from the frame state, the pre-pass and the cone statistics, the JSON
// reports of the pre-pass's UI groups and of the backdrop ring, and the
// packet census switch (a flag that nothing reads yet). They only read
// state. Emulation thread only, between frames.
#include <string.h>

#include "runtime/core/util/text_append.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

// Least room for starting another list element, each above that element's longest text, with space
// over for what closes the lists. A ring entry with every number at full 32-bit width takes 188
// characters, so 200 still leaves room for the bracket.
constexpr size_t kDroppedRoom = 120, kItemRoom = 220, kRingRoom = 200;
constexpr int32_t kJoinGap = 24;

int s_census_on = 0;

bool widescreen_active() { return gpu_ws::ratio_active() && gpu_ws::treatment_on(); }

// 0xFFFF stands for no rank and is reported as -1.
int32_t rank_of(uint32_t rank) { return rank == 0xFFFF ? -1 : int32_t(rank); }

}  // namespace

// Asking for suppression can run the scene predicates and update the retained-scene hold, just as
// a cull hook's call does.
void gpu_ws_get_debug(GpuWsDebugInfo* out) {
  if (!out) return;
  using gpu_ws::g_aspect;
  memset(out, 0, sizeof *out);
  // Mode 0 is reported as not suppressed, because margin() never consults suppression in that
  // mode.
  const bool suppressed = g_aspect.mode != 0 && gpu_ws::suppressed();
  out->ratio_active = gpu_ws::ratio_active();
  out->widescreen_active = widescreen_active();
  out->gate_open = ws_gameplay_gate_open();
  out->frame_suppressed = suppressed;
  out->margin = gpu_ws::margin();
  out->activation_margin = psx_ws_activation_margin();
  out->ratio_den = g_aspect.den;
  out->ratio_num = g_aspect.num;
  out->mode = g_aspect.mode;
  // The extra width of both sides together. At 16:9 and a display width of 320 the half extra is
  // 3876 / 72 = 53, so this reads 106.
  out->native_extra = g_aspect.mode == 2 && !suppressed ? 2 * ws_native_half_extra() : 0;
  out->frame = &s_frame_count ? s_frame_count : 0;
  const gpu_ws::FrameMarkers f = gpu_ws::frame_markers();
  // Markers are raw frame numbers, not ages; one whose event has not happened yet carries kNever
  // through the cast.
  out->last_sprite_tag_frame = int32_t(f.sprite_tag);
  out->last_phase_note_frame = int32_t(gpu_ws::backdrop_phase_frame());
  // Renewed only by the first projection of a new frame. After 60 projections in frame 10, 50 in
  // frame 11 and none later, it stays at 60.
  out->projections_last_frame = int32_t(f.projections_last_frame);
  out->last_run_frame = int32_t(f.run);
  out->offscreen_prev_count = int32_t(psx_gpu::g_gpu.frame.offscreen_prev_count);
  out->last_offscreen_geometry_frame = int32_t(psx_gpu::g_gpu.frame.offscreen_geometry_frame);
  const gpu_ws::UiReport ui = gpu_ws::ui_report();
  out->auto_ui_squash = gpu_ws::config().auto_ui_squash;
  out->dense = ui.dense;
  out->rank = rank_of(ui.rank);
  out->ui_anchored = ui.anchored;
  out->ui_rects_squashed = ui.rects_squashed;
  out->ui_quads_squashed = ui.quads_squashed;
  gpu_ws::cone_debug(out);
}

// Writes object members without the outer braces, which the caller must add. Returns the text
// length plus one for the terminator, or 0 without a usable buffer.
int psx_ws_ui_groups_json(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  psx_text::Text t{buffer, size, 0};
  buffer[0] = 0;
  const gpu_ws::UiReport r = gpu_ws::ui_report();
  t.put("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},\"n\":%u,",
        widescreen_active() ? 1 : 0, gpu_ws::config().auto_ui_squash, r.dense, rank_of(r.rank),
        gpu_ws::viewport_left(), ws_display_width(), kJoinGap, r.opcode, r.not_axis, r.degenerate, r.too_big,
        r.capacity, r.rank_dropped, r.stale, uint32_t(r.items));
  t.put("\"rank_dropped\":[");
  for (int32_t i = 0; i < r.dropped_listed && t.room() >= kDroppedRoom; ++i) {
    const gpu_ws::UiDroppedView d = gpu_ws::ui_dropped(i);
    t.put("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.command, d.rank,
          d.x, d.w, d.y, d.h);
  }
  t.put("],\"items\":[");
  // May stop early when room runs out, so "n" above can exceed the number of elements listed.
  for (int32_t i = 0; i < r.items && t.room() >= kItemRoom; ++i) {
    const gpu_ws::UiItemView it = gpu_ws::ui_item(i);
    const int32_t centre = it.y + it.h / 2;
    // A centre of 110 gives band 4; 768 gives 32, which wraps to 0. Negative centres are pinned to
    // 0, since the mask would turn -1 into 31.
    const uint32_t band = centre < 0 ? 0 : uint32_t(centre / kJoinGap) & 31;
    t.put("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
          "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
          i ? "," : "", uint32_t(i), it.command, it.key, it.number, it.x, it.w, it.y, it.h, band,
          it.command < 0x60 ? 1u : 2u, it.anchor, it.source);
  }
  t.put("]");
  return int(t.len) + 1;
}

int psx_ws_backdrop_ring_json(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  psx_text::Text t{buffer, size, 0};
  buffer[0] = 0;
  // The sequence can run past 512, so the count is clamped: 700 lists at most 512 entries.
  const uint32_t seq = gpu_ws::backdrop_ring_sequence(), n = seq < 512 ? seq : 512;
  t.put("\"seq\":%u,\"n\":%d,\"ents\":[", seq, int(n));
  for (uint32_t k = 0; k < n && t.room() >= kRingRoom; ++k) {
    const gpu_ws::BackdropRingView e = gpu_ws::backdrop_ring_entry(k);
    t.put("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
          "\"base\":\"%08x\",\"dl\":\"%08x\"}",
          k ? "," : "", e.frame, e.pc, e.kind, e.wc, e.o, e.fin, e.ext, e.cam, e.cnt, e.base, e.dl);
  }
  t.put("]");
  return int(t.len) + 1;
}

void gpu_ws_census_set(int on) { s_census_on = on ? 1 : 0; }
uint32_t gpu_ws_census_seq(void) { return 0; }
int32_t gpu_ws_census_dump(int32_t, int32_t, const char*) { return 0; }
