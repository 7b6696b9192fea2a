// The GPU, the GTE and the texture paths: the shaded-quad capture, the GP0
// command counters, the display, drawing and widescreen state, the HD
// texture runtime and the OpenGL caches, the GTE attribution counters, the
// GTE and GP0 recording rings (which record nothing in this system, but
// print whatever fills them) and the ordering-table lists DMA walked.
#include <algorithm>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "mods/runtime/hd_texture.h"
#include "render/native_gpu/native_diag.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/gte/gte_attribution.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_primitives.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

using ull = unsigned long long;

// For reply fields that are JSON booleans; many other flags in these replies are printed as 0 or
// 1.
const char* boolean(bool b) { return b ? "true" : "false"; }

// A GTE ring dump: its text between the brackets of the reply's list,
// written by the owner's dump (handed the block and its size) and the
// number of records it wrote.
struct GteDumpText {
  explicit GteDumpText(size_t bytes) : block(bytes) {}
  // Runs the owner's dump into the block and records how many entries it wrote. False means that
  // the block could not be allocated and the dump was not called; callers answer with "oom".
  template <typename Dump>
  bool fill(Dump dump) {
    if (!block.text) return false;
    emitted = dump(block.text, int(block.size));
    // A negative result from the dump is reported as no records, so the reply never shows a
    // negative count.
    if (emitted < 0) emitted = 0;
    // The text is later printed with %s, so the last byte is forced to zero to stop that read
    // inside the block even if the dump filled it completely.
    block.text[block.size - 1] = '\0';
    return true;
  }
  DebugTextBlock block;
  int emitted = 0;
};

// Values other than 0, 1 and 2 give "unknown", so the reply always has a printable status.
const char* ot_status_name(uint32_t status) {
  switch (status) {
    case 0: return "valid";
    case 1: return "invalid";
    case 2: return "cyclic";
    default: return "unknown";
  }
}

}  // namespace

// Only arms the capture and replies at once; the quads are fetched with a separate get_quads
// request.
void debug_cmd_capture_quads(int32_t id, const char*) {
  gpu_arm_shaded_quad_capture();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_get_quads(int32_t id, const char*) {
  const GpuShadedQuad* quads = nullptr;
  const uint32_t count = gpu_get_shaded_quad_capture(&quads);
  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, int(count));
  // A quad starts only while at least 257 bytes remain. One takes at most 154 characters, so the
  // last quad and the closing brackets fit. If the cut is reached, "count" still gives the
  // captured number, which is then larger than the list.
  for (uint32_t i = 0; i < count && quads && b.length <= 7935; ++i) {
    const GpuShadedQuad& q = quads[i];
    // "v" holds x and y in pairs, vertex by vertex. Colours are masked to 24 bits, so 0x38FF8040
    // prints as 0xFF8040 and the field stays six digits wide.
    b.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
          q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.color[0] & 0xFFFFFFu,
          q.color[1] & 0xFFFFFFu, q.color[2] & 0xFFFFFFu, q.color[3] & 0xFFFFFFu);
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_gpu_ring_stats(int32_t id, const char*) {
  uint32_t oldest = 0, newest = 0;
  // The span is written through pointers to values that start at zero, so it has to be read before
  // the reply is formatted.
  gpu_gp0_ring_frame_span(&oldest, &newest);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
      "\"newest_frame\":%u}",
      id, ull(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest, newest);
}

void debug_cmd_gpu_opcodes(int32_t id, const char*) {
  DebugTextBlock b(4096);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  bool first = true;
  for (uint32_t op = 0; op < 256; ++op) {
    const uint32_t n = gpu_get_opcode_count(op);
    // Opcodes that were never counted are left out, so a client must read a missing key as zero.
    if (n == 0) continue;
    // A member joins while it and the closing "}}" still fit.
    char member[32];
    // The longest member is a comma, a six-character key, a colon and ten digits: 18 characters,
    // well inside the 32 bytes.
    const int len = snprintf(member, sizeof member, "%s\"0x%02X\":%u", first ? "" : ",", op, n);
    // The 3 stands for the two closing braces and the terminator. At length 4080 a member of 14
    // characters would need 4097 bytes of the 4096, so the loop stops there and the object still
    // closes properly.
    if (b.length + size_t(len) + 3 > b.size) break;
    b.add("%s", member);
    first = false;
  }
  b.add("}}");
  debug_server_send_line(b.text);
}

// Collects all the state first, into structures and counters that start at zero, and then prints
// it as one JSON object. The pieces are not complete JSON on their own: the first two end in a
// comma, and the order of the arguments must follow the format strings exactly.
void debug_cmd_gpu_state(int32_t id, const char*) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
  uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  GpuDrawArea a{};
  gpu_get_draw_area(&a);
  int split = 0, left_age = 0, right_age = 0;
  gpu_vertical_split_debug(&split, &left_age, &right_age);
  GpuWsDebugInfo w{};
  gpu_ws_get_debug(&w);
  // One reply line, built in three pieces.
  DebugTextBlock b(4096);
  if (!b.text) return debug_reply_error(id, "oom");
  b.add(
      "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
      "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
      "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
      "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],"
      "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
      id, d.vram_x, d.vram_y, d.width, d.height, d.center_offset, d.is_24bit ? 24 : 15, d.is_24bit ? 1 : 0,
      d.display_disabled, x1, x2, y1, y2, hres1, hres2, gpu_read_gpustat(), ull(gpu_get_gp0_count()), ull(nop),
      ull(fill), ull(draw), ull(env), ull(copy), a.left, a.top, a.right, a.bottom, a.offset_x, a.offset_y, split,
      left_age, right_age);
  // Opens the "ws" object and leaves it open for the next piece. Several keys differ from their
  // fields: "configured" is ratio_active, "game_mode" is gate_open, and "squash" lists the
  // denominator before the numerator. "transforms" is a sum, so 3 squashed rectangles and 2
  // squashed quads print as 5.
  b.add(
      "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
      "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
      "\"last_tag_frame\":%d,\"last_3d_frame\":%d,\"gte_verts\":%d,\"last_world3d_frame\":%d,\"ovh_prims\":%d,"
      "\"last_ovh_frame\":%d,\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%d,\"candidates\":%llu,"
      "\"transforms\":%llu},",
      w.ratio_active, w.widescreen_active, w.gate_open, w.frame_suppressed, w.margin, w.activation_margin,
      w.ratio_den, w.ratio_num, w.mode, w.native_extra, ull(w.frame), w.last_sprite_tag_frame,
      w.last_phase_note_frame, w.projections_last_frame, w.last_run_frame, w.offscreen_prev_count,
      w.last_offscreen_geometry_frame, w.auto_ui_squash, w.dense, w.rank, ull(w.ui_anchored),
      ull(w.ui_rects_squashed + w.ui_quads_squashed));
  // The three braces at the end close "terrain_angle", then "ws" from the piece before, then the
  // reply itself.
  b.add(
      "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
      "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
      "\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%d,"
      "\"max_widened\":%d}}}",
      ull(w.cone_calls), ull(w.cone_inactive), ull(w.cone_guest_inside), ull(w.cone_inner), ull(w.cone_widened),
      ull(w.cone_hysteresis), ull(w.cone_culled), ull(w.cone_queue_full), w.cone_queue_max[0], w.cone_queue_max[1],
      w.cone_queue_max[2], ull(w.angle_calls), ull(w.angle_unwidened), w.angle_max_input, w.angle_max_widened);
  debug_server_send_line(b.text);
}

void debug_cmd_hd_textures(int32_t id, const char* line) {
  const int32_t enable = debug_arg_int(line, "enable", -1);
  // Only 0 and 1 change the setting; a missing argument or another number makes this a plain
  // query. The change comes before the statistics are read, so the reply is taken after it.
  if (enable == 0 || enable == 1) hd_texture_runtime_set_enabled(enable);
  HdTextureRuntimeStats s{};
  hd_texture_runtime_stats(&s);
  GlHdTextureStats g{};
  // The renderer's figures are asked for only when OpenGL is the active backend. With another
  // backend the native and legacy fields stay zero.
  if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_hd_texture_stats(&g);
  // The keys newest first: the first always, each further one while the text
  // so far is at most 299 characters (each key takes at most 21).
  char recent[322] = "";
  size_t length = 0;
  const uint32_t keys = std::min<uint32_t>(s.recent_count, 16);
  // Each 64-bit key prints as its high and low halves in hex without padding, so
  // 0x0000001200ABCDEF becomes 12-abcdef. A client must split at the hyphen and not rely on fixed
  // widths.
  for (uint32_t i = 0; i < keys && (i == 0 || length <= 299); ++i) {
    const int n = snprintf(recent + length, sizeof recent - length, "%s%x-%x", i ? "," : "",
                           unsigned(s.recent[i] >> 32), unsigned(s.recent[i] & 0xFFFFFFFFu));
    if (n < 0) break;
    // snprintf returns the length it wanted to write, which can exceed what fitted. The limit
    // keeps the next write position and the remaining size inside the array.
    length = std::min(length + size_t(n), sizeof recent - 1);
  }
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"active\":%d,\"enabled\":%d,\"pack_images\":%llu,\"tracked_uploads\":%llu,"
      "\"uploads_seen\":%llu,\"resolves\":%llu,\"matches\":%llu,\"native_resident\":%llu,\"native_bytes\":%llu,"
      "\"native_failed\":%llu,\"legacy_resident\":%llu,\"legacy_bytes\":%llu,\"legacy_failed\":%llu,"
      "\"native_draws\":%llu,\"recent\":[%s]}",
      id, int(s.active), int(s.enabled), ull(s.pack_images), ull(s.tracked_uploads), ull(s.uploads_seen),
      ull(s.resolves), ull(s.matches), ull(g.native_resident), ull(g.native_bytes), ull(g.native_failed),
      ull(g.legacy_resident), ull(g.legacy_bytes), ull(g.legacy_failed), ull(g.native_draws), recent);
}

void debug_cmd_mipmap_diag(int32_t id, const char*) {
  GlMipmapDiagnostics m{};
  gl_renderer_debug_mipmap_diagnostics(&m);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"resident\":%d,\"uploads\":%d,\"revalidations\":%d,\"hits\":%d,"
      "\"invalidations\":%d,\"bound_draws\":%d}\n",
      id, int(m.enabled), int(m.resident), int(m.uploads), int(m.revalidations), int(m.hits), int(m.invalidations),
      int(m.bound_draws));
}

// Two blocks are needed: the owner's dump writes the records into the first, and the reply copies
// that text between its brackets in the second. The other three GTE dumps work the same way with
// their own sizes per record.
void debug_cmd_gte_latch_dump(int32_t id, const char* line) {
  const size_t count = size_t(std::clamp(debug_arg_int(line, "count", 64), 1, 256));
  GteDumpText dump(count * 720 + 256);
  // The reply block is 128 bytes larger than the dump's, for the text around the list. For 64
  // records the sizes are 46464 and 46336 bytes.
  DebugTextBlock b(count * 720 + 384);
  const auto fill = [&](char* t, int n) { return gte_latch_dump_json(t, n, int(count)); };
  // fill must run before the reply is built, since it sets both the text and the emitted count. If
  // either block is missing, the request ends with one error reply.
  if (!dump.fill(fill) || !b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id, ull(gte_latch_total()),
        dump.emitted, dump.block.text);
  debug_server_send_line(b.text);
}

void debug_cmd_gte_frame_stats(int32_t id, const char* line) {
  // Frames outside 1 to 512 are clamped, not refused. The default of 120 gives a dump block of 120
  // * 96 + 256 = 11776 bytes.
  const size_t frames = size_t(std::clamp(debug_arg_int(line, "frames", 120), 1, 512));
  GteDumpText dump(frames * 96 + 256);
  DebugTextBlock b(frames * 96 + 384);
  const auto fill = [&](char* t, int n) { return gte_fstat_dump_json(t, n, int(frames)); };
  if (!dump.fill(fill) || !b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, dump.emitted, dump.block.text);
  debug_server_send_line(b.text);
}

void debug_cmd_gte_intpl_dump(int32_t id, const char* line) {
  const size_t count = size_t(std::clamp(debug_arg_int(line, "count", 64), 1, 512));
  // A nonzero "newest" is reduced to 1, and leaving it out also means 1. A missing frame reaches
  // the dump as -1.
  const int newest = debug_arg_int(line, "newest", 1) != 0, frame = debug_arg_int(line, "frame", -1);
  // A negative offset becomes 0, and the reply echoes this adjusted value, so a client can page
  // from what it gets back.
  const int32_t offset = std::max(debug_arg_int(line, "offset", 0), 0);
  GteDumpText dump(count * 420 + 256);
  DebugTextBlock b(count * 420 + 512);
  const auto fill = [&](char* t, int n) { return gte_intpl_ring_dump_json(t, n, int(count), newest, frame, offset); };
  if (!dump.fill(fill) || !b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
        ull(gte_intpl_ring_total()), dump.emitted, offset, dump.block.text);
  debug_server_send_line(b.text);
}

void debug_cmd_gte_ring_dump(int32_t id, const char* line) {
  const size_t count = size_t(std::clamp(debug_arg_int(line, "count", 64), 1, 512));
  const int newest = debug_arg_int(line, "newest", 1) != 0, frame = debug_arg_int(line, "frame", -1);
  GteDumpText dump(count * 720 + 256);
  DebugTextBlock b(count * 720 + 512);
  // Takes the same newest and frame arguments as the intpl dump but has no offset, so a client
  // cannot page through this ring.
  const auto fill = [&](char* t, int n) { return gte_rtp_ring_dump_json(t, n, int(count), newest, frame); };
  if (!dump.fill(fill) || !b.text) return debug_reply_error(id, "oom");
  b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id, ull(gte_rtp_ring_total()),
        dump.emitted, dump.block.text);
  debug_server_send_line(b.text);
}

// Takes the snapshot twice: first without room, to learn the table sizes, then into tables of
// those sizes. Only then is the requested page of sites cut out and printed.
void debug_cmd_gte_attribution(int32_t id, const char* line) {
  GteAttributionSummary head{};
  const int first = gte_attribution_snapshot(&head, nullptr, 0, nullptr, 0);
  // Result 3 is accepted only from this first, roomless call. The second call has room for the
  // reported sizes and must return 0.
  if (first != 0 && first != 3) return debug_reply_error(id, "gte attribution snapshot failed");
  const size_t contexts = size_t(head.contexts_used), sites = size_t(head.sites_used);
  GteAttributionContextCounter* context_room =
      static_cast<GteAttributionContextCounter*>(calloc(contexts ? contexts : 1, sizeof(GteAttributionContextCounter)));
  GteAttributionSiteCounter* site_room =
      static_cast<GteAttributionSiteCounter*>(calloc(sites ? sites : 1, sizeof(GteAttributionSiteCounter)));
  // Frees both tables on every return from here on. It is created before the null check so that,
  // when only one allocation succeeded, that one is released too; free accepts null.
  struct Free {
    void* a;
    void* b;
    ~Free() { free(a), free(b); }
  } release{context_room, site_room};
  if (!context_room || !site_room) return debug_reply_error(id, "oom");
  GteAttributionSummary s{};
  // The tables were sized from the first snapshot, so a second one that fails ends the request
  // here and no partly filled table is printed.
  if (gte_attribution_snapshot(&s, context_room, uint32_t(contexts), site_room, uint32_t(sites)) != 0)
    return debug_reply_error(id, "gte attribution snapshot changed");
  // Limiting the offset to the number of sites keeps the subtraction below from wrapping. With 100
  // sites, offset 90 and count 128 give 10 entries, and offset 500 becomes 100 and gives none.
  const size_t offset = std::min(size_t(std::max(debug_arg_int(line, "offset", 0), 0)), sites);
  const size_t count = size_t(std::clamp(debug_arg_int(line, "count", 128), 1, 512));
  const size_t emitted = std::min(count, sites - offset);
  DebugTextBlock b(emitted * 384 + 768);
  if (!b.text) return debug_reply_error(id, "oom");
  // The 64-bit counts are sent as quoted text. JSON readers that keep numbers as doubles are exact
  // only up to 2^53 and could round larger ones.
  b.add("{\"id\":%d,\"ok\":true,\"total_count\":\"%llu\",\"inside_producer_count\":\"%llu\","
        "\"outside_producer_count\":\"%llu\",\"context_count\":%zu,\"site_count\":%zu,\"offset\":%zu,\"emitted\":%zu,"
        "\"overflow_reason\":%u,\"blocked\":%s,\"sites\":[",
        id, ull(s.total), ull(s.inside_producer), ull(s.outside_producer), contexts, sites, offset, emitted,
        s.overflow_reason, boolean(s.blocked != 0));
  for (size_t i = 0; i < emitted; ++i) {
    const GteAttributionSiteCounter& c = site_room[offset + i];
    const GteAttributionSiteKey& k = c.key;
    // An address or command is printed even when its "known" flag is false, so a client has to
    // test the flag before using the value.
    b.add("%s{\"inside_producer\":%s,\"tier\":%u,\"producer_id\":%u,\"scene_epoch\":\"%llu\","
          "\"state_sequence\":\"%llu\",\"guest_pc_known\":%s,\"guest_pc\":\"0x%08X\",\"caller_known\":%s,"
          "\"caller\":\"0x%08X\",\"command_known\":%s,\"command\":\"0x%08X\",\"count\":\"%llu\"}",
          i ? "," : "", boolean(k.context.producer_active != 0), k.context.tier, k.context.word,
          ull(k.context.key_part1), ull(k.context.key_part2), boolean(k.pc_known != 0), k.pc,
          boolean(k.return_address_known != 0), k.return_address, boolean(k.command_present != 0), k.command,
          ull(c.count));
  }
  b.add("]}");
  debug_server_send_line(b.text);
}

void debug_cmd_ot_frame_dump(int32_t id, const char* line) {
  const int32_t frame = debug_arg_int(line, "frame", -1);
  if (frame < 0) return debug_reply_error(id, "missing frame");
  const int32_t list_count = std::clamp(debug_arg_int(line, "list_count", 256), 1, 4096);
  const int32_t node_count = std::clamp(debug_arg_int(line, "node_count", 65536), 1, 131072);
  // Both totals are read once, before the walk, so the end of the loop stays fixed and matches the
  // totals in the reply.
  const uint64_t list_total = dma_debug_get_ot_list_total(), node_total = dma_debug_get_ot_node_total();
  // Each allowed node counts for 192 bytes and each list for 768. The defaults give 65536 * 192 +
  // 256 * 768 = 12779520 bytes, and the upper limits 28311552.
  const size_t capacity = size_t(node_count) * 192 + size_t(list_count) * 768;
  // The extra 2048 bytes lie behind two stops: no new list starts at capacity + 1024 or beyond,
  // and no new node at capacity + 1536 or beyond. That leaves 512 bytes for the last node and the
  // closing text.
  DebugTextBlock b(capacity + 2048);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  b.add("{\"id\":%d,\"ok\":true,\"frame\":%d,\"list_total\":%llu,\"node_total\":%llu,\"lists\":[", id, frame,
        ull(list_total), ull(node_total));
  // "complete" turns false when a list or node could not be read back or the nodes were cut short;
  // "truncated" tells that a limit was reached.
  bool complete = true, truncated = false;
  int32_t lists = 0, nodes = 0;
  // Starts at the oldest list the ring can still hold, or at 0 while fewer than DMA_OT_LISTS have
  // been recorded.
  for (uint64_t seq = list_total > DMA_OT_LISTS ? list_total - DMA_OT_LISTS : 0;
       seq < list_total && lists < list_count; ++seq) {
    DmaOtListRecord l{};
    // The frame of an unreadable list is unknown, so it might have belonged to the requested one.
    // The reply is then marked incomplete, but the walk goes on.
    if (!dma_debug_get_ot_list(seq, &l)) {
      complete = false;
      continue;
    }
    if (l.frame != uint32_t(frame)) continue;
    if (b.length >= capacity + 1024) {
      truncated = true;
      break;
    }
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"start\":\"0x%08X\",\"node_start_seq\":%llu,\"node_count\":%u,"
          "\"actual_words\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"mode\":%u,\"status\":\"%s\","
          "\"nodes\":[",
          lists ? "," : "", ull(l.sequence), l.frame, l.address, ull(l.first_node), l.nodes, l.steps, l.function,
          l.store_pc, l.return_address, l.native, ot_status_name(l.truncated));
    // The end is inclusive: first node 10 with 3 nodes gives 12. A sum that would overflow stops
    // at UINT64_MAX. For a list without nodes the value means nothing, and the loop's own test on
    // l.nodes keeps it from being used.
    const uint64_t end = l.nodes && l.first_node > UINT64_MAX - (l.nodes - 1) ? UINT64_MAX : l.first_node + l.nodes - 1;
    // Counts the nodes of this list only, for the commas; "nodes" runs over all lists and is what
    // the node limit is tested against.
    int32_t written = 0;
    for (uint64_t n = l.first_node; l.nodes && n <= end; ++n) {
      // The break leaves only the inner loop. The list is still closed below, and later lists of
      // the frame can follow with their headers and empty node arrays.
      if (nodes >= node_count || b.length >= capacity + 1536) {
        truncated = true;
        complete = false;
        break;
      }
      DmaOtNodeRecord r{};
      // A node that reads back but names another list is not printed, and counts as missing just
      // like one that cannot be read.
      if (dma_debug_get_ot_node(n, &r) && r.list == l.sequence) {
        b.add("%s{\"seq\":%llu,\"list_seq\":%llu,\"frame\":%u,\"addr\":\"0x%08X\",\"next\":\"0x%08X\","
              "\"packet_words\":%u,\"ordinal\":%u}",
              written ? "," : "", ull(r.sequence), ull(r.list), r.frame, r.address, r.next, r.words, r.visited);
        ++written;
        ++nodes;
      } else {
        complete = false;
      }
      // If the end is UINT64_MAX, the increment would wrap n to 0 and the loop condition would
      // stay true for ever, so the loop has to leave here.
      if (n == UINT64_MAX) break;
    }
    b.add("]}");
    ++lists;
  }
  // Reaching the list limit counts as truncated even when no further list exists, since the walk
  // stops without looking ahead.
  if (lists == list_count) truncated = true;
  b.add("],\"emitted_lists\":%d,\"emitted_nodes\":%d,\"complete\":%s,\"truncated\":%s}", lists, nodes,
        boolean(complete), boolean(truncated));
  debug_server_send_line(b.text);
}

// The GP0 ring records nothing in this system, so the dump is empty there;
// the records of whatever fills it print in the ring's form.
void debug_cmd_gpu_frame_dump(int32_t id, const char* line) {
  const int32_t frame = debug_arg_int(line, "frame", -1);
  if (frame < 0) return debug_reply_error(id, "missing frame");
  const int32_t count = std::clamp(debug_arg_int(line, "count", 8192), 1, 65536);
  std::vector<GpuGp0RingRecord> room;
  // resize throws when memory runs out. Catching it turns the failure into an error reply instead
  // of an exception leaving the command.
  try {
    room.resize(size_t(count));
  } catch (...) {
    return debug_reply_error(id, "alloc failed");
  }
  // The result is forced into 0 to count, so a negative or oversized return cannot take the loop
  // outside the vector.
  const int r = std::clamp(gpu_gp0_ring_dump_frame(uint32_t(frame), room.data(), count), 0, count);
  // Allows 800 characters per record on average: 10 records give a limit of 8000. With no records
  // it is 0, and the reply is just the head and an empty list.
  const size_t limit = size_t(r) * 800;
  // Records stop once the text passes the cut-off; the room past it holds
  // the record that crosses it, which may be longer than the average.
  DebugTextBlock b(limit + kDebugEntryRoom);
  if (!b.text) return debug_reply_error(id, "alloc failed");
  b.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, unsigned(frame), r,
        gpu_gp0_ring_max_words());
  // The 256 characters on top of the limit make allowance for the reply's head, which is already
  // part of the length.
  for (int i = 0; i < r && b.length < limit + 256; ++i) {
    const GpuGp0RingRecord& e = room[size_t(i)];
    b.add("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"w\":[",
          i ? "," : "", e.seq, e.command, e.word_count, e.source, e.ot_slot, e.pc, e.function, e.return_address);
    // At most 12 words are printed while "n" keeps the full count, so a command of 20 words shows
    // n as 20 with 12 entries in "w".
    const int words = std::min<int>(e.word_count, 12);
    // The length is tested again for each word, so a record that began just under the cut stops
    // adding words early; its remaining fields are still written.
    for (int k = 0; k < words && b.length < limit + 480; ++k) b.add("%s\"0x%08X\"", k ? "," : "", e.words[k]);
    b.add("]");
    const auto& d = e.draw;
    b.add(",\"env\":{\"tpage\":\"0x%04X\",\"clut_x\":%u,\"clut_y\":%u,\"textured\":%u,\"raw_texture\":%u,"
          "\"semi_transparent\":%u,\"shading\":%u,\"draw\":{\"texture_page_x\":%u,\"texture_page_y\":%u,"
          "\"semi_transparency\":%u,\"texture_depth\":%u,\"dither\":%u,\"texture_window_mask_x\":%u,"
          "\"texture_window_mask_y\":%u,\"texture_window_offset_x\":%u,\"texture_window_offset_y\":%u,"
          "\"draw_area_left\":%u,\"draw_area_top\":%u,\"draw_area_right\":%u,\"draw_area_bottom\":%u,"
          "\"offset_x\":%d,\"offset_y\":%d,\"mask_set\":%u,\"mask_check\":%u}}",
          e.tpage, e.clut_x, e.clut_y, e.textured, e.raw_texture, e.semi_transparent, e.shading, d.texture_page_x,
          d.texture_page_y, d.semi_transparency, d.texture_depth, d.dither, d.window_mask_x, d.window_mask_y,
          d.window_offset_x, d.window_offset_y, d.area_left, d.area_top, d.area_right, d.area_bottom, d.offset_x,
          d.offset_y, d.mask_set, d.mask_check);
    // A VRAM copy also carries its source word and the words after it, up
    // to the first zero.
    if (e.command == 0x80) {
      b.add(",\"csp\":\"0x%08X\",\"bld\":[", e.source_word);
      // The index is tested before the word is read, so after six nonzero words the loop ends
      // without touching a seventh.
      for (int k = 0; k < 6 && e.further[k]; ++k) b.add("%s\"0x%08X\"", k ? "," : "", e.further[k]);
      b.add("]");
    }
    // Closes the record after the optional copy fields, so records with and without them end
    // alike.
    b.add("}");
  }
  b.add("]}");
  debug_server_send_line(b.text);
}
