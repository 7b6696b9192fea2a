// The GP0 executor: runs one complete command from gp0_cmd_buf inside the
// same frame for every opcode.
//
// Prologue: the native-work semantic record (only with a native-work draw
// hook installed), the per-opcode and class counters, the per-frame
// gouraud and off-screen polygon statistics. Then the case for the opcode.
// Epilogue: the draw is published to the native-work hook, the material is
// noted, completion goes to the render oracle and VRAM events to the hook.
// The primitive cases live in gpu_primitives.cpp, the environment commands
// in gpu_environment.cpp, the transfer starts in gpu_transfer.cpp.
#include <stdio.h>
#include <string.h>

#include "game/native_render/guest_render.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/gpu/gpu_executor.h"
#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_primitives.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/gr_front_state.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {
namespace {

constexpr uint32_t kDiagCode = 0xFC;

// The range includes the polylines 0x48 to 0x5F, so a caller that treats them differently must
// test for them first.
bool is_drawing(uint8_t op) { return op >= 0x20 && op <= 0x7F; }

[[noreturn]] void halt_unimplemented(uint8_t op, uint32_t word) {
  note_diagnostic(GUEST_RENDER_DIAG_GP0_UNIMPLEMENTED, kDiagCode, op);
  char message[96];
  snprintf(message, sizeof message, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, word);
  psx_fatal_halt(message);
}

GpuNativeEnvironment current_environment() {
  GpuNativeEnvironment e;
  gpu_native_environment_get(&e);
  return e;
}

// The record the native-work draw hook gets for this command, or null.
const GpuSemanticDraw* semantic_record(uint8_t op, GpuSemanticDraw* out) {
  // A null result is normal: no hook, no drawing opcode, suppressed drawing or a packet that does
  // not decode. The command itself still runs.
  if (!g_hooks.native_work_draw || !is_drawing(op) || psx_gr::suppression_active()) return nullptr;
  const GpuState& s = g_gpu.st;
  GpuNativeEnvironment env = current_environment();
  // Works on a copy, because the clamp below must not alter the command buffer that run_case draws
  // from.
  uint32_t words[16];
  memcpy(words, s.gp0_cmd_buf, sizeof words);
  if (op >= 0x60 && op <= 0x63) {  // variable rectangles: clamp the size word
    uint32_t size = words[2];
    // A width with a bit above the low ten becomes 1023 and a height of 512 or more becomes 511,
    // so 0x02000400 turns into 0x01FF03FF while 0x00100020 stays as it is.
    uint32_t w = (size & 0xFC00) ? 1023 : (size & 0xFFFF), h = size >= 0x2000000 ? 511 : (size >> 16);
    words[2] = h << 16 | w;
  }
  return gpu_native_work_semantic_for_packet(words, s.gp0_words_needed, &env, &g_gpu.cmd_source, out) ? out
                                                                                                      : nullptr;
}

// Counters roll over lazily, when the first command of a new host frame arrives, so a frame
// without commands leaves the old values standing.
void frame_statistics(uint8_t op) {
  GpuFrameStats& f = g_gpu.frame;
  int64_t frame = host_frame();
  if (frame != f.last_command_frame) {
    f.last_command_frame = frame;
    f.gouraud_this_frame = 0;
  }
  if (op >= 0x30 && op <= 0x3F) {
    f.gouraud_this_frame = 1;
    f.last_gouraud_frame = frame;
  }
  if (op < 0x20 || op > 0x3F || psx_ws_prim_is_tagged()) return;

  // Raw vertex x before the drawing offset: vertex i is word 1 + i * stride.
  const uint32_t* w = g_gpu.st.gp0_cmd_buf;
  // A colour and a texture word each widen the stride by one. Opcode 0x2C has stride 2 and four
  // vertices, at words 1, 3, 5 and 7; opcode 0x34 has stride 3 and vertices at words 1, 4 and 7.
  int stride = 1 + ((op >> 4) & 1) + ((op >> 2) & 1), vertices = (op & 0x08) ? 4 : 3;
  int32_t lo = sign_extend11(w[1]), hi = lo;
  for (int i = 1; i < vertices; ++i) {
    int32_t x = sign_extend11(w[1 + i * stride]);
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
  }
  // One vertex more than 24 pixels outside the display on either side is enough to count the
  // polygon. At a width of 320 the accepted range is -24 to 344.
  if (lo >= -24 && hi <= ws_display_width() + 24) return;

  if (frame == f.offscreen_frame) {
    // The fourth such polygon marks the frame once. If the frame before was marked too, this one
    // also becomes offscreen_geometry_frame, so that takes two marked frames in a row. The older
    // mark must be compared before it is overwritten.
    if (++f.offscreen_count > 3 && f.offscreen_over3_frame != frame) {
      if (f.offscreen_over3_frame == frame - 1) f.offscreen_geometry_frame = frame;
      f.offscreen_over3_frame = frame;
    }
  } else {
    // The finished count is kept only when it belongs to the frame directly before; after a gap
    // the previous count is 0.
    f.offscreen_prev_count = f.offscreen_frame == frame - 1 ? f.offscreen_count : 0;
    f.offscreen_count = 1;
    f.offscreen_frame = frame;
  }
}

// Opcodes in no class, such as 0x03 or 0xE7, appear only in opcode_count. Polylines do not pass
// through here; the port counts them when they start.
void count_class(uint8_t op) {
  if (is_drawing(op)) ++g_gpu.draw_commands;
  else if (op <= 0x01) ++g_gpu.nop_commands;
  else if (op == 0x02) ++g_gpu.fill_commands;
  else if (op >= 0x80 && op <= 0xDF) ++g_gpu.transfer_commands;
  else if (op >= 0xE1 && op <= 0xE6) ++g_gpu.environment_commands;
}

// Commands that draw no primitive return a value-initialised result, and opcodes without a case
// end there too, with no effect.
GpuPrimitiveResult run_case(uint8_t op, uint32_t word0) {
  const uint32_t* w = g_gpu.st.gp0_cmd_buf;
  if (op == 0x02) return gp0_fill(w);
  if (op == 0x1F) {
    // The flag stays set until GP1 command 0x02 or a reset clears it.
    g_gpu.st.irq1_flag = 1;
    psx_irq_raise(1, 0);
  } else if (op >= 0x20 && op <= 0x3F) {
    return gp0_polygon(w);
  } else if ((op >= 0x40 && op <= 0x47) || (op >= 0x50 && op <= 0x57)) {
    return gp0_line(w);
  } else if (op >= 0x48 && op <= 0x5F) {
    halt_unimplemented(op, word0);  // polylines never leave the port
  } else if (op >= 0x60 && op <= 0x7F) {
    return gp0_rectangle(w);
  } else if (op >= 0x80 && op <= 0x9F) {
    return gp0_copy(w);
  } else if (op >= 0xA0 && op <= 0xBF) {
    upload_start();
  } else if (op >= 0xC0 && op <= 0xDF) {
    readback_start();
  } else if (op >= 0xE1 && op <= 0xE6) {
    execute_environment(op, word0);
  }
  return {};
}

// A quad drawn as one of its two triangles publishes that triangle alone.
const GpuSemanticDraw* drawn_part(const GpuSemanticDraw* record, GpuPrimitiveResult r, GpuSemanticDraw* scratch) {
  // Here 1 stands for the first triangle and 2 for the second. With another value, or a record
  // that is not a quad, the record passes through unchanged, null included.
  if (!record || record->triangle_count != 2 || (r.triangles != 1 && r.triangles != 2)) return record;
  *scratch = *record;
  // The change is made on the scratch copy, which leaves the full record intact.
  scratch->triangle_count = 1;
  if (r.triangles == 2) scratch->triangles[0] = record->triangles[1];
  return scratch;
}

void check_native_environment() {
  if (!g_hooks.native_work_environment) return;
  const GpuGp0Source& src = g_gpu.cmd_source;
  uint32_t a = g_gpu.st.gp0_cmd_source_addr;
  // The address is reduced to a word-aligned offset within 2 MB, so 0x80012345 becomes 0x12344. A
  // CPU store or an unknown address is passed as -1.
  int64_t address = (src.kind == GPU_GP0_SOURCE_CPU || a == kNoAddress) ? -1 : int64_t(a & 0x1FFFFC);
  if (!g_hooks.native_work_environment(address, &src)) psx_fatal_halt("Native draw target was not accepted");
}

// Zero means that no completion is reported from here. Polylines are excluded before the drawing
// test, which would otherwise claim them; the port reports their segments and their end itself.
uint32_t completion_kind(uint8_t op) {
  if (op == 0x02) return GPU_ORACLE_FILL;
  if (op >= 0x48 && op <= 0x5F) return 0;
  if (is_drawing(op)) return GPU_ORACLE_DRAW;
  if (op >= 0x80 && op <= 0x9F) return GPU_ORACLE_COPY;
  if (op >= 0xE1 && op <= 0xE6) return GPU_ORACLE_ENV_E1 + (op - 0xE1);
  return 0;
}

// Reports the whole drawing area, not the bounds of the primitive. An inverted area sends nothing.
void send_draw_event() {
  const GpuState& s = g_gpu.st;
  if (s.draw_area_left > s.draw_area_right || s.draw_area_top > s.draw_area_bottom) return;
  if (!g_hooks.vram_event) return;
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_DRAW;
  e.x = uint16_t(s.draw_area_left);
  e.y = uint16_t(s.draw_area_top);
  // Both edges are inclusive, so 0 to 319 is 320 pixels wide.
  e.w = uint16_t(s.draw_area_right + 1 - s.draw_area_left);
  e.h = uint16_t(s.draw_area_bottom + 1 - s.draw_area_top);
  e.count = uint64_t(e.w) * e.h;
  attribute_event(&e);
  send_vram_event(&e);
}

// Static storage that the next command reuses, so a pointer to either record must not be kept
// beyond the current one.
GpuSemanticDraw s_record, s_one_triangle;

}  // namespace

// Expects a complete command in gp0_cmd_buf, with gp0_words_needed and the command source already
// set by the caller.
void gp0_execute() {
  GpuState& s = g_gpu.st;
  uint32_t word0 = s.gp0_cmd_buf[0];
  uint8_t op = uint8_t(word0 >> 24);

  const GpuSemanticDraw* record = semantic_record(op, &s_record);
  // Cleared before the case runs, so that the check at the end sends only an event this command
  // left pending.
  g_gpu.vram_event_pending = 0;
  ++g_gpu.opcode_count[op];
  frame_statistics(op);
  count_class(op);
  if (op <= 0x01) {
    if (material_wanted()) gpu_material_note(op, uint64_t(s.gp0_words_needed));
    return;
  }

  GpuPrimitiveResult r = run_case(op, word0);

  bool suppressed = psx_gr::suppression_active();
  // Suppressed drawing still runs and still reaches the oracle, but it is neither published nor
  // noted as a draw. If no record could be built, the hook is given null.
  if (is_drawing(op) && !suppressed) {
    if (r.drawn && g_hooks.native_work_draw)
      gpu_native_work_publish_draw(drawn_part(record, r, &s_one_triangle), nullptr);
    note_diagnostic(GUEST_RENDER_DIAG_ORIGINAL_DRAW, kDiagCode, op);
  }
  if (material_wanted()) gpu_material_note(op, uint64_t(s.gp0_words_needed));
  if (op == 0xE3) check_native_environment();

  uint32_t completion = completion_kind(op);
  if (completion && oracle_on()) {
    // Taken after the case has run, so an environment command reports the values it has just set.
    GpuOracleState st = oracle_state();
    gpu_render_oracle_gp0_complete(&g_oracle, completion, &st, nullptr);
  }
  if (completion == GPU_ORACLE_DRAW && !suppressed) {
    // Only the mutation note depends on something having been drawn; the draw event goes out
    // either way.
    if (r.drawn) note_vram_mutation();
    send_draw_event();
  }
  if (g_gpu.vram_event_pending) {
    note_vram_mutation();
    send_vram_event(&g_gpu.pending_event);
    g_gpu.vram_event_pending = 0;
  }
}

}  // namespace psx_gpu

using namespace psx_gpu;

namespace {

// Decodes and finishes a record as both builders do.
int finish_semantic(const uint32_t* words, int count, const GpuNativeEnvironment* env, const GpuGp0Source* source,
                    GpuSemanticDraw* out) {
  if (!g_hooks.native_work_draw || !env || !out) return 0;
  // The whole first word is compared, which selects opcodes 0x40 to 0x5F. A null or empty packet
  // takes the other decoder.
  bool line = count > 0 && words && words[0] >= 0x40000000u && words[0] <= 0x5FFFFFFFu;
  int decoded = line ? gpu_native_line_semantic_from_gp0(words, uint64_t(count), env, out)
                     : gpu_native_semantic_from_gp0(words, count, env, out);
  if (decoded != 1) return 0;
  if (!line) out->classification = gpu_native_semantic_classify(uint8_t(words[0] >> 24), out, source);
  gpu_native_field_wave_tag(uint8_t(words[0] >> 24), out, source);
  // Copies eight bytes from the start of env over draw_left and the fields behind it, so the two
  // layouts must agree.
  memcpy(&out->draw_left, env, 8);  // the environment's drawing area, as given
  uint32_t a = source ? source->guest_address : kNoAddress;
  out->guest_source = (!source || source->kind == GPU_GP0_SOURCE_CPU || a == kNoAddress) ? -1 : int64_t(a);
  return 1;
}

}  // namespace

int gpu_native_work_semantic_for_packet(const uint32_t* words, int count, const GpuNativeEnvironment* env,
                                        const GpuGp0Source* source, GpuSemanticDraw* out) {
  return finish_semantic(words, count, env, source, out);
}

// Rebuilds the GP0 packet of a single line from the segment and decodes that, so segments and
// ordinary lines share one decoding path.
int gpu_native_work_semantic_for_segment(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1,
                                         int shaded, uint32_t semi_transparent, int remove_offset,
                                         const GpuGp0Source* source, GpuSemanticDraw* out) {
  const GpuState& s = g_gpu.st;
  // The decoder expects coordinates as a packet holds them, before the drawing offset.
  if (remove_offset) {
    x0 -= s.draw_offset_x;
    x1 -= s.draw_offset_x;
    y0 -= s.draw_offset_y;
    y1 -= s.draw_offset_y;
  }
  // Each 5-bit channel moves to the top of its byte and the low three bits stay zero: 0x7FFF
  // becomes 0xF8F8F8.
  auto rgb24 = [](uint16_t c) { return uint32_t(c & 0x1F) << 3 | uint32_t((c >> 5) & 0x1F) << 11 |
                                       uint32_t((c >> 10) & 0x1F) << 19; };
  // Both coordinates are cut to 11 bits, which keeps negative values in two's complement: (-1, 2)
  // packs to 0x000207FF.
  auto vertex = [](int32_t x, int32_t y) { return (uint32_t(y) << 16 & 0x7FFFFFFu) | (uint32_t(x) & 0x7FF); };
  uint32_t words[4];
  int n = 0;
  // Bit 25 makes opcode 0x40 into 0x42 and 0x50 into 0x52. The packet ends up with three words
  // when flat and four when shaded, as in the port's table.
  words[n++] = rgb24(c0) | (semi_transparent & 1) << 25 | (shaded ? 0x50000000u : 0x40000000u);
  words[n++] = vertex(x0, y0);
  if (shaded) words[n++] = rgb24(c1);
  words[n++] = vertex(x1, y1);
  GpuNativeEnvironment env = current_environment();
  return finish_semantic(words, n, &env, source, out);
}
