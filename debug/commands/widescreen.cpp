// Widescreen, geometry-correction and presentation tuning commands: each
// applies the settings its request carries through the owner's setters and
// answers with the owner's state. Run-time only: nothing is saved.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <SDL3/SDL_timer.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "host/runtime/video_settings.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"

// The host's video settings come with the host's presentation, which
// needs the game's identity; many programs link the debug server without
// it, so these are weak references, null there (native wide and scanlines
// then read as off).
#pragma weak psx_ws_get_native_wide
#pragma weak psx_ws_set_native_wide
#pragma weak psx_video_get_scanlines
#pragma weak psx_video_set_scanlines

namespace {

// The default of the two keys whose negative values are meaningful: it
// stands for an absent key.
constexpr int32_t kAbsent = -123456789;

const char* truth(int v) { return v ? "true" : "false"; }

}  // namespace

void debug_cmd_ws_nw(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", -1);
  // The weak reference has to be tested before the call. Where the host's presentation is not
  // linked, the request changes nothing and the reply shows native_wide 0. The state is read after
  // this, so the reply includes the change.
  if (on >= 0 && psx_ws_set_native_wide) psx_ws_set_native_wide(on);
  GpuWsDebugInfo info{};
  gpu_ws_get_debug(&info);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                        psx_ws_get_native_wide ? psx_ws_get_native_wide() : 0, info.mode, info.native_extra);
}

void debug_cmd_ws_aspect_get(int32_t id, const char*) {
  int32_t num = 0, den = 0;
  gte_get_display_aspect(&num, &den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

// This command has no query form. An absent key takes its default, so a bare request turns the
// expansion on at 16:9, and the reply repeats the request's values rather than reading them back.
void debug_cmd_ws_dome(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", 1), num = debug_arg_int(line, "num", 16),
                den = debug_arg_int(line, "den", 9);
  gte_ws_set_dome_expand(on, num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on ? 1 : 0, num, den);
}

// Optionally switches the probe, then reports the call sites it holds, busiest first. The
// threshold travels only with "on", so "thr" alone changes nothing.
void debug_cmd_ws_dome_probe(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", -1), threshold = debug_arg_int(line, "thr", -1);
  if (on >= 0) gte_dome_probe(on, threshold);
  constexpr int kSites = 48;
  uint32_t addresses[kSites], counts[kSites], max_sz[kSites];
  int32_t n = gte_dome_probe_dump(addresses, counts, max_sz, kSites);
  // The returned count is brought into 0 to 48 before it is used to index the three local arrays.
  if (n < 0) n = 0;
  if (n > kSites) n = kSites;
  // Descending by count; a stable order keeps the dump's order for ties.
  int order[kSites];
  // Only this index list is sorted, which keeps each address with its count and max_sz. Counts 5,
  // 9, 9 give the order 1, 2, 0.
  for (int i = 0; i < n; ++i) order[i] = i;
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && counts[order[j]] > counts[order[j - 1]]; --j) {
      const int t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  DebugTextBlock text(4096);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  // An entry takes at most 56 characters, so one begun below 4016 still leaves room in the
  // 4096-byte block for the closing brackets.
  for (int i = 0; i < n && text.length < 4016; ++i)
    text.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "", addresses[order[i]], counts[order[i]],
             int32_t(max_sz[order[i]]));
  text.add("]}");
  debug_server_send_line(text.text);
}

void debug_cmd_ws_far_threshold(int32_t id, const char* line) {
  const int32_t t = debug_arg_int(line, "t", kAbsent);
  // A threshold such as -1 is passed on as a setting, so absence cannot be told by the sign as it
  // is for "on" or "mode" elsewhere. Without "t" the command only reports the present threshold
  // and the depth statistics.
  if (t != kAbsent) gte_ws_set_far_threshold(t);
  int32_t sz_min = 0, sz_max = 0, sz_n = 0, sz_far = 0;
  gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), sz_min, sz_max, uint32_t(sz_n), uint32_t(sz_far));
}

void debug_cmd_ws_backdrop_margin(int32_t id, const char* line) {
  const int32_t m = debug_arg_int(line, "m", kAbsent);
  if (m != kAbsent) g_ws_bd_margin = m;
  // The sign of the margin picks the name: -1 reads as "whole-row", 0 as "off" and 8 as
  // "widen-cols". The name is worked out from the stored margin, so a request without "m"
  // describes the setting in force.
  const char* mode = g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin > 0 ? "widen-cols" : "off";
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, g_ws_bd_margin, mode);
}

// Sets up to four backdrop-stretch values through a table that pairs each key with its global,
// then reports them with the stretch's counters. The "dbg" members are read only and cannot be set
// from here.
void debug_cmd_ws_backdrop_stretch(int32_t id, const char* line) {
  struct Setting {
    const char* key;
    int32_t* value;
  } const settings[] = {{"on", &g_ws_bd_stretch_on},
                        {"pct", &g_ws_bd_stretch_pct},
                        {"thresh", &g_ws_bd_phase_thresh},
                        {"mode", &g_ws_bd_phase_mode}};
  int32_t asked[4];  // all read before any is applied
  // The position in asked matches the position in settings. A key left out reads as -1 and keeps
  // its global; 0 is a real value, so "on":0 does switch the stretch off.
  for (int i = 0; i < 4; ++i) asked[i] = debug_arg_int(line, settings[i].key, -1);
  for (int i = 0; i < 4; ++i)
    if (asked[i] >= 0) *settings[i].value = asked[i];
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,"
      "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\","
      "\"src_hi\":\"%08x\"}}",
      id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_bdg_applied,
      g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi, g_bdg_src_lo,
      g_bdg_src_hi);
}

// Sets the debug stretch's mode and its match values, and shares the on, pct and phase-mode
// globals with debug_cmd_ws_backdrop_stretch. A change made through either command therefore shows
// in the other's reply.
void debug_cmd_ws_dbg_stretch(int32_t id, const char* line) {
  const int32_t mode = debug_arg_int(line, "mode", -1), pct = debug_arg_int(line, "pct", -1);
  uint32_t lo, hi, clut;
  // The three words are left unset when their key is absent, so each may be read only after its
  // has_ flag has been checked. The flags are needed because zero is a value a request can ask
  // for.
  const bool has_lo = debug_arg_hex(line, "lo", &lo), has_hi = debug_arg_hex(line, "hi", &hi),
             has_clut = debug_arg_hex(line, "clut", &clut);
  // Any mode from 0 up also turns the stretch on and selects phase mode 1. Sending mode 0 later
  // does not undo those two; they have to be set back through debug_cmd_ws_backdrop_stretch.
  if (mode >= 0) {
    g_dbg_mode = mode;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 1;
  }
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  // The mask drops the top three address bits, so the cached and uncached views of one location
  // compare alike: 0x80012340 and 0xA0012340 both become 0x00012340.
  if (has_lo) g_dbg_lo = lo & 0x1FFFFFFF;
  if (has_hi) g_dbg_hi = hi & 0x1FFFFFFF;
  // A CLUT id is a 16-bit halfword, so the upper half of the parsed word is dropped.
  if (has_clut) g_dbg_clut = clut & 0xFFFF;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\","
      "\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
      id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut, g_dbg_match_n,
      g_dbg_match_tagged, g_bdg_applied);
}

void debug_cmd_ws_backdrop_ring(int32_t id, const char*) {
  constexpr size_t kBlock = 65536;
  DebugTextBlock text(kBlock);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,", id);
  // The ring writes its members directly behind the prefix in the block, going round add(). Two
  // bytes are held back from the room it is told of, for the closing brace and the terminator.
  const int written = psx_ws_backdrop_ring_json(text.text + text.length, kBlock - text.length - 2);
  // Text written past add() is not counted in length, so length has to be brought up to the new
  // terminator before anything more is appended. The returned number is used only for its sign.
  if (written > 0) text.length += strlen(text.text + text.length);
  // A ring that wrote no member leaves the trailing comma of the prefix.
  if (text.text[text.length - 1] == ',') text.text[--text.length] = '\0';
  text.add("}");
  debug_server_send_line(text.text);
}

// Switches the fix, optionally runs a validation pass, and reports both. The switch comes first,
// so a validation in the same request runs under the new setting.
void debug_cmd_kestrun_freshfix(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", -1), validate = debug_arg_int(line, "validate", 0);
  if (on >= 0) gpu_ws_kestrun_set_freshfix(on);
  // These are the values shown when no validation was asked for: a total of 0 and a bad of -1.
  int32_t total = 0, bad = -1;
  if (validate > 0) total = gpu_ws_kestrun_validate(&bad);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,\"validate_bad\":%d}", id,
      gpu_ws_kestrun_freshfix_get(), long(gpu_ws_kestrun_refill_cols()), total, bad);
}

// Applies geometry, texture, CPU mode and tolerance, each only if the request carries it, and then
// reads the PGXP state back. For the three switches, absent or negative means leave alone, 0 means
// off and any other value on.
void debug_cmd_pgxp(int32_t id, const char* line) {
  const int32_t geometry = debug_arg_int(line, "geometry", -1), texture = debug_arg_int(line, "texture", -1),
                cpu_mode = debug_arg_int(line, "cpu_mode", -1);
  double tolerance;
  // The tolerance is meaningful only when this flag is true; there is no number set aside to stand
  // for an absent key.
  const bool has_tolerance = debug_arg_decimal(line, "tolerance", &tolerance);
  // A geometry change always sets texture correction again too. With "geometry":1 alone, the
  // texture state is read after the geometry switch and set again as it stands; with "geometry":1
  // and "texture":0 it is turned off.
  if (geometry >= 0) {
    gte_geometry_correction_set(geometry != 0);
    gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
  } else if (texture >= 0) {
    gpu_texture_correction_set(texture != 0);
  }
  if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
  if (has_tolerance) pgxp_set_tolerance(float(tolerance));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                        "\"active\":%d}",
                        id, pgxp_enabled(), pgxp_cpu_mode(), double(pgxp_tolerance()), pgxp_test_suppress_depth(),
                        pgxp_test_active());
}

// Gathers three separate sets of counters, from the geometry lookup, the texture correction and
// PGXP, into one reply. It takes no settings.
void debug_cmd_geom_correction(int32_t id, const char*) {
  uint32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
  gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
  uint64_t tc[5] = {};
  // The five slots are printed in this order: attempts, armed, no_correction, no_source, no_depth.
  gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
  // The slots follow the order of the "pgxp" counters in the reply, from p[0] as lookups to p[9]
  // as swc2_stores. If pgxp_get_stats changes its order, the keys below must change with it.
  uint64_t p[10] = {};
  pgxp_get_stats(p);
  using ull = unsigned long long;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
      "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
      "\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,"
      "\"tolerance\":%.3f,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
      "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
      "\"swc2_stores\":%llu}}",
      id, gte_geometry_correction_enabled(), hits, gpu_texture_correction_hits(), ull(tc[0]), ull(tc[1]), ull(tc[2]),
      ull(tc[3]), ull(tc[4]), lookups, unrecorded, ambiguous, pgxp_enabled(), pgxp_cpu_mode(),
      double(pgxp_tolerance()), ull(p[0]), ull(p[1]), ull(p[2]), ull(p[3]), ull(p[4]), ull(p[5]), ull(p[6]),
      ull(p[7]), ull(p[8]), ull(p[9]));
}

// The setter takes the switch and the strength together, so the present pair is read first and
// stands in for whichever of the two was not asked for.
void debug_cmd_scanline(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", -1), pct = debug_arg_int(line, "pct", -1);
  float strength = 0;
  int32_t now = 0;
  if (psx_video_get_scanlines) {
    const int32_t current = psx_video_get_scanlines(&strength);
    // With only "pct":50 the switch stays and the strength becomes 0.5. A pct outside 0 to 100,
    // such as 150, is ignored and the present strength is passed again.
    psx_video_set_scanlines(on < 0 ? current : on != 0, pct >= 0 && pct <= 100 ? float(pct) / 100.0f : strength);
    now = psx_video_get_scanlines(&strength);
  }
  // Adding a half before the cast rounds to the nearest per cent, so a strength of 0.256 reads as
  // 26 and not 25.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, now,
                        int32_t(strength * 100.0f + 0.5f));
}

void debug_cmd_gl_wide_fast(int32_t id, const char* line) {
  const int32_t on = debug_arg_int(line, "on", -1);
  // Zero switches off and is applied; an absent or negative value only reads the state.
  if (on >= 0) gl_renderer_set_wide_fast(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void debug_cmd_gl_ws_ablate(int32_t id, const char* line) {
  const int32_t mode = debug_arg_int(line, "mode", -1);
  // The mode number is handed to the renderer unchecked, and the reply shows what the renderer
  // then holds.
  if (mode >= 0) gl_renderer_set_ws_ablate(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void debug_cmd_gl_interp(int32_t id, const char*) {
  int32_t enabled = 0, suspended = 0, history = 0;
  double host_hz = 0, target_hz = 0;
  uint64_t swaps = 0;
  gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu}",
                        id, enabled, suspended, history, host_hz, target_hz, static_cast<unsigned long long>(swaps));
}

namespace {

// The event's kind is an index into this table, so the order of the names must follow the kind
// values. Kinds 0 to 6 have names and 7 or above gives "?".
const char* present_kind_name(uint8_t kind) {
  static const char* const kNames[] = {"vram",   "wide", "cpu", "blank", "interp", "native-current",
                                       "native-midpoint"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

}  // namespace

// Writes the newest n presentation events as rows, after a header of hash and presentation
// counters. The block is allocated and filled by hand, so each way out past the allocation has to
// free it.
void debug_cmd_gl_present_ring(int32_t id, const char* line) {
  int32_t n = debug_arg_int(line, "n", 300);
  if (n < 1) n = 1;
  if (n > int32_t(kGlPresRing)) n = int32_t(kGlPresRing);
  // Each row is given 512 bytes and two more rows' worth covers the header: n = 300 gives 302 *
  // 512 = 154624 bytes. n is clamped first, which bounds the allocation.
  const size_t block = (size_t(n) + 2) * 512;
  char* text = static_cast<char*>(malloc(block));
  if (!text) return debug_reply_error(id, "alloc failed");
  const uint64_t total = gl_renderer_pres_total();
  GlPresentationDiagnostics d{};
  gl_renderer_presentation_diagnostics(&d);
  using ull = unsigned long long;
  size_t used = size_t(snprintf(
      text, block,
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"hash\":{\"enabled\":%s,\"requested\":%llu,"
      "\"completed\":%llu,\"dropped\":%llu,\"source_requested\":%llu,\"source_completed\":%llu,"
      "\"source_dropped\":%llu,\"phase_surface_requested\":%llu,\"phase_surface_completed\":%llu,"
      "\"phase_surface_dropped\":%llu,\"phase_vram_requested\":%llu,\"phase_vram_completed\":%llu,"
      "\"phase_vram_dropped\":%llu},\"presentation\":{\"wayland_window\":%s,\"protocol_available\":%s,"
      "\"clock_id\":%u,\"requested\":%llu,\"presented\":%llu,\"discarded\":%llu,\"pending\":%llu},\"events\":[",
      id, ull(total), uint32_t(SDL_GetTicks()), truth(d.hash_enabled), ull(d.hash[0][0]), ull(d.hash[0][1]),
      ull(d.hash[0][2]), ull(d.hash[1][0]), ull(d.hash[1][1]), ull(d.hash[1][2]), ull(d.hash[2][0]),
      ull(d.hash[2][1]), ull(d.hash[2][2]), ull(d.hash[3][0]), ull(d.hash[3][1]), ull(d.hash[3][2]),
      truth(d.window_flags[0]), truth(d.window_flags[1]), d.clock_id, ull(d.feedback_requested),
      ull(d.feedback_presented), ull(d.feedback_discarded), ull(d.feedback_pending)));
  // snprintf returns the length it wanted, not what it stored. A result as large as the block
  // means the header was cut short, so the loop must not start writing at that offset.
  bool first = true, exhausted = used >= block;
  // Starts n events back from the end, or at 0 when fewer exist: a total of 1000 with n = 300
  // covers 700 to 999, and a total of 100 covers 0 to 99.
  for (uint64_t seq = total > uint64_t(n) ? total - uint64_t(n) : 0; seq < total && !exhausted; ++seq) {
    GlPresEvent e;
    // An event that cannot be fetched is skipped, so the comma depends on first and not on the
    // sequence number.
    if (!gl_renderer_pres_get(seq, &e)) continue;
    // A row is an array without keys, so its meaning lies in the position of each value. Moving or
    // inserting one shifts everything after it for whoever reads the reply.
    const int w = snprintf(
        text + used, block - used,
        "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u],%u,%u,%u,%u,\"%016llx\",%u,"
        "%llu,%llu,%u,%u,%u,\"%016llx\",%u,\"%016llx\",%u,\"%016llx\",%u,\"%016llx\",[%d,%d,%d,%d],%u,%u]",
        first ? "" : ",", ull(seq), e.frame, present_kind_name(e.kind), e.time_ms, e.src_x, e.src_y, e.src_w,
        e.src_h, e.vp_x, e.vp_y, e.vp_w, e.vp_h, e.centre_rgb[0], e.centre_rgb[1], e.centre_rgb[2], e.gl_error,
        e.vram_centre_rgb[0], e.vram_centre_rgb[1], e.vram_centre_rgb[2], e.vram_centre_valid, e.swapped,
        e.native_path, e.native_status, e.present_hash_valid, ull(e.present_hash), e.phase,
        ull(e.native_sequence), ull(e.endpoint.scene), e.native_status_word, e.endpoint.handle,
        e.source_hash_valid, ull(e.source_hash), e.phase_digest_valid, ull(e.phase_digest),
        e.phase_surface_hash_valid, ull(e.phase_surface_hash), e.phase_vram_hash_valid, ull(e.phase_vram_hash),
        e.native_x, e.native_y, e.native_w, e.native_h, e.native_event, e.eligibility_code);
    // Stops on a failed or truncated row, or when fewer than the 3 bytes for "]}" and its
    // terminator would remain. The truncation test comes before the last subtraction, which would
    // otherwise wrap below zero.
    if (w < 0 || size_t(w) >= block - used || block - used - size_t(w) < 3) {
      exhausted = true;
      break;
    }
    used += size_t(w);
    first = false;
  }
  // A list that did not fit is given up as a whole and answered with an error, so a reader never
  // receives half a row.
  if (exhausted) {
    free(text);
    return debug_reply_error(id, "response buffer exhausted");
  }
  // The three bytes are the two brackets and the terminating zero.
  memcpy(text + used, "]}", 3);
  debug_server_send_line(text);
  free(text);
}

void debug_cmd_synth_recurse(int32_t, const char*) {}
