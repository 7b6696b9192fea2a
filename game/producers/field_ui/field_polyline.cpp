// The field polyline family (see field_polyline.h).
#include "game/producers/field_ui/field_polyline.h"

#include <cstring>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/guest_capture.h"

namespace {

// Watches a guest routine at two points and joins them through the module state g. The observer
// recognises the entry and the epilogue by the routine's code; the entry handler projects the
// frame vertices into pending lines, and the epilogue handler compares these with the packets the
// routine wrote in between. In mode 2 a full match is staged and copied to the templates, from
// which the resolver answers later requests. A capture must reach its epilogue before the next one
// starts, otherwise the family blocks until it is reset.
constexpr uint32_t kEntryWord = 0x3C038006u;
constexpr uint32_t kEpilogueWord = 0x8FBF0040u;
constexpr uint32_t kEpilogueOffset = 1012;
constexpr uint32_t kSelectedFirstWriter = 380, kOtherFirstWriter = 584, kSecondWriter = 704;
// The last code run ends 1,052 bytes after the entry (1012 plus ten words). 0xFFFFFBE3 + 1052 is
// 0xFFFFFFFF, so no address sum in the code check wraps.
constexpr uint32_t kLastEntry = 0xFFFFFBE3u;
constexpr uint32_t kUiRecordPointer = 0x800625A0u;
constexpr uint32_t kSelectionTable = 0x801E981Cu;
constexpr uint32_t kCommand = 0x48;
constexpr uint32_t kItems = 32;

// The routine's code, as runs of words at offsets from its entry.
constexpr uint32_t kEntryCode[] = {0x3C038006, 0x8C6325A0, 0x27BDFFB8, 0xAFBF0040, 0xAFB5003C, 0xAFB40038,
                                   0xAFB30034, 0xAFB20030, 0xAFB1002C, 0xAFB00028, 0x906204D8};
// The store's offset 0x56 is 86, or 80 + 4 + 2: the blue byte of the first frame's command word.
// The next run starts with 0x86, or 128 + 4 + 2, for the second frame.
constexpr uint32_t kFirstFrameCode[] = {0xA0400056};
constexpr uint32_t kSecondFrameCode[] = {0xA0400086, 0x26040100, 0x3C038006, 0x8C6325A0, 0x26050108, 0x8C620308,
                                         0x26060118, 0x00023840, 0x00E23821, 0x000738C0, 0x24E70050, 0x02073821,
                                         0x24E2000C, 0xAFA20010, 0x8C630308, 0x24E70008, 0xAFB50018, 0xAFB4001C,
                                         0x00031040, 0x00431021, 0x000210C0, 0x00501021, 0x24420060, 0x0C01299F,
                                         0xAFA20014};
constexpr uint32_t kEpilogueCode[] = {0x8FBF0040, 0x8FB5003C, 0x8FB40038, 0x8FB30034, 0x8FB20030,
                                      0x8FB1002C, 0x8FB00028, 0x27BD0048, 0x03E00008, 0x00000000};
struct CodeRun {
  uint32_t offset;
  const uint32_t* words;
  uint32_t count;
};
template <size_t N>
constexpr CodeRun run(uint32_t offset, const uint32_t (&words)[N]) {
  return {offset, words, uint32_t(N)};
}
constexpr CodeRun kCode[] = {run(0, kEntryCode), run(kSelectedFirstWriter, kFirstFrameCode),
                             run(kOtherFirstWriter, kFirstFrameCode), run(kSecondWriter, kSecondFrameCode),
                             run(kEpilogueOffset, kEpilogueCode)};

// The UI state record's and the menu record's fields.
constexpr uint32_t kUiBytes = 1241, kMenuModeByte = 1240, kBufferWord = 776, kMenuWord = 812, kItemWords = 936;
// Each size ends just after the last field read, so one range check covers the record: 20452 plus
// two enable bytes is 20454.
constexpr uint32_t kMenuBytes = 20454, kCursorWord = 20348, kCategoryBytes = 20398, kEnableBytes = 20452;
constexpr uint32_t kItemBytes = 320;
constexpr uint32_t kFrameVertices[2][3] = {{256, 264, 280}, {288, 304, 312}};
constexpr uint32_t kFramePackets[2] = {80, 128};

// Pending lines live from an entry to its epilogue. Templates outlive the call and are replaced
// only after a mode 2 call was staged in full.
struct Module {
  FieldPolylineDiagnostics diag;
  FieldPolylineLine pending[OD_FIELD_POLYLINE_MAX_LINES];
  uint32_t pending_count;
  uint32_t entry;
  FieldPolylineLine templates[OD_FIELD_POLYLINE_MAX_LINES];
  uint32_t template_count;
};
Module g;

// Reads the code from guest memory at each candidate address, so a replaced overlay stops
// matching. Words between the runs are not compared.
bool proven(const PsxCpuContext* ctx, uint32_t entry) {
  if (entry > kLastEntry) return false;
  for (const CodeRun& r : kCode)
    for (uint32_t k = 0; k < r.count; ++k)
      if (ctx->load32(entry + r.offset + 4 * k) != r.words[k]) return false;
  return true;
}

// Clears the count and the flag together, since a call that frames no item still sets the flag
// with a count of zero.
void drop() {
  g.pending_count = 0;
  g.diag.pending = 0;
}

// The line draw of a frame: segments v0-v1 and v1-v2 in the frame's colour.
void line_draw(GpuSemanticDraw& d, const GpuDrawState& st, const ProjectedPosition p[3], uint8_t red, uint8_t green) {
  std::memset(&d, 0, sizeof d);
  d.kind = GPU_SEMANTIC_LINE;
  d.line_count = 2;
  od_render_semantic_apply_draw_state(&d, &st);
  // The middle vertex ends the first segment and starts the second: slots 1 and 2 become
  // lines[0].v[1] and lines[1].v[0].
  const ProjectedPosition* slots[4] = {&p[0], &p[1], &p[1], &p[2]};
  for (int k = 0; k < 4; ++k) {
    const ProjectedPosition& q = *slots[k];
    GpuSemanticVertex& v = d.lines[k / 2].v[k % 2];
    v.x = int32_t(q.screen_x) * 65536;
    v.y = int32_t(q.screen_y) * 65536;
    v.r = red, v.g = green, v.b = 0;
    if (q.native_valid) {
      v.projective_payload[0] = q.native_x;
      v.projective_payload[1] = q.native_y;
      v.projective = 1;
      v.native_value = q.native_depth_q12;
    }
    v.view_x = q.view_x, v.view_y = q.view_y, v.view_z = q.view_z;
    v.ofx = q.screen_offset_x, v.ofy = q.screen_offset_y;
    v.h = int16_t(q.projection_distance);
    v.in_range = q.projection_valid;
    v.sz = q.screen_z;
    v.sz_nonzero = q.screen_z != 0;
  }
}

struct Frame {
  uint32_t item, frame, buffer, writer;
  uint8_t red, green;
};

// Appends one line to the pending ones. A failure can leave earlier lines of the call there, so
// the caller must answer it with a block, which drops them.
bool capture_frame(const PsxCpuContext* ctx, const FieldPolylineServices* s, const Host3dState& state,
                   const GpuDrawState& draw, uint32_t item_record, const Frame& f) {
  if (g.pending_count >= OD_FIELD_POLYLINE_MAX_LINES) return false;
  Host3dQuadInput input;
  std::memset(&input, 0, sizeof input);
  input.state = state;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t a = item_record + kFrameVertices[f.frame][k];
    if (!s->range_valid(a, 8, 2, false)) return false;
    const uint32_t xy = ctx->load32(a), z = ctx->load32(a + 4);
    // The low half is x and the high half y: 0xFFF60014 gives x 20 and y -10.
    input.vertices[k] = {int16_t(xy & 0xFFFF), int16_t(xy >> 16), int16_t(z & 0xFFFF), 0};
  }
  // The projector takes four vertices, so the third is repeated; only the first three results are
  // used.
  input.vertices[3] = input.vertices[2];
  Host3dQuadResult projected;
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return false;
  FieldPolylineLine& line = g.pending[g.pending_count++];
  line_draw(line.draw, draw, projected.positions, f.red, f.green);
  // Each frame has one 24-byte packet per buffer: the second frame in buffer 1 lies at 128 + 24 =
  // 152 in the item.
  line.packet_address = item_record + kFramePackets[f.frame] + 24 * f.buffer;
  line.expected_command = kCommand << 24 | uint32_t(f.green) << 8 | f.red;
  line.writer_pc = f.writer;
  for (uint32_t k = 0; k < 3; ++k) line.expected_xy[k] = od_render_projected_xy(&projected.positions[k]);
  line.line_index = 2 * f.item + f.frame;
  return true;
}

// Runs before the routine writes its packets, so the lines are predictions for the epilogue to
// check. Outside modes 1 and 2, or once blocked, it only notes the entry; missing loaders or
// services skip the capture without a block.
void entry(PsxCpuContext* ctx, uint32_t pc, uint32_t mode, const FieldPolylineServices* s) {
  g.diag.routine_entries += 1;
  g.entry = pc;
  if ((mode != 1 && mode != 2) || g.diag.blocked) return;
  if (g.pending_count || g.diag.pending) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_REENTERED);
  if (!ctx->load16 || !ctx->load8 || !s || !s->range_valid) return;
  const uint32_t ui = ctx->load32(kUiRecordPointer);
  if (!s->range_valid(ui, kUiBytes, 4, false)) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_UI_RANGE);
  const uint32_t menu_mode = ctx->load8(ui + kMenuModeByte) & 0xFF;
  if (menu_mode == 0) return;
  const uint32_t menu = ctx->load32(ui + kMenuWord);
  if (!s->range_valid(menu, kMenuBytes, 4, false))
    return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_MENU_RANGE);
  const uint32_t selected = ctx->load32(kSelectionTable + 4 * ctx->load32(menu + kCursorWord));
  if (selected >= kItems) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_SELECTION);
  const uint32_t selected_category = ctx->load8(menu + kCategoryBytes + selected) & 0xFF;
  const uint32_t buffer = ctx->load32(ui + kBufferWord);
  if (buffer > 1) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_BUFFER);

  Host3dState state;
  od_render_runtime_capture_host_3d_state(ctx, &state);
  GpuDrawState draw;
  gpu_get_draw_state(&draw);
  for (uint32_t i = 0; i < kItems; ++i) {
    if (i == 15 || i == 31) continue;  // the routine never frames these
    if ((ctx->load8(menu + kEnableBytes + i / 16) & 0xFF) == 0) continue;
    // If items 3 and 7 share category 4 and item 3 is selected, both turn red in mode 2. Category
    // 0xFF does not group: only the selected item itself turns red.
    const bool red = (ctx->load8(menu + kCategoryBytes + i) & 0xFF) == selected_category && menu_mode == 2 &&
                     (selected_category != 0xFF || i == selected);
    const uint8_t r = red ? 255 : 0, gr = red ? 0 : 255;
    const uint32_t item = ctx->load32(ui + kItemWords + 4 * i);
    // The routine writes the first frame at a different place for each colour, but the second
    // frame at one place for both.
    const uint32_t first_writer = pc + (red ? kSelectedFirstWriter : kOtherFirstWriter);
    const bool captured = s->range_valid(item, kItemBytes, 4, false) &&
                          capture_frame(ctx, s, state, draw, item, {i, 0, buffer, first_writer, r, gr}) &&
                          capture_frame(ctx, s, state, draw, item, {i, 1, buffer, pc + kSecondWriter, r, gr});
    if (!captured) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_ITEM);
  }
  g.diag.captures += 1;
  // Set after the last item, so the epilogue checks only complete captures.
  g.diag.pending = 1;
}

// Compares the 24-byte packet word by word: tag, command, three vertices, terminator. The tag's
// top byte must give the five words after it; its link bits are ignored.
bool line_matches(const PsxCpuContext* ctx, const FieldPolylineLine& line) {
  const uint32_t p = line.packet_address;
  if ((ctx->load32(p) >> 24) != 5 || ctx->load32(p + 4) != line.expected_command) return false;
  // Only the top four bits of each half count, so 0x50005000 and 0x55555555 both pass.
  if ((ctx->load32(p + 20) & 0xF000F000u) != 0x50005000u) return false;
  for (uint32_t k = 0; k < 3; ++k)
    if (ctx->load32(p + 8 + 4 * k) != line.expected_xy[k]) return false;
  return true;
}

// Checks all lines before staging any, so one mismatch keeps the whole call from being staged. In
// mode 1 a mismatch only shows in the diagnostics and does not block.
void epilogue(PsxCpuContext* ctx, uint32_t mode, const FieldPolylineServices* s) {
  if (!g.diag.pending) return;
  if (!ctx->load32) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_EPILOGUE);
  FieldPolylineDiagnostics& d = g.diag;
  d.lines_checked += g.pending_count;
  bool differed = false;
  for (uint32_t i = 0; i < g.pending_count; ++i) {
    if (line_matches(ctx, g.pending[i])) {
      d.lines_matching += 1;
      continue;
    }
    d.lines_differing += 1;
    if (d.first_differing_packet == 0) d.first_differing_packet = g.pending[i].packet_address;
    differed = true;
  }
  if (mode != 2) return drop();
  if (differed) return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_DIFFERENCE);
  if (!s || !s->stage_standalone_semantic_identified || !s->hint)
    return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_STAGE);
  for (uint32_t i = 0; i < g.pending_count; ++i) {
    const FieldPolylineLine& line = g.pending[i];
    // The index joins the command byte and the packet's offset in 2 MiB: 0x801CFB50 gives
    // 0x481CFB50. A refusal part-way blocks, so this call's lines never become templates.
    if (!s->stage_standalone_semantic_identified(&line.draw, line.packet_address,
                                                 0x48000000u | (line.packet_address & 0x1FFFFCu),
                                                 OD_FIELD_POLYLINE_GROUP, line.line_index))
      return od_render_field_polyline_block(OD_FIELD_POLYLINE_BLOCK_STAGE);
  }
  std::memcpy(g.templates, g.pending, sizeof(FieldPolylineLine) * g.pending_count);
  g.template_count = g.pending_count;
  // The hint names the command word, 4 bytes after the tag, because that address is the key the
  // resolver compares.
  for (uint32_t i = 0; i < g.template_count; ++i) s->hint(g.templates[i].packet_address + 4);
  d.cutover_calls += 1;
  d.lines_staged += g.pending_count;
  drop();
}

// Blocks only when it falls between an entry and its epilogue; otherwise the templates stay
// usable.
void boundary(uint32_t reason) {
  if (g.diag.pending)
    od_render_field_polyline_block(reason);
  else
    drop();
}

}  // namespace

uint32_t od_render_field_polyline_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode,
                                          const FieldPolylineServices* services) {
  if (!ctx || !ctx->load32) return 0;
  if (word == kEntryWord && proven(ctx, pc)) {
    entry(ctx, pc, mode, services);
    return 1;
  }
  if (word == kEpilogueWord && pc >= kEpilogueOffset && proven(ctx, pc - kEpilogueOffset)) {
    epilogue(ctx, mode, services);
    return 2;
  }
  return 0;
}

// Finds a template by command word address and writer. The template is not used up, so a repeated
// request gets the same draw.
bool od_render_field_polyline_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                      uint32_t mode, const FieldPolylineServices* services) {
  if (!request || !out || mode != 2 || !services || !services->packet_binding_check) return false;
  // The five words are the command, three vertices and the terminator, without the tag. The lower
  // bound of 4 keeps key - 4 from wrapping.
  if (request->command_id > 0xFFFFFFFFull || request->command_id < 4 || request->opcode != kCommand ||
      request->word_count != 5 || !request->source_key_present)
    return false;
  const uint32_t key = uint32_t(request->command_id);
  const od_render_packet_binding binding = {1, key, key - 4};
  if (!services->packet_binding_check(&binding)) return false;
  for (uint32_t i = 0; i < g.template_count; ++i) {
    const FieldPolylineLine& line = g.templates[i];
    if (!od_render_runtime_same_address(line.packet_address + 4, key) ||
        line.writer_pc != request->source_key.writer)
      continue;
    *out = line.draw;
    if (services->boundary_generation)
      od_render_semantic_set_interpolation_identity(out, services->boundary_generation(), OD_FIELD_POLYLINE_GROUP,
                                                    line.line_index);
    return true;
  }
  return false;
}

void od_render_field_polyline_block(uint32_t reason) {
  drop();
  // A block means the game's packets no longer follow our frames: the last
  // good call's templates would answer the changed packets with stale ones.
  g.template_count = 0;
  if (g.diag.first_block_reason == 0) g.diag.first_block_reason = reason;
  // Stops further captures, which also keeps the templates empty until the reset.
  g.diag.blocked = 1;
}

void od_render_field_polyline_clear_pending(void) { drop(); }
void od_render_field_polyline_clear_templates(void) { g.template_count = 0; }
void od_render_field_polyline_scene_boundary(void) { boundary(OD_FIELD_POLYLINE_BLOCK_SCENE); }
void od_render_field_polyline_invalidate_authority(void) { boundary(OD_FIELD_POLYLINE_BLOCK_AUTHORITY); }

// The only call that lifts a block, as it zeroes the diagnostics. Old template data stays in the
// array, but a count of 0 puts it out of reach.
void od_render_field_polyline_reset(void) {
  std::memset(&g.diag, 0, sizeof g.diag);
  std::memset(g.pending, 0, sizeof g.pending);
  g.pending_count = 0;
  g.entry = 0;
  g.template_count = 0;
}

void od_render_field_polyline_snapshot(FieldPolylineDiagnostics* out) {
  if (out) *out = g.diag;
}

void od_render_field_polyline_handle_invalidation(const od_render_invalidation_event* event,
                                                  const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    // Unlike the full reset below, this keeps the counters and a block.
    case OD_INVALIDATION_COLD_RESET:
      drop();
      od_render_field_polyline_clear_templates();
      break;
    case OD_INVALIDATION_SCENE_BOUNDARY: od_render_field_polyline_scene_boundary(); break;
    case OD_INVALIDATION_GUEST_WRITE:
      if (event->flags[7]) od_render_field_polyline_invalidate_authority();
      break;
    case OD_INVALIDATION_RESET: od_render_field_polyline_reset(); break;
    default: break;
  }
}
