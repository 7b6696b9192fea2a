// Renderer, native-path and widescreen diagnostics: the OpenGL read-back
// comparison and the presentation and coherence rings, and the widescreen
// census, display aspect, HUD, margin, aspect-cone and UI-group commands.
// Each calls the owner's query or setter and formats its record.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "host/frame/runtime_diag.h"
#include "host/runtime/video_settings.h"
#include "render/gl/gl_coherence.h"
#include "render/gl/gl_readback.h"
#include "runtime/devices/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"

// The host's display settings come with the host's presentation, which
// needs the game's identity; many programs link the debug server without
// it, so these are weak references, null there (every aspect is refused).
#pragma weak psx_video_set_display_stretch
#pragma weak psx_debug_display_aspect

namespace {

using ull = unsigned long long;

// At most 15 samples, [x,y,"GL word","CPU word"] each, in a 512-byte text.
void sample_list(char out[512], int samples, const uint64_t* positions, const uint32_t* values) {
  size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < samples && used < 512; ++i) {
    const int n = snprintf(out + used, 512 - used, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                           int(positions[i] & 0xFFFFFFFF), int(positions[i] >> 32), values[i] >> 16,
                           values[i] & 0xFFFF);
    if (n < 0 || size_t(n) >= 512 - used) {
      out[used] = '\0';
      break;
    }
    used += size_t(n);
  }
}

}  // namespace

void debug_cmd_gl_vram_diff(int32_t id, const char*) {
  uint64_t count = 0, bounds[2] = {}, positions[8] = {};
  uint32_t values[8] = {};
  const int result = gl_renderer_vram_diff(&count, bounds, positions, values);
  if (result == 0) return debug_reply_error(id, "GL pipeline inactive");
  int gpu_dirty = 0;
  gl_renderer_diag(&gpu_dirty, nullptr, nullptr);
  int samples = result - 1;
  if (samples > 8) samples = 8;
  char list[512];
  sample_list(list, samples, positions, values);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}", id,
      uint32_t(count), int(bounds[0] & 0xFFFFFFFF), int(bounds[0] >> 32), int(bounds[1] & 0xFFFFFFFF),
      int(bounds[1] >> 32), gpu_dirty, list);
}

namespace {

const char* present_path_name(uint8_t kind) {
  static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
  return kind < 4 ? kNames[kind] : "?";
}

const char* coherence_kind_name(uint8_t kind) {
  static const char* const kNames[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                       "pack", "ensure", "present", "upload",   "peek", "diff"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

}  // namespace

void debug_cmd_present_ring(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 300);
  if (n < 1) n = 1;
  if (n > int32_t(HOST_PRESENT_RING)) n = int32_t(HOST_PRESENT_RING);
  DebugTextBlock text(size_t(n) * 112 + 96);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  const uint64_t total = present_ring_total();
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
  bool first = true;
  for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
    if (text.size - text.length < 32) break;
    PresentRingEntry e;
    if (!present_ring_get(seq, &e)) continue;
    text.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%lld,%u,%u,%u]", first ? "" : ",", ull(seq), e.frame,
             present_path_name(e.kind), e.display_width, e.picture_height, e.present_width, e.fallback, e.scene_2d,
             e.wide_suppressed, static_cast<long long>(e.sprite_tag_age), e.ws_extra, e.projections, e.offscreen);
    first = false;
  }
  text.add("]}");
  debug_server_send_line(text.text);
}

void debug_cmd_gl_coh_ring(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 200);
  if (n < 1) n = 1;
  if (n > 8192) n = 8192;
  const int32_t frame_min = debug_arg_int(line, "frame_min", -1);
  DebugTextBlock text((size_t(n) + 1) * 64);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  const uint64_t total = gl_renderer_coh_total();
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
  bool first = true;
  for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
    if (text.length + 128 >= text.size) break;
    GlCoherenceRecord r;
    if (!gl_renderer_coh_get(seq, &r)) continue;
    if (frame_min >= 0 && r.frame < uint32_t(frame_min)) continue;
    text.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u]", first ? "" : ",", ull(seq), r.frame, coherence_kind_name(r.kind), r.x0,
             r.y0, r.x1, r.y1);
    first = false;
  }
  text.add("]}");
  debug_server_send_line(text.text);
}

void debug_cmd_ws_census(int32_t id, const char* line) {
  char action[16] = "";
  debug_arg_text(line, "action", sizeof action, action);
  if (strcmp(action, "on") == 0 || strcmp(action, "off") == 0) {
    const int on = action[1] == 'n';
    gpu_ws_census_set(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, ull(gpu_ws_census_seq()));
    return;
  }
  const int32_t start = debug_arg_int(line, "start", -1), end = debug_arg_int(line, "end", -1);
  if (start < 0 || end < 0) return debug_reply_error(id, "missing start/end (or action on|off)");
  char path[256] = "psx_census.csv";
  debug_arg_text(line, "out", sizeof path, path);
  bool outside = false;
  FILE* f = debug_output_fopen(path, &outside);
  if (!f) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "census dump: cannot open file");
  fclose(f);
  // The census owner writes its rows itself: the file beneath the output
  // folder is its destination.
  const int32_t rows = gpu_ws_census_dump();
  char escaped[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(escaped, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped,
                        ull(gpu_ws_census_seq()));
}

void debug_cmd_display_aspect(int32_t id, const char* line) {
  const int32_t num = debug_arg_int(line, "num", -1), den = debug_arg_int(line, "den", -1),
                adaptive = debug_arg_int(line, "adaptive", 0) != 0, stretch = debug_arg_int(line, "stretch", 0) != 0;
  if (stretch) {
    if (!psx_video_set_display_stretch || !psx_video_set_display_stretch(num, den))
      return debug_reply_error(id, "invalid display stretch (wider than 4:3, up to 32:9)");
  } else if (!psx_debug_display_aspect || !psx_debug_display_aspect(uint32_t(num), uint32_t(den), adaptive)) {
    return debug_reply_error(id, "invalid display aspect (4:3 through 32:9)");
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d,\"stretch\":%d}", id, num, den,
                        adaptive, stretch);
}

void debug_cmd_ws_aspect(int32_t id, const char* line) {
  const int32_t num = debug_arg_int(line, "num", -1), den = debug_arg_int(line, "den", -1);
  if (num <= 0 || den <= 0) return debug_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
  gte_set_display_aspect_ex(num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void debug_cmd_ws_hud_mode(int32_t id, const char* line) {
  const int32_t tag_rects = debug_arg_int(line, "tag_rects", -1);
  if (tag_rects < 0) return debug_reply_error(id, "missing tag_rects (0|1)");
  gpu_ws_set_nw_hud_tag_rects(tag_rects);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects != 0);
}

void debug_cmd_ws_margin(int32_t id, const char* line) {
  const int32_t value = debug_arg_int(line, "value", -2);
  if (value < -1) return debug_reply_error(id, "missing value (>=0 to force, -1 to clear)");
  gpu_ws_set_margin_override(value);
  GpuWsDebugInfo info{};
  gpu_ws_get_debug(&info);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, info.margin, info.activation_margin, info.widescreen_active);
}

void debug_cmd_ws_aspect_cone_site(int32_t id, const char* line) {
  uint32_t address;
  if (!debug_arg_hex(line, "address", &address)) return debug_reply_error(id, "missing address");
  GpuWsConeSiteDebug s{};
  if (!gpu_ws_get_aspect_cone_site_debug(address, &s)) return debug_reply_error(id, "aspect-cone site not configured");
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
      "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu}",
      id, address, ull(s.calls), ull(s.inactive), ull(s.guest_inside), ull(s.inner), ull(s.widened), ull(s.hysteresis),
      ull(s.culled), ull(s.queue_full));
}

void debug_cmd_ws_ui_groups(int32_t id, const char*) {
  constexpr size_t kBlock = 512 * 1024;
  DebugTextBlock text(kBlock);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,", id);
  if (psx_ws_ui_groups_json(text.text + text.length, kBlock - text.length - 2) > 0)
    text.length += strlen(text.text + text.length);
  if (text.text[text.length - 1] == ',') text.text[--text.length] = '\0';
  text.add("}");
  debug_server_send_line(text.text);
}
