// Renderer, native-path and widescreen diagnostics: the OpenGL read-back
// comparison and the presentation and coherence rings; the native stream,
// its last consumed commands, the motion rejects and the last motion
// record; and the widescreen census, display aspect, HUD, margin,
// aspect-cone and UI-group commands.
// Each calls the owner's query or setter and formats its record.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "debug/commands/commands.h"
#include "debug/commands/json_members.h"
#include "debug/commands/native_json.h"
#include "debug/commands/owner_record.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/render_authority_diagnostics.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/native_stream_snapshot.h"
#include "game/world_map/terrain/terrain_shadow.h"
#include "host/frame/runtime_diag.h"
#include "host/runtime/video_settings.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/targets/gl_readback.h"
#include "render/gl/workload/semantic_workload.h"
#include "render/native_gpu/diagnostics/native_producer_diag.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/native_diag.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"

// The host's display settings come with the host's presentation, which
// needs the game's identity; many programs link the debug server without
// it, so these are weak references, null there (every aspect is refused).
#pragma weak psx_video_set_display_stretch
#pragma weak psx_debug_display_aspect
// The native stream comes with the game.
#pragma weak guest_render_native_stream_snapshot
#pragma weak guest_render_native_stream_last_consumed_command
// The authority's flush instrumentation and sprite cards come with the game
// too.
#pragma weak od_render_instrumentation_snapshot
#pragma weak psx_od_render_auth_sprite_cards

namespace {

using ull = unsigned long long;

// At most 15 samples, [x,y,"GL word","CPU word"] each, in a 512-byte text.
void sample_list(char out[512], int samples, const uint64_t* positions, const uint32_t* values) {
  // The length of the whole samples written so far. The text is terminated before the loop, so
  // zero or negative samples give an empty list.
  size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < samples && used < 512; ++i) {
    // A position holds x in its low 32 bits and y in its high 32; a value holds the GL word above
    // the CPU word. Position 0x0000000A00000014 with value 0x7FFF001F prints as
    // [20,10,"0x7FFF","0x001F"].
    const int n = snprintf(out + used, 512 - used, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                           int(positions[i] & 0xFFFFFFFF), int(positions[i] >> 32), values[i] >> 16,
                           values[i] & 0xFFFF);
    // snprintf returns the length it wanted, so a result that reaches the space left means a cut
    // sample. Putting the terminator back at used drops the partial text, and the list stays valid
    // JSON.
    if (n < 0 || size_t(n) >= 512 - used) {
      out[used] = '\0';
      break;
    }
    used += size_t(n);
  }
}

}  // namespace

// Compares through the renderer and reports the mismatch count, the bounding box and a few
// samples. The renderer's result is one more than its sample count, which leaves 0 free to mean
// that there is nothing to compare: 1 is a comparison without samples, 4 one with three.
void debug_cmd_gl_vram_diff(int32_t id, const char*) {
  uint64_t count = 0, bounds[2] = {}, positions[8] = {};
  uint32_t values[8] = {};
  const int result = gl_renderer_vram_diff(&count, bounds, positions, values);
  if (result == 0) return debug_reply_error(id, "GL pipeline inactive");
  int gpu_dirty = 0;
  gl_renderer_diag(&gpu_dirty, nullptr, nullptr);
  int samples = result - 1;
  // positions and values hold eight elements each, so a larger result must not reach sample_list.
  if (samples > 8) samples = 8;
  char list[512];
  sample_list(list, samples, positions, values);
  // The two bounds are packed like the sample positions, x low and y high, and are printed as x,
  // y, x, y. The count is narrowed to 32 bits for the reply.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[%s]}", id,
      uint32_t(count), int(bounds[0] & 0xFFFFFFFF), int(bounds[0] >> 32), int(bounds[1] & 0xFFFFFFFF),
      int(bounds[1] >> 32), gpu_dirty, list);
}

namespace {

// The kind is the index, so the order of the names is part of the contract with whoever fills the
// ring: 2 is "wide", and 4 or more gives "?".
const char* present_path_name(uint8_t kind) {
  static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
  return kind < 4 ? kNames[kind] : "?";
}

// Indexed by kind, with 0 already a "?" entry, so 5 is "draw". The limit follows the table's size:
// a name appended here is reachable without another change, while one inserted in the middle
// renames all kinds after it.
const char* coherence_kind_name(uint8_t kind) {
  static const char* const kNames[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                       "pack", "ensure", "present", "upload",   "peek", "diff"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

}  // namespace

// Sends the newest n presentation events as positional arrays, oldest first. The reader finds the
// values by place, so a new one belongs at the end of the row.
void debug_cmd_present_ring(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 300);
  // n is brought into range before it sizes the block, since a negative one would turn into a huge
  // size_t.
  if (n < 1) n = 1;
  if (n > int32_t(HOST_PRESENT_RING)) n = int32_t(HOST_PRESENT_RING);
  DebugTextBlock text(size_t(n) * 112 + 96);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  const uint64_t total = present_ring_total();
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
  bool first = true;
  // Starts n events back, or at 0 while fewer exist: total 1000 with n 300 covers 700 to 999,
  // total 120 covers 0 to 119.
  for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
    // Stops while there is still room for the closing brackets; the events left out are then the
    // newest ones.
    if (text.size - text.length < 32) break;
    PresentRingEntry e;
    // An event the ring can't return is skipped without a placeholder, so the reply may hold fewer
    // than n. Each row carries its own sequence number, which makes such a gap visible.
    if (!present_ring_get(seq, &e)) continue;
    text.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%lld,%u,%u,%u]", first ? "" : ",", ull(seq), e.frame,
             present_path_name(e.kind), e.display_width, e.picture_height, e.present_width, e.fallback, e.scene_2d,
             e.wide_suppressed, static_cast<long long>(e.sprite_tag_age), e.ws_extra, e.projections, e.offscreen);
    // Set after a row is written, not per step of the loop, so skipped events leave no stray
    // comma.
    first = false;
  }
  text.add("]}");
  debug_server_send_line(text.text);
}

void debug_cmd_gl_coh_ring(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 200);
  if (n < 1) n = 1;
  if (n > 8192) n = 8192;
  // A negative or absent frame_min turns the filter off. The filter applies within the newest n
  // events, so a wider search needs a larger n.
  const int32_t frame_min = debug_arg_int(line, "frame_min", -1);
  DebugTextBlock text((size_t(n) + 1) * 64);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  const uint64_t total = gl_renderer_coh_total();
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
  bool first = true;
  for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total; ++seq) {
    if (text.length + 128 >= text.size) break;
    GlCoherenceRecord r;
    // As with the presentation ring, an event that can't be read is passed over and the sequence
    // numbers show the gap.
    if (!gl_renderer_coh_get(seq, &r)) continue;
    if (frame_min >= 0 && r.frame < uint32_t(frame_min)) continue;
    text.add("%s[%llu,%u,\"%s\",%u,%u,%u,%u]", first ? "" : ",", ull(seq), r.frame, coherence_kind_name(r.kind), r.x0,
             r.y0, r.x1, r.y1);
    first = false;
  }
  text.add("]}");
  debug_server_send_line(text.text);
}

// Two requests in one command: action on or off switches the census and returns at once; with
// another action, or none, it dumps the range start to end to a file.
void debug_cmd_ws_census(int32_t id, const char* line) {
  char action[16] = "";
  debug_arg_text(line, "action", sizeof action, action);
  if (strcmp(action, "on") == 0 || strcmp(action, "off") == 0) {
    // The text is known to be "on" or "off" here, so its second letter is enough to tell them
    // apart.
    const int on = action[1] == 'n';
    gpu_ws_census_set(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on, ull(gpu_ws_census_seq()));
    return;
  }
  const int32_t start = debug_arg_int(line, "start", -1), end = debug_arg_int(line, "end", -1);
  // Both ends default to -1, so a missing one and a negative one are refused alike, before a file
  // is touched.
  if (start < 0 || end < 0) return debug_reply_error(id, "missing start/end (or action on|off)");
  char path[256];
  const char* why = nullptr;
  // Resolves the requested file, or psx_census.csv when none is given. On failure why carries the
  // message for the reply.
  if (!debug_output_path_arg(line, "out", "psx_census.csv", path, sizeof path, &why)) return debug_reply_error(id, why);
  bool outside = false, created = false;
  // Opened without truncation: the census owner writes its rows itself
  // (truncating as it opens), so a failed dump leaves an existing file as
  // it was and removes one made here.
  const int fd = debug_output_open_for_owner(path, &outside, &created);
  // outside separates a path that isn't permitted from one that simply couldn't be opened, so the
  // two get different errors.
  if (fd < 0) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "census dump: cannot open file");
  // The owner takes a path and not a descriptor, so it gets one derived from fd. That ties the
  // dump to the file already opened here, and fd must stay open until the dump returns.
  char proc[32];
  debug_output_proc_path(fd, proc);
  const int32_t rows = gpu_ws_census_dump(start, end, proc);
  close(fd);
  // A negative result is a failure, while 0 rows is a successful, empty dump. The file is removed
  // just when this request made it; one that existed before is left in place.
  if (rows < 0) {
    if (created) debug_output_remove(path);
    return debug_reply_error(id, "census dump: cannot open file");
  }
  // The path goes inside a quoted JSON string, where a raw quote or backslash would break the
  // reply.
  char escaped[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(escaped, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, escaped,
                        ull(gpu_ws_census_seq()));
}

// Sets either a stretch or a true display aspect, depending on the stretch flag. The reply repeats
// the request's numbers and isn't read back from the display settings.
void debug_cmd_display_aspect(int32_t id, const char* line) {
  // The comparisons with 0 turn the two flags into exactly 0 or 1, so adaptive=7 is passed on and
  // reported as 1.
  const int32_t num = debug_arg_int(line, "num", -1), den = debug_arg_int(line, "den", -1),
                adaptive = debug_arg_int(line, "adaptive", 0) != 0, stretch = debug_arg_int(line, "stretch", 0) != 0;
  if (stretch) {
    // The pointer test must come first: a weak function that isn't linked is null, and calling it
    // would crash. adaptive has no part in this branch, although the reply still shows it.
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
  // An absent value reads as -1, so this one test covers missing, zero and negative terms; a zero
  // den can't reach the setter.
  if (num <= 0 || den <= 0) return debug_reply_error(id, "need num>0 den>0 (4 3 = squash off)");
  gte_set_display_aspect_ex(num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// A negative or absent value is refused. Others go to the setter as given, but the reply reports 0
// or 1: tag_rects=5 is passed as 5 and shown as 1.
void debug_cmd_ws_hud_mode(int32_t id, const char* line) {
  const int32_t tag_rects = debug_arg_int(line, "tag_rects", -1);
  if (tag_rects < 0) return debug_reply_error(id, "missing tag_rects (0|1)");
  gpu_ws_set_nw_hud_tag_rects(tag_rects);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects != 0);
}

void debug_cmd_ws_margin(int32_t id, const char* line) {
  // The default is -2 because -1 is a real request, the one that clears the override. Anything
  // below -1 therefore counts as missing.
  const int32_t value = debug_arg_int(line, "value", -2);
  if (value < -1) return debug_reply_error(id, "missing value (>=0 to force, -1 to clear)");
  gpu_ws_set_margin_override(value);
  // Read after the override is set, so the reply shows the margins as they stand with it, next to
  // the value asked for.
  GpuWsDebugInfo info{};
  gpu_ws_get_debug(&info);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, info.margin, info.activation_margin, info.widescreen_active);
}

// Reports the counters of one site, chosen by its hexadecimal address; an address that isn't
// configured is an error and not a row of zeros.
void debug_cmd_ws_aspect_cone_site(int32_t id, const char* line) {
  uint32_t address;
  if (!debug_arg_hex(line, "address", &address)) return debug_reply_error(id, "missing address");
  GpuWsConeSiteDebug s{};
  if (!gpu_ws_get_aspect_cone_site_debug(address, &s)) return debug_reply_error(id, "aspect-cone site not configured");
  // Several keys differ from the fields behind them: identity_43 is inactive, vanilla_keep is
  // guest_inside, visible_keep is inner, guard_keep is widened, outside_reject is culled and
  // queue_reject is queue_full. Keep the argument order in step with the keys when either changes.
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
  // The groups are written straight into the block, behind the text object's back, so its length
  // has to be moved on by hand. The size given leaves two bytes for the closing brace and the
  // terminator.
  if (psx_ws_ui_groups_json(text.text + text.length, kBlock - text.length - 2) > 0)
    text.length += strlen(text.text + text.length);
  // When no group text was added, the head still ends in a comma; trimming it leaves
  // {"id":1,"ok":true} once the brace follows.
  if (text.text[text.length - 1] == ',') text.text[--text.length] = '\0';
  text.add("}");
  debug_server_send_line(text.text);
}

namespace {

// Names a match code by its place in the table, for the match and the fallback fields alike. Code
// 6 is "ambiguous"; a code of 10 or more reads "unknown", just as 0 does.
const char* match_name(uint32_t code) {
  static const char* const kNames[] = {"unknown",     "identity",  "retrospective", "source_geometry", "no_previous",
                                       "not_found",   "ambiguous", "already_used",  "incompatible",    "unkeyed"};
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "unknown";
}

}  // namespace

void debug_cmd_native_motion_rejects(int32_t id, const char*) {
  constexpr int kRejects = 32;
  GlNativeMotionReject rejects[kRejects] = {};
  uint64_t total = 0;
  // Without the renderer's function the count stays 0 and the reply is an empty list with total 0,
  // not an error.
  uint64_t n = gl_renderer_native_motion_rejects ? gl_renderer_native_motion_rejects(rejects, kRejects, &total) : 0;
  // The count may not exceed the array, whatever the renderer returned, since the loop below
  // indexes by it.
  if (n > kRejects) n = kRejects;
  constexpr size_t kBlock = 65536;
  DebugTextBlock text(kBlock);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, ull(total));
  for (uint64_t i = 0; i < n; ++i) {
    const GlNativeMotionReject& r = rejects[i];
    char reason[DEBUG_JSON_ESCAPE_BYTES];
    // A null reason becomes an empty string, so the key is present in each event and the escape
    // gets real text.
    debug_json_escape(reason, r.reason ? r.reason : "");
    // The third word packs two numbers, the draw index low and the producer high:
    // 0x8001234500000007 prints as draw_index 7 and producer_id 0x80012345.
    text.add("%s{\"sequence\":%llu,\"reason\":\"%s\",\"entity_id\":%llu,\"source_update\":%llu,\"draw_index\":%u,"
             "\"producer_id\":\"0x%08X\"}",
             i ? "," : "", ull(r.number), reason, ull(r.words[0]), ull(r.words[1]), uint32_t(r.words[2]),
             uint32_t(r.words[2] >> 32));
  }
  text.add("]}");
  // A text that reaches the end of its block may have been cut in the middle of an event, so it is
  // replaced by an error and not sent as broken JSON.
  if (text.length + 1 >= kBlock) return debug_reply_error(id, "native motion rejects overflow");
  debug_server_send_line(text.text);
}

// Reports the last motion record with its current primitive, its previous one if there is one, and
// its midpoint. The record lives on the heap and belongs to this function, so each way out has to
// delete it.
void debug_cmd_native_last_motion_diag(int32_t id, const char*) {
  GpuSemanticMotion* m = new GpuSemanticMotion{};
  // No function linked, no record returned and a record not marked valid all give the same answer:
  // a successful reply with valid false.
  if (!gpu_semantic_workload_last_motion || !gpu_semantic_workload_last_motion(m) || !m->valid) {
    delete m;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"valid\":false}", id);
    return;
  }
  constexpr size_t kBlock = 16384;
  DebugTextBlock text(kBlock);
  if (!text.text) {
    delete m;
    return debug_reply_error(id, "alloc failed");
  }
  // The head ends in a comma because the "current" member follows it directly. match and fallback
  // both go through match_name.
  text.add("{\"id\":%d,\"ok\":true,\"valid\":true,\"epoch\":%llu,\"source_frame\":%llu,\"sequence\":%llu,"
           "\"match\":\"%s\",\"fallback\":\"%s\",\"current_order\":%zu,\"previous_order\":%zu,\"previous_valid\":%s,"
           "\"position_changed_vertices\":%zu,\"position_delta_fixed\":%llu,",
           id, ull(m->epoch), ull(m->frame), ull(m->record), match_name(m->match), match_name(m->fallback),
           size_t(m->current_index), size_t(m->previous_index), m->has_previous ? "true" : "false",
           size_t(m->changed_vertices), ull(m->position_delta));
  // fit carries the first failure forward: once a primitive doesn't fit, the later ones are
  // skipped and the reply becomes an error. The separating commas are added here, between the
  // members.
  bool fit = debug_json_native_primitive(text, "current", m->current);
  // "previous" is left out altogether when the record has none, so a reader should go by
  // previous_valid before looking for it.
  if (fit && m->has_previous) {
    text.add(",");
    fit = debug_json_native_primitive(text, "previous", m->previous);
  }
  if (fit) {
    text.add(",");
    fit = debug_json_native_primitive(text, "midpoint", m->interpolated);
  }
  // The last use of the record is above, so it is released before the overflow test, which may
  // return early.
  delete m;
  text.add("}");
  if (!fit || text.length + 1 >= kBlock) return debug_reply_error(id, "native motion response overflow");
  debug_server_send_line(text.text);
}

// Looks up one consumed command by its id and prints its draw: the visual ids, the material and up
// to two triangles. As with the motion record, the draw is owned here and deleted on each way out.
void debug_cmd_native_semantic_last(int32_t id, const char* line) {
  uint64_t command_id;
  if (!debug_arg_num(line, "command_id", &command_id)) return debug_reply_error(id, "missing command_id");
  GuestRenderNativeStreamVisualId visual{};
  GpuSemanticDraw* d = new GpuSemanticDraw{};
  // A missing stream and an unknown command id look the same to the caller: both answer ok with
  // found false.
  if (!guest_render_native_stream_last_consumed_command ||
      !guest_render_native_stream_last_consumed_command(command_id, &visual, d)) {
    delete d;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false}\n", id);
    return;
  }
  constexpr size_t kBlock = 65536;
  DebugTextBlock text(kBlock);
  if (!text.text) {
    delete d;
    return debug_reply_error(id, "alloc failed");
  }
  // Some keys name the fields differently: topology is kind, screen_space_2d is sprite, blend is
  // semi_mode and shading is gouraud. The page and CLUT coordinates pass through uint16_t, so they
  // print as 0 to 65535 without a sign.
  text.add("{\"id\":%d,\"ok\":true,\"found\":true,\"command_id\":\"0x%llX\",\"visual\":[%llu,%llu],\"topology\":%u,"
           "\"screen_space_2d\":%u,\"triangle_count\":%u,\"line_count\":%u,\"identity\":[%llu,%u,%u,%u],"
           "\"material\":{\"tpage\":%u,\"page_x\":%u,\"page_y\":%u,\"clut_x\":%u,\"clut_y\":%u,\"area\":[%u,%u,%u,%u],"
           "\"offset\":[%d,%d],\"depth\":%u,\"blend\":%u,\"shading\":%u,\"textured\":%u,\"raw\":%u,\"semi\":%u,"
           "\"dither\":%u,\"mask_set\":%u,\"mask_check\":%u},\"triangles\":[",
           id, ull(command_id), ull(visual.scene_id), ull(visual.state_id), d->kind, d->sprite, d->triangle_count,
           d->line_count, ull(d->interpolation_scene), d->interpolation_id, d->interpolation_index,
           d->interpolation_identity_set, d->texpage, unsigned(uint16_t(d->page_x)), unsigned(uint16_t(d->page_y)),
           unsigned(uint16_t(d->clut_x)), unsigned(uint16_t(d->clut_y)), d->draw_left, d->draw_top, d->draw_right,
           d->draw_bottom, d->offset_x, d->offset_y, d->depth, d->semi_mode, d->gouraud, d->textured, d->raw_texture,
           d->semi_transparent, d->dither, d->set_mask, d->check_mask);
  // Two triangles at most are written out, while triangle_count above keeps the draw's own number.
  // Lines are counted in line_count but their vertices aren't listed.
  const int triangles = d->triangle_count > 2 ? 2 : d->triangle_count;
  for (int i = 0; i < triangles; ++i) {
    const GpuSemanticTriangle& tri = d->triangles[i];
    text.add("%s{\"split\":[%u,%u],\"vertices\":[", i ? "," : "", tri.index, tri.count);
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex& v = tri.v[k];
      // A vertex is a positional row: x, y, u, v, then r, g, b, then the two payload words and the
      // projective flag.
      text.add("%s[%d,%d,%d,%d,%u,%u,%u,%d,%d,%u]", k ? "," : "", v.x, v.y, v.u, v.v, v.r, v.g, v.b,
               v.projective_payload[0], v.projective_payload[1], v.projective);
    }
    text.add("]}");
  }
  text.add("]}");
  // The text holds its own copy of the values by now, so the draw can go before the overflow test.
  delete d;
  if (text.length + 1 >= kBlock) return debug_reply_error(id, "semantic response overflow");
  debug_server_send_line(text.text);
}

// The native stream, its reserve and the render authority's shadow passes.
// The authority and the native core come with the game: without them the
// stream is unavailable and the authority's records read 0.
#pragma weak guest_render_native_stream_reserve_diagnostic
#pragma weak psx_od_render_auth_model_ft4_shadow_snapshot
#pragma weak psx_od_render_auth_model_ft3_shadow_snapshot
#pragma weak psx_od_render_auth_sprite_ft4_shadow_snapshot
#pragma weak psx_od_render_auth_world_terrain_water_shadow_snapshot

namespace {

// The records of all the owners asked, in one allocation. It comes from calloc, which runs no
// constructors, so the members must be plain data for which all-zero bytes are a valid empty
// record.
struct NativeStreamRecords {
  GuestRenderNativeStreamSnapshot stream;
  GuestRenderNativeStreamReserveDiagnostic reserve;
  ModelPipelineFt4Snapshot ft4;
  ModelPipelineFt3Snapshot ft3;
  ModelPipelineSpriteSnapshot sprites;
  WorldTerrainWaterSnapshot terrain;
};

}  // namespace

// Takes all the snapshots first and then prints them as one object with a member for each area:
// stream, model_ft4, model_ft3, sprites, terrain and auth. The stream's snapshot is required; the
// others are optional and read as zeros when their owner is absent.
void debug_cmd_native_stream_diag(int32_t id, const char*) {
  NativeStreamRecords* r = static_cast<NativeStreamRecords*>(calloc(1, sizeof(NativeStreamRecords)));
  if (!r) return debug_reply_error(id, "alloc failed");
  // The snapshot returns 0 on success, so a nonzero result is the failure here. The pointer test
  // comes first because the function is a weak reference.
  if (!guest_render_native_stream_snapshot || guest_render_native_stream_snapshot(&r->stream) != 0) {
    free(r);
    return debug_reply_error(id, "native stream snapshot unavailable");
  }
  debug_owner_fill(guest_render_native_stream_reserve_diagnostic, &r->reserve);
  debug_owner_fill(psx_od_render_auth_model_ft4_shadow_snapshot, &r->ft4);
  debug_owner_fill(psx_od_render_auth_model_ft3_shadow_snapshot, &r->ft3);
  debug_owner_fill(psx_od_render_auth_sprite_ft4_shadow_snapshot, &r->sprites);
  debug_owner_fill(psx_od_render_auth_world_terrain_water_shadow_snapshot, &r->terrain);
  constexpr size_t kBlock = 32768;
  DebugTextBlock text(kBlock);
  if (!text.text) {
    free(r);
    return debug_reply_error(id, "alloc failed");
  }
  // Short names for the parts of the record. They are references into r, not copies, so r has to
  // outlive the last member written below.
  const GuestRenderNativeStreamSnapshot& s = r->stream;
  const GuestRenderNativeStreamReserveDiagnostic& v = r->reserve;
  const ModelPipelineFt4Snapshot& a = r->ft4;
  const ModelBeginCounters& ab = a.begin;
  const ModelPipelineSeamCounters& as = a.seams;
  const ModelPipelineReplayCounters& ar = a.raw_replay;
  const ModelPipelineFt3Snapshot& b = r->ft3;
  const ModelPipelineSeamCounters& bs = b.seams;
  const ModelPipelineReplayCounters& br = b.replay;
  const ModelPipelineSpriteCounters& c = r->sprites.sprites;
  const ModelPipelineReplayCounters& cr = r->sprites.modulated_replay;
  const FieldSpriteDiagnostics& cf = r->sprites.field_sprite;
  const WorldTerrainWaterSnapshot& d = r->terrain;
  const WorldTerrainBuildDiagnostics& db = d.build;
  text.add("{\"id\":%d,\"ok\":true,", id);
  // Writes members into the same text block; the raw text.add calls below mix with it and must
  // keep its commas right.
  DebugJsonMembers m{text};
  m.object("stream", [&](DebugJsonMembers& o) {
    o.flag("enabled", s.enabled);
    o.u("staged", s.staged_count);
    o.u("total_staged", s.total_staged);
    o.u("total_consumed", s.total_consumed);
    // Keyed and unkeyed in the reply are the flagged and unflagged totals of the snapshot, here
    // and in the two rasterized counts.
    o.u("consumed_keyed", s.total_consumed_flagged);
    o.u("consumed_unkeyed", s.total_consumed_unflagged);
    o.u("rasterized_keyed", s.total_rasterized_flagged);
    o.u("rasterized_unkeyed", s.total_rasterized_unflagged);
    o.u("not_found", s.total_not_found);
    o.u("original_draws", s.total_original_draws);
    o.u("parser_replay_draws", s.total_parser_replay_draws);
    o.u("ui_ot_calls", s.total_ui_ot_adapter_calls);
    o.u("native_lists", s.total_native_lists);
    o.u("native_packets", s.total_native_packets);
    o.u("bound_packets", s.total_native_bound_packets);
    o.u("unbound_packets", s.total_native_unbound_packets);
    o.u("unsupported_packets", s.total_native_unsupported_packets);
    o.u("first_unbound_opcode", s.first_native_unbound_opcode);
    o.u("last_unbound_opcode", s.last_native_unbound_opcode);
    o.u("first_unsupported_opcode", s.first_native_unsupported_opcode);
    o.u("last_unsupported_opcode", s.last_native_unsupported_opcode);
    o.hex64("last_command_id", s.last_command_id);
    // The reserve_ members come from the separate reserve record, so they stay 0 when that
    // function isn't linked, even while the stream's own counters move.
    o.hex64("reserve_command_id", v.command_id);
    o.u("reserve_candidates", v.candidates);
    o.u("reserve_active", v.active_candidates);
    o.u("reserve_available", v.matching_candidates);
  });
  // The model pipeline's own FT4 counters: each packet of a finished group
  // is compared once (matched or its payload differed), the main route PC's
  // seam is the average-depth pass, a group the routine advanced as
  // predicted publishes. It keeps the first mismatching packet's mask and
  // command words, not its UVs, page or CLUT, and no counter deltas.
  m.object("model_ft4", [&](DebugJsonMembers& o) {
    // Two sets of counters meet in this object: ab counts at the beginning of a model and as at
    // the seams, so dispatches and invocations needn't agree.
    o.u("dispatches", ab.begins);
    o.u("average_seams", as.main_seams);
    o.u("farthest_seams", as.other_seams);
    o.u("seams_without_context", as.inactive_seams);
    o.u("cutovers", ab.direct_builds);
    o.u("native_primitives", ab.primitives_staged);
    o.u("invocations", as.seams);
    // The number compared isn't stored but summed from the two outcomes: 90 matched and 3
    // mismatched give 93.
    o.u("primitives", as.matched + as.packet_mismatches);
    o.u("matches", as.matched);
    o.u("mismatches", as.packet_mismatches);
    // The same counter as mismatches, under a second key, since a mismatch here is a payload that
    // differed. The screen, tag, ordering table and cursor disagreements below have counters of
    // their own.
    o.u("payload_mismatches", as.packet_mismatches);
    o.u("geometry_mismatches", as.screen_mismatches);
    o.u("tag_mismatches", as.tag_mismatches);
    o.u("ot_mismatches", as.ot_mismatches);
    o.u("cursor_mismatches", as.cursor_mismatches);
    o.u("counter_mismatches", as.pass_count_mismatches);
    o.u("template_hits", as.template_hits);
    o.u("template_misses", as.template_misses);
    o.u("prepare_failure", as.last_capture_failure);
    o.u("prepare_precondition_mask", as.last_preconditions);
    o.hex32("last_model", ab.last_header);
    // A literal 0 marks a key for which this record has no counter; the key stays in the reply.
    // Don't read such a zero as a measurement, here or in the objects that follow.
    o.u("last_groups", 0);
    o.u("last_target", 0);
    o.u("guest_pass_observations", as.passes);
    o.u("guest_pass_projection_disagreements", as.unexpected_passes);
    // ar holds the replay attempts and how they ended: resolved, not found, stale, or refused for
    // one of the reasons below.
    o.u("replay_attempts", ar.total);
    o.u("replay_resolved", ar.resolved);
    o.u("replay_lookup_misses", ar.not_found);
    o.u("replay_record_rejects", ar.stale);
    o.u("replay_container_rejects", ar.op3_refusals);
    o.u("replay_lifecycle_rejects", ar.ticket_refusals);
    o.u("replay_translate_rejects", ar.translation_failures);
    o.u("publish_invocations", as.consistent_models);
    o.u("publish_sources", as.sources_committed);
    o.u("validation_rejected_sources", 0);
    o.u("framing_rejected_invocations", as.inconsistent_models);
    o.u("last_expected_counter_delta", 0);
    o.u("last_actual_counter_delta", 0);
    o.u("projection_matrix_mismatches", ab.matrix_mismatches);
    o.u("last_projection_matrix_mismatch_mask", ab.last_mismatch_code);
    o.u("first_mismatch_primitive", as.first_mismatch_index);
    o.hex32("first_mismatch_packet", as.first_mismatch_packet);
    o.u("first_payload_mismatch_bits", as.first_mismatch_mask);
    // The same address as first_mismatch_packet, here in decimal: 0x80100000 shows as 2148532224.
    o.u("first_payload_mismatch_packet", as.first_mismatch_packet);
    o.u("first_payload_mismatch_descriptor", 0);
    // The command words of the first mismatching packet, the expected one and the one found. They
    // belong with the mask in first_payload_mismatch_bits, and the three are best read together.
    o.u("first_payload_expected_material", as.first_mismatch_expected);
    o.u("first_payload_actual_material", as.first_mismatch_found);
    o.u("first_payload_expected_tpage", 0);
    o.u("first_payload_actual_tpage", 0);
    o.u("first_payload_expected_clut", 0);
    o.u("first_payload_actual_clut", 0);
    // blocked and blocker come from the begin counters, not from the seams, and give the first
    // abort's reason.
    o.flag("blocked", ab.aborted);
    o.u("blocker", ab.first_abort_reason);
  });
  // The model pipeline's own FT3 counters, compared as the FT4 side's; the
  // last pass-count mismatch keeps the passes seen, the packets counted and
  // the clip words. It keeps no per-triangle projection or screen flags.
  m.object("model_ft3", [&](DebugJsonMembers& o) {
    // This side reports no cutovers or native primitives of its own, so both are constant; the
    // matches and replays below are real counts.
    o.u("cutovers", 0);
    o.u("native_primitives", 0);
    o.u("template_hits", bs.template_hits);
    o.u("template_misses", bs.template_misses);
    o.u("invocations", bs.seams);
    o.u("matches", bs.matched);
    o.u("mismatches", bs.packet_mismatches);
    o.u("replay_attempts", br.total);
    o.u("replay_resolved", br.resolved);
    o.u("replay_lookup_misses", br.not_found);
    o.u("replay_record_rejects", br.stale);
    o.u("replay_container_rejects", br.op3_refusals);
    o.u("replay_lifecycle_rejects", br.ticket_refusals);
    o.u("replay_translate_rejects", br.translation_failures);
    o.u("publish_invocations", bs.consistent_models);
    o.u("publish_sources", bs.sources_committed);
    o.u("validation_rejected_sources", 0);
    o.u("framing_rejected_invocations", bs.inconsistent_models);
    o.u("cursor_mismatches", bs.cursor_mismatches);
    o.u("counter_mismatches", bs.pass_count_mismatches);
    o.u("counter_actual_greater", 0);
    o.u("counter_actual_less", 0);
    o.u("last_expected_counter_delta", 0);
    o.u("last_actual_counter_delta", 0);
    // For this pair, expected is the number of passes seen and actual the number of packets
    // counted at the last mismatch. Passes 12 against packets 11 would mean one packet fewer than
    // the passes called for.
    o.u("last_mismatch_expected_counter_delta", bs.mismatch_passes);
    o.u("last_mismatch_actual_counter_delta", bs.mismatch_packets);
    o.u("last_nclip_positive", 0);
    o.u("last_guest_screen_accepted", 0);
    o.u("last_guest_vertical_accepted", 0);
    o.u("last_guest_horizontal_accepted", 0);
    o.u("last_projection_flag_negative", 0);
    o.u("handler_projection_mismatches", bs.projection_changes);
    o.u("last_handler_projection_mismatch_mask", bs.last_projection_change);
    o.u("guest_pass_observations", bs.passes);
    o.u("guest_pass_projection_disagreements", bs.unexpected_passes);
    o.u("last_mismatch_target", 0);
    o.u("last_mismatch_nclip_positive", 0);
    o.u("last_mismatch_guest_screen_accepted", 0);
    o.u("last_mismatch_guest_vertical_accepted", 0);
    o.u("last_mismatch_guest_horizontal_accepted", 0);
    o.u("last_mismatch_projection_flag_negative", 0);
    // The clip words kept from that same mismatch, so they describe it and not the latest model.
    o.u("last_mismatch_screen_right", bs.mismatch_clip_right);
    o.u("last_mismatch_screen_bottom", bs.mismatch_clip_bottom);
    o.u("prepare_failure", bs.last_capture_failure);
    o.u("prepare_precondition_mask", bs.last_preconditions);
    o.u("last_groups", 0);
    o.u("last_target", 0);
    // Unlike the FT4 object, the state here sits on the FT3 snapshot itself, and the blocker is
    // its first close reason.
    o.flag("blocked", b.aborted);
    o.u("blocker", b.first_close_reason);
  });
  // The model pipeline's sprite counters (a part's material compared once,
  // the committed sprites and their items) and the field sprite family's.
  m.object("sprites", [&](DebugJsonMembers& o) {
    // A cutover is a whole sprite and a native primitive is one of its items, so the second number
    // may be larger than the first. The item count is also what resident_publish_sources shows.
    o.u("cutovers", c.sprites);
    o.u("native_primitives", c.items);
    o.u("resident_publish_sources", c.items);
    o.u("resident_replay_attempts", cr.total);
    o.u("resident_replay_resolved", cr.resolved);
    o.u("resident_replay_lookup_misses", cr.not_found);
    o.u("resident_replay_record_rejects", cr.stale);
    o.u("resident_replay_container_rejects", cr.op3_refusals);
    o.u("resident_replay_lifecycle_rejects", cr.ticket_refusals);
    o.u("resident_replay_translate_rejects", cr.translation_failures);
    // Summed from the two outcomes, as for the FT4 primitives: 40 consistent and 2 inconsistent
    // materials give 42.
    o.u("projections", c.consistent_materials + c.inconsistent_materials);
    o.u("matches", c.consistent_materials);
    o.u("mismatches", c.inconsistent_materials);
    o.u("geometry_mismatches", c.packet_inconsistent);
    o.u("payload_mismatches", c.inconsistent_materials);
    // From here the field_ members come from the field sprite family's record, with its own
    // blocked state; one family can be blocked while the other runs.
    o.u("field_cutovers", cf.cutover_calls);
    o.u("field_native_primitives", cf.primitives_staged);
    o.u("field_templates", cf.published_templates);
    o.hex32("last_sprite", c.last_object);
    o.flag("blocked", c.aborted);
    o.u("blocker", c.first_abort_reason);
    o.flag("field_blocked", cf.blocked);
    o.u("field_blocker", cf.first_block_reason);
    o.u("field_failure", cf.latest_error);
    o.hex32("field_last_caller", cf.latest_return_address);
    o.u("field_resource_deferrals", 0);
    // The member writer's calls cover single values, so these arrays are written as raw text. Each
    // needs sep() before it, or the comma after the previous member would be missing.
    o.sep();
    // In order: entries, templates checked and resolves.
    text.add("\"field_builder_counts\":[%llu,%llu,%llu]", ull(cf.entries), ull(cf.templates_checked), ull(cf.resolves));
    o.sep();
    text.add("\"field_packet_range\":[\"0x%08X\",\"0x%08X\"]", cf.lowest_packet, cf.highest_packet);
    o.sep();
    text.add("\"field_callers\":[");
    // All four caller slots are printed, each an address with its count, so a slot that was not
    // filled appears as a zero pair.
    for (int k = 0; k < 4; ++k)
      text.add("%s[\"0x%08X\",%llu]", k ? "," : "", cf.caller_addresses[k], ull(cf.caller_counts[k]));
    text.add("]");
    // Back to the model pipeline's own sprite counters, after the field family's.
    o.hex32("sprite_caller", c.last_ra);
    o.flag("sprite_ctx", c.active);
    o.flag("sprite_pending", 0);
    o.hex32("last_miss", 0);
  });
  // The terrain's own record: its build's counts, and the shared-vertex
  // check of the last cutover (a tiled mesh keeps no counts of its own).
  m.object("terrain", [&](DebugJsonMembers& o) {
    // d holds the record of the cutovers and db the counts of the build inside it; the two are
    // mixed below to follow the reply's order.
    o.u("cutovers", d.native_cutovers);
    o.u("native_primitives", d.native_primitives);
    o.hex32("last_caller", d.return_address);
    o.u("blocker_detail", d.detail);
    o.u("capture_result", d.last_capture);
    o.u("build_result", d.last_build);
    o.u("candidate_count", d.primitives_built);
    o.u("mesh_duplicates", 0);
    o.u("mesh_cross_tile_duplicates", 0);
    o.u("mesh_canonical_conflicts", 0);
    o.u("mesh_native_conflicts", 0);
    o.u("mesh_cross_tile_native_conflicts", 0);
    o.u("active_tiles", db.tiles_present);
    o.u("selected_quadrants", db.quadrants_enabled);
    o.u("rejected_quadrants", db.quadrants_skipped);
    // The triangles tried, to be read against emitted_triangles and the rejects further down,
    // which say why one was dropped: projection, screen, facing or depth.
    o.u("considered_triangles", db.triangles_tried);
    o.u("projective_vertices", 0);
    o.u("projective_invalid_x", 0);
    o.u("projective_invalid_y", 0);
    o.u("projective_invalid_z", 0);
    o.u("projective_invalid_near", 0);
    o.u("emitted_projective_vertices", 0);
    // Vertices found shared and, next, how many of those disagreed in position; a nonzero second
    // number points to neighbouring triangles that don't meet exactly.
    o.u("shared_duplicate_vertices", d.shared_vertices);
    o.u("shared_raster_conflicts", d.position_disagreements);
    o.u("emitted_triangles", db.emitted);
    o.u("projection_rejects", db.projection_failures);
    o.u("screen_rejects", db.off_screen);
    o.u("backface_rejects", db.back_facing);
    o.u("depth_rejects", db.too_distant);
    o.u("packet_limit_stops", db.capacity_stops);
    o.flag("blocked", d.blocked);
    // Printed signed, unlike the blockers of the other objects.
    o.i("blocker", int32_t(d.reason));
  });
  // The authority's flush instrumentation: the first failure since the
  // last reset keeps its stage, detail and guest packet address.
  RenderInstrumentation ins{};
  // This record is on the stack and starts zeroed, so without the game's instrumentation the auth
  // members all read 0.
  debug_owner_fill(od_render_instrumentation_snapshot, &ins);
  m.object("auth", [&](DebugJsonMembers& o) {
    o.u("flush_attempts", ins.flush_attempts);
    o.u("flush_failures", ins.flush_failures);
    o.u("first_flush_reason", ins.first_failure_stage);
    o.u("first_flush_status", ins.first_failure_detail);
    o.hex32("first_flush_packet", ins.first_failure_address);
  });
  text.add("}");
  // The last reference into r was used above. Freeing it earlier would leave s, v, a and the
  // others dangling.
  free(r);
  // A full block gives the same error text as a missing snapshot, so that message alone doesn't
  // tell the two cases apart.
  if (text.length + 1 >= kBlock) return debug_reply_error(id, "native stream snapshot unavailable");
  debug_server_send_line(text.text);
}

// The native view's counterpart of the VRAM comparison, with the same conventions: result 0 is
// unavailable, otherwise it is one more than the sample count, and the points are packed x low, y
// high.
void debug_cmd_gl_native_center_diff(int32_t id, const char*) {
  uint64_t count = 0, bounds[2] = {}, positions[8] = {};
  uint32_t values[8] = {};
  const int result = gl_renderer_native_view_center_diff(&count, bounds, positions, values);
  if (result == 0) return debug_reply_error(id, "Native center comparison unavailable");
  char list[512];
  // Capped at 8, the size of the two arrays; a result of 1 passes 0 samples and gives an empty
  // list.
  sample_list(list, result - 1 < 8 ? result - 1 : 8, positions, values);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%u,\"bbox\":[%d,%d,%d,%d],\"samples\":[%s]}", id,
                        uint32_t(count), int(bounds[0] & 0xFFFFFFFF), int(bounds[0] >> 32),
                        int(bounds[1] & 0xFFFFFFFF), int(bounds[1] >> 32), list);
}

// The renderer's frame timings over all frames, the wide ones and the 4:3
// ones, with the values derived from them; no sample, no reply.
namespace {

// Keeps a set without primitives or passes at 0. A plain division would give infinity or NaN,
// which JSON has no number for.
double ratio_or_zero(double numerator, double denominator) {
  return denominator != 0.0 ? numerator / denominator : 0.0;
}

}  // namespace

// Gathers three sets of timings, selected by -1 for all frames, 1 for the wide ones and 0 for the
// 4:3 ones. Just the first must have samples; an empty wide or 4:3 set is still reported.
void debug_cmd_frame_perf(int32_t id, const char*) {
  GlPerfAggregate all{}, wide{}, narrow{};
  const int samples = gl_renderer_perf_aggregate(-1, &all);
  if (samples <= 0) return debug_reply_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
  const int wide_frames = gl_renderer_perf_aggregate(1, &wide);
  const int narrow_frames = gl_renderer_perf_aggregate(0, &narrow);
  // The scene's GPU time without the mirror passes: 5.0 ms less 1.5 ms is 3.5 ms. The two are
  // separate averages, so the difference could fall below zero, and it is held at 0.
  const double canon = std::max(0.0, wide.scene_gpu_ms_avg - wide.mirror_gpu_ms_avg);
  double tex_frac = 0.0;
  // Takes canon as its input, so it has to follow the line that derives it.
  gl_renderer_perf_prim_split(&tex_frac, canon);
  GlBatchDiag batch{};
  gl_renderer_batch_diag(&batch);
  DebugTextBlock t(4096);
  if (!t.text) return debug_reply_error(id, "alloc failed");
  // batch_diag is positional: all flushes first, then one number for each reason, and the capacity
  // flushes last. A new reason lengthens the middle, so a reader should take the last number from
  // the end. A negative frame count shows as 0.
  t.add("{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,\"tex_frac\":%.3f,"
        "\"ws_ablate\":%d,\"batch_diag\":[%llu",
        id, samples, std::max(wide_frames, 0), std::max(narrow_frames, 0), tex_frac, gl_renderer_get_ws_ablate(),
        ull(batch.flushes));
  for (uint64_t reason : batch.flush_reasons) t.add(",%llu", ull(reason));
  t.add(",%llu],", ull(batch.capacity_flushes));
  t.add("\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,"
        "\"prims_avg\":%.0f},",
        all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg, all.scene_gpu_ms_avg,
        all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max, all.prims_avg);
  // The averages are in milliseconds and the per_prim and per_pass values in microseconds, hence
  // the 1000: 4 ms over 2000 primitives is 2 microseconds each.
  t.add("\"wide_16_9\":{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,\"mirror_passes_avg\":%.1f,"
        "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,"
        "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},",
        ull(wide.samples), wide.total_ms_avg, wide.emu_cpu_ms_avg, wide.scene_gpu_ms_avg, wide.scene_gpu_ms_max,
        wide.present_gpu_ms_avg, wide.prims_avg, 1000.0 * ratio_or_zero(wide.scene_gpu_ms_avg, wide.prims_avg),
        wide.mirror_gpu_ms_avg, wide.mirror_gpu_ms_max, canon, wide.mirror_passes_avg,
        1000.0 * ratio_or_zero(wide.mirror_gpu_ms_avg, wide.mirror_passes_avg), wide.cpu_flush_ms_avg,
        wide.cpu_wide_ms_avg, wide.batches_avg, wide.wide_sets_avg, wide.fbo_creates_avg);
  // The 4:3 set has no mirror values. Its text ends in two braces, the second of which closes the
  // whole reply.
  t.add("\"a4_3\":{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
        "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
        "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
        ull(narrow.samples), narrow.total_ms_avg, narrow.emu_cpu_ms_avg, narrow.scene_gpu_ms_avg,
        narrow.scene_gpu_ms_max, narrow.present_gpu_ms_avg, narrow.prims_avg,
        1000.0 * ratio_or_zero(narrow.scene_gpu_ms_avg, narrow.prims_avg), narrow.cpu_flush_ms_avg,
        narrow.batches_avg);
  debug_server_send_line(t.text);
}

// The counters of one producer's semantic draws.
void debug_cmd_native_producer_phase_diag(int32_t id, const char* line) {
  // The producer is required and read as hexadecimal; without one there is nothing to select by.
  uint32_t producer;
  if (!debug_arg_hex(line, "producer", &producer)) return debug_reply_error(id, "producer required");
  GlSemanticProducerDiag d{};
  // d starts zeroed, so a counter the renderer doesn't fill in reads 0 and not leftover stack
  // data.
  gl_renderer_semantic_producer_diag(producer, &d);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"producer\":\"0x%08X\",\"semantics\":%llu,\"midpoint_semantics\":%llu,"
      "\"primitives\":%llu,\"static_primitives\":%llu,\"fully_moving_primitives\":%llu,"
      "\"partially_moving_primitives\":%llu,\"matched_order\":%llu,\"previous_order_inversions\":%llu,"
      "\"max_previous_order_regression\":%llu,\"vertices\":%llu,\"duplicate_vertices\":%llu,"
      "\"exact_vertex_conflicts\":%llu,\"raster_vertex_conflicts\":%llu,\"retired_candidates\":%llu,"
      "\"retired_unmatched\":%llu,\"retired_missing_current_geometry\":%llu,\"retired_inserted\":%llu,"
      "\"retired_skipped_history\":%llu,\"retired_skipped_capacity\":%llu,\"max_midpoint_delta_fixed\":%llu,"
      "\"max_midpoint_primitive\":%u}",
      id, producer, ull(d.semantics), ull(d.midpoint_semantics), ull(d.primitives), ull(d.static_primitives),
      ull(d.fully_moving_primitives), ull(d.partially_moving_primitives), ull(d.matched_order),
      ull(d.previous_order_inversions), ull(d.max_previous_order_regression), ull(d.vertices),
      ull(d.duplicate_vertices), ull(d.exact_vertex_conflicts), ull(d.raster_vertex_conflicts),
      ull(d.retired_candidates), ull(d.retired_unmatched), ull(d.retired_missing_current_geometry),
      ull(d.retired_inserted), ull(d.retired_skipped_history), ull(d.retired_skipped_capacity),
      ull(d.max_midpoint_delta_fixed), d.max_midpoint_primitive);
}

namespace {

// Brings its own leading comma, so it must follow another member and can't open an object.
void add_quad(DebugTextBlock& text, const char* name, const int32_t v[4]) {
  text.add(",\"%s\":[%d,%d,%d,%d]", name, v[0], v[1], v[2], v[3]);
}

// Writes one whole item as an object, in pieces whose commas depend on each other: the first ends
// with one after the material, the second ends without, and each add_quad supplies its own. The
// caller puts the commas between items.
void add_producer_item(DebugTextBlock& text, const GlSemanticProducerItem& e) {
  const auto& m = e.material;
  text.add("{\"scene\":%llu,\"producer\":\"0x%08X\",\"primitive\":%u,\"identity_valid\":%u,\"subprimitive\":%u,"
           "\"queue_order\":%u,\"base_x\":%d,\"slot\":%u,\"topology\":%u,\"screen_space_2d\":%u,\"world_model\":%u,"
           "\"material\":{\"tpage\":%u,\"clut\":[%u,%u],\"draw_offset\":[%d,%d],\"draw_area\":[%d,%d,%d,%d],"
           "\"textured\":%u,\"raw_texture\":%u,\"semi_transparent\":%u},",
           ull(e.scene), e.producer, e.primitive, unsigned(e.identity_valid), e.subprimitive, e.queue_order, e.base_x,
           e.slot, e.topology, unsigned(e.screen_space_2d), unsigned(e.world_model), m.tpage, m.clut[0], m.clut[1],
           m.draw_offset[0], m.draw_offset[1], m.draw_area[0], m.draw_area[1], m.draw_area[2], m.draw_area[3],
           unsigned(m.textured), unsigned(m.raw_texture), unsigned(m.semi_transparent));
  text.add("\"current_order\":%u,\"previous_order\":%u,\"previous_order_valid\":%u,\"match\":\"%s\","
           "\"fallback\":\"%s\",\"moving_vertices\":%u,\"midpoint_delta_fixed\":%llu,\"current_area\":%lld,"
           "\"midpoint_area\":%lld",
           e.current_order, e.previous_order, unsigned(e.previous_order_valid), match_name(e.match),
           match_name(e.fallback), e.moving_vertices, ull(e.midpoint_delta_fixed),
           static_cast<long long>(e.current_area), static_cast<long long>(e.midpoint_area));
  add_quad(text, "raw_bounds", e.raw_bounds);
  add_quad(text, "uv_bounds", e.uv_bounds);
  add_quad(text, "current_bounds", e.current_bounds);
  add_quad(text, "midpoint_bounds", e.midpoint_bounds);
  text.add("}");
}

}  // namespace

// One producer's items of a frame with their match results.
void debug_cmd_native_producer_phase_items(int32_t id, const char* line) {
  uint32_t producer;
  if (!debug_arg_hex(line, "producer", &producer)) return debug_reply_error(id, "producer required");
  // A negative offset is read as 0, and the count is held to 1..2048, so both are fit for the
  // unsigned casts and for the allocation below.
  const int32_t offset = std::max(debug_arg_int(line, "offset", 0), 0);
  const int32_t count = std::clamp(debug_arg_int(line, "count", 256), 1, 2048);
  const int32_t frame = debug_arg_int(line, "frame", -1);
  std::vector<GlSemanticProducerItem> items;
  // A failed resize throws; catching it turns the failure into an error reply, where it would
  // otherwise leave the command handler as an exception.
  try {
    items.resize(size_t(count));
  } catch (...) {
    return debug_reply_error(id, "alloc failed");
  }
  uint64_t total = 0, frame_used = 0;
  // Any negative frame is passed as -1, and frame_used returns the frame that was read. The result
  // is held to count because the loop indexes items by it. total is reported apart from the page:
  // with total 600 and count 256, offsets 0, 256 and 512 cover all items.
  const uint64_t n = std::min<uint64_t>(
      gl_renderer_semantic_producer_items(producer, frame < 0 ? -1 : frame, uint64_t(offset), items.data(),
                                          uint64_t(count), &total, &frame_used),
      uint64_t(count));
  // Sized by the items returned and not by those asked for. 768 bytes an item is an estimate, so
  // the length is tested once the text is complete.
  const size_t block = size_t(n) * 768 + 256;
  DebugTextBlock text(block);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"producer\":\"0x%08X\",\"frame\":%llu,\"offset\":%zu,\"total\":%zu,\"items\":[",
           id, producer, ull(frame_used), size_t(offset), size_t(total));
  for (uint64_t i = 0; i < n; ++i) {
    if (i) text.add(",");
    add_producer_item(text, items[size_t(i)]);
  }
  text.add("],\"emitted\":%zu}", size_t(n));
  // Reaching the end of the block means the text may be cut, so the client gets an error; a
  // smaller count doesn't widen the room for each item.
  if (text.length + 1 >= block) return debug_reply_error(id, "response overflow");
  debug_server_send_line(text.text);
}

void debug_cmd_native_sprite_cards(int32_t id, const char* line) {
  // The upper limit is the size of the cards array below, so the two numbers have to change
  // together.
  const uint32_t count = uint32_t(std::clamp(debug_arg_int(line, "count", 64), 1, 64));
  ModelSpriteCard cards[64] = {};
  // Without the game's function there are no cards and the reply is an empty list. The inner min
  // keeps the loop inside the array whatever the call returns.
  const uint32_t copied =
      psx_od_render_auth_sprite_cards ? std::min(psx_od_render_auth_sprite_cards(cards, count), count) : 0;
  // A card's text is at most 375 characters, with each number at its longest, so 640 for each
  // leaves room to spare; the 128 hold the head and the tail.
  DebugTextBlock text(size_t(copied) * 640 + 128);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"cards\":[", id);
  for (uint32_t i = 0; i < copied; ++i) {
    const ModelSpriteCard& c = cards[i];
    text.add("%s{\"seq\":%u,\"sprite\":\"0x%08X\",\"descriptor\":\"0x%08X\",\"v\":[", i ? "," : "", c.sequence,
             c.object, c.part);
    // A card keeps its six vertices as four parallel arrays; index k joins them into one x, y, u,
    // v row.
    for (int k = 0; k < 6; ++k) text.add("%s[%d,%d,%d,%d]", k ? "," : "", c.x[k], c.y[k], c.u[k], c.v[k]);
    text.add("]}");
  }
  text.add("]}");
  debug_server_send_line(text.text);
}
