// The GP0 port: every GPU drawing word enters here, from CPU stores to
// 0x1F801810 and from DMA channel 2, each preceded by gpu_set_gp0_source.
//
// A five-state parser assembles words into commands: 0 idle, 1 collecting a
// command, 2 CPU-to-VRAM data (gpu_transfer.cpp), 3 flat and 4 shaded
// polyline (below). Complete commands go to the executor. The common case
// costs a table lookup and a store; while the game's native render stream is
// on, words bypass the parser altogether.
#include "game/native_render/guest_render.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_upload.h"
#include "runtime/gpu/native/gpu_native_submit.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/gpu_executor.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/gr_front_state.h"

namespace psx_gpu {
namespace {

// Words per command, by opcode; -1 for polylines (ended by a terminator).
constexpr int8_t word_count_of(unsigned op) {
  if (op == 0x02) return 3;
  if (op < 0x20) return 1;
  if (op < 0x40) {
    int n = (op & 0x08) ? 4 : 3;                 // quad or triangle
    int per = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);  // vertex, colour, texture word
    return int8_t(1 + n * per - ((op >> 4) & 1));  // gouraud: word 0 holds the first colour
  }
  if (op < 0x60) {
    if (op & 0x08) return -1;
    return (op & 0x10) ? 4 : 3;
  }
  if (op < 0x80) {
    int size = (op >> 3) & 3;  // 0 variable, 1 1x1, 2 8x8, 3 16x16
    // Command and vertex make two words. A size word follows only for the variable size, and a
    // texture word only when textured, so 0x64 takes four.
    return int8_t(2 + (size == 0) + ((op >> 2) & 1));
  }
  if (op < 0xA0) return 4;
  // Counts the transfer header alone: command, position and size. The pixel words of an upload are
  // handled in a separate parser state.
  if (op < 0xE0) return 3;
  return 1;
}

// Filled at compile time for all 256 opcodes, so an 8-bit opcode can index it without a range
// check.
struct WordCounts {
  int8_t n[256];
  constexpr WordCounts() : n() {
    for (unsigned i = 0; i < 256; ++i) n[i] = word_count_of(i);
  }
};
constexpr WordCounts kWordCounts;

static_assert(word_count_of(0x24) == 7 && word_count_of(0x2C) == 9 && word_count_of(0x34) == 9 &&
                  word_count_of(0x3C) == 12 && word_count_of(0x38) == 8 && word_count_of(0x30) == 6 &&
                  word_count_of(0x28) == 5 && word_count_of(0x20) == 4,
              "polygon word counts");
static_assert(word_count_of(0x60) == 3 && word_count_of(0x64) == 4 && word_count_of(0x68) == 2 &&
                  word_count_of(0x6C) == 3 && word_count_of(0x7C) == 3 && word_count_of(0x78) == 2,
              "rectangle word counts");

// Only the top four bits of each half word are compared, so 0x55555555 ends a polyline just as
// 0x50005000 does.
constexpr uint32_t kTerminatorMask = 0xF000F000u, kTerminator = 0x50005000u;

inline bool is_terminator(uint32_t word) { return (word & kTerminatorMask) == kTerminator; }

// The oracle's command kind of an opcode (0: not recorded).
uint32_t oracle_kind(uint8_t op) {
  if (op == 0x02) return GPU_ORACLE_FILL;
  // Must come before the drawing range, which includes the polylines.
  if (op >= 0x48 && op <= 0x5F) return GPU_ORACLE_LINES;
  if (op >= 0x20 && op <= 0x7F) return GPU_ORACLE_DRAW;
  if (op >= 0x80 && op <= 0x9F) return GPU_ORACLE_COPY;
  if (op >= 0xA0 && op <= 0xBF) return GPU_ORACLE_UPLOAD;
  if (op >= 0xC0 && op <= 0xDF) return GPU_ORACLE_READBACK;
  if (op >= 0xE1 && op <= 0xE6) return GPU_ORACLE_ENV_E1 + (op - 0xE1);
  return 0;
}

// The guest address travels as a pointer-sized value and is not a host pointer to read through.
void oracle_source_word() {
  gpu_render_oracle_gp0_source_word(&g_oracle, g_gpu.source.word_index,
                                    reinterpret_cast<const void*>(uintptr_t(g_gpu.source.guest_address)));
}

void oracle_begin(uint8_t op, int32_t n) {
  uint32_t kind = oracle_kind(op);
  if (kind) {
    // A source kind outside 1 to 4 is recorded as form 1.
    uint32_t form = g_gpu.source.kind >= 1 && g_gpu.source.kind <= 4 ? g_gpu.source.kind : 1;
    // Packs the opcode in bits 0 to 7, the polyline flag in bit 8, the word count in bits 16 to 31
    // and the form from bit 32. Opcode 0x2C with 9 words and form 1 gives 0x10009002C; for a
    // polyline the count field holds 0xFFFF.
    uint64_t parsed = uint64_t(op) | uint64_t(n < 0 ? 1 : 0) << 8 | uint64_t(uint16_t(int16_t(n))) << 16 |
                      uint64_t(form) << 32;
    gpu_render_oracle_gp0_begin_parsed(&g_oracle, kind, g_gpu.source.kind <= 4 ? g_gpu.source.kind : 0, parsed);
  }
  oracle_source_word();
}

// Keeps the source of the first word as that of the command, because g_gpu.source is replaced as
// later words arrive.
inline void latch_command_source() {
  g_gpu.cmd_source = g_gpu.source;
  g_gpu.st.gp0_cmd_source_addr = g_gpu.st.gp0_next_source_addr;
}

// A polyline has no fixed length and never reaches gp0_execute, so the counters kept there are
// raised here instead.
void polyline_start(uint32_t word, uint8_t op) {
  GpuState& s = g_gpu.st;
  latch_command_source();
  s.gp0_cmd_buf[0] = word;
  s.gp0_words_collected = 1;
  s.polyline_semi_trans = (word >> 25) & 1;
  s.polyline_has_prev = 0;
  s.polyline_color = s.polyline_prev_c = bgr555(word);
  // Set once for the whole polyline; draw_segment does not set it again.
  gr_set_semi_transparency(int(s.polyline_semi_trans), int(s.semi_transparency));
  ++g_gpu.draw_commands;
  s.gp0_state = (op & 0x10) ? kGp0ShadedPolyline : kGp0FlatPolyline;
  ++g_gpu.opcode_count[op];
}

void idle_word(uint32_t word) {
  GpuState& s = g_gpu.st;
  uint8_t op = uint8_t(word >> 24);
  int32_t n = kWordCounts.n[op];
  if (oracle_on()) oracle_begin(op, n);
  if (n < 0) return polyline_start(word, op);
  latch_command_source();
  s.gp0_cmd_buf[0] = word;
  s.gp0_words_collected = 1;
  // A single-word command runs at once and never enters the collecting state.
  if (n == 1) {
    s.gp0_words_needed = 1;
    gp0_execute();
    return;
  }
  s.gp0_state = kGp0Collecting;
  s.gp0_words_needed = n;
}

void collecting_word(uint32_t word) {
  GpuState& s = g_gpu.st;
  if (oracle_on()) oracle_source_word();
  // The longest entry in the table is 12 words, for opcode 0x3C, and that bounds this index.
  s.gp0_cmd_buf[s.gp0_words_collected++] = word;
  if (s.gp0_words_collected < s.gp0_words_needed) return;
  gp0_execute();
  // The command may have moved the parser on, as an upload does when its data is to follow.
  // Forcing the idle state here would make the first pixel word be read as an opcode.
  if (s.gp0_state == kGp0Collecting) s.gp0_state = kGp0Idle;
}

// One polyline segment, with the drawing offset applied to both ends.
void draw_segment(int32_t x1, int32_t y1, bool shaded) {
  GpuState& s = g_gpu.st;
  int32_t x0 = s.polyline_prev_x, y0 = s.polyline_prev_y;
  // A flat line uses the command's colour at both ends; a shaded one runs from the previous
  // vertex's colour to the latest.
  uint16_t c0 = shaded ? s.polyline_prev_c : s.polyline_color, c1 = s.polyline_color;
  int32_t dx = x1 - x0, dy = y1 - y0;
  // An oversized segment is dropped, but the callers still make its end the next starting point. A
  // step in x from 0 to 1024 draws nothing and the line goes on from 1024.
  if (dx < -1023 || dx > 1023 || dy < -511 || dy > 511) return;
  uint8_t op = uint8_t(s.gp0_cmd_buf[0] >> 24);
  bool suppressed = psx_gr::suppression_active();
  auto draw = [&] {
    if (shaded) gr_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    else gr_draw_line(x0, y0, x1, y1, c1);
  };
  if (suppressed) {
    draw();
  } else if (g_hooks.native_work_draw) {
    static GpuSemanticDraw record;
    // The ends already include the drawing offset, so the builder is told to subtract it. The
    // record is built before drawing and published after it.
    bool built = gpu_native_work_semantic_for_segment(x0, y0, c0, x1, y1, c1, shaded, s.polyline_semi_trans, 1,
                                                      &g_gpu.cmd_source, &record);
    draw();
    gpu_native_work_publish_draw(built ? &record : nullptr, nullptr);
  } else {
    draw();
  }
  if (!suppressed && guest_render_native_stream_enabled()) guest_render_native_stream_note_original_draw(op);
  // The oracle receives the segment even when drawing is suppressed.
  if (oracle_on()) {
    GpuOracleState st = oracle_state();
    gpu_render_oracle_polyline_segment(&g_oracle, &st, x0, y0, x1, y1);
  }
}

void polyline_end() {
  GpuState& s = g_gpu.st;
  if (oracle_on()) gpu_render_oracle_polyline_end(&g_oracle);
  // The count includes the terminator, which polyline_word has already added.
  if (material_wanted()) gpu_material_note(uint8_t(s.gp0_cmd_buf[0] >> 24), uint64_t(s.gp0_words_collected));
  s.gp0_state = kGp0Idle;
}

}  // namespace

void polyline_word(uint32_t word) {
  GpuState& s = g_gpu.st;
  if (oracle_on()) oracle_source_word();
  // Stops at the largest value instead of overflowing, since a polyline may run for any number of
  // words.
  if (s.gp0_words_collected != 0x7FFFFFFF) ++s.gp0_words_collected;
  // Computed for each word, although a colour word or a terminator makes no use of it.
  int32_t x = sign_extend11(word) + s.draw_offset_x, y = sign_extend11(word >> 16) + s.draw_offset_y;
  auto become_previous = [&] {
    s.polyline_prev_x = x;
    s.polyline_prev_y = y;
  };
  if (s.gp0_state == kGp0FlatPolyline) {
    switch (s.polyline_has_prev) {
      case 0:
        become_previous();
        s.polyline_has_prev = 1;
        return;
      case 1:  // the second vertex is never a terminator
        draw_segment(x, y, false);
        become_previous();
        s.polyline_has_prev = 2;
        return;
      default:
        if (is_terminator(word)) return polyline_end();
        draw_segment(x, y, false);
        become_previous();
        return;
    }
  }
  // The shaded steps are first vertex, colour, vertex, then colour or terminator. Two segments
  // followed by a terminator pass through 0, 1, 2, 3, 2, 3 and end. A terminator is looked for
  // only where a colour is due.
  switch (s.polyline_has_prev) {
    case 0:
      become_previous();
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 1;
      return;
    case 1:  // a colour word, never a terminator
      s.polyline_color = bgr555(word);
      s.polyline_has_prev = 2;
      return;
    case 2:
      draw_segment(x, y, true);
      become_previous();
      // Moved on only after the segment is drawn, which still needs the old colour for its first
      // end.
      s.polyline_prev_c = s.polyline_color;
      s.polyline_has_prev = 3;
      return;
    default:
      if (is_terminator(word)) return polyline_end();
      s.polyline_color = bgr555(word);
      s.polyline_has_prev = 2;
      return;
  }
}

// Runs a command that is already complete, without touching the parser state or the current word
// source. At most 16 words are copied, and a null source becomes kind 0 without an address.
void execute_whole(const uint32_t* words, uint32_t count, const GpuGp0Source* source) {
  GpuState& s = g_gpu.st;
  g_gpu.cmd_source = source ? *source : GpuGp0Source{0, kNoAddress, 0, 0};
  s.gp0_cmd_source_addr = g_gpu.cmd_source.guest_address;
  for (uint32_t i = 0; i < count && i < 16; ++i) s.gp0_cmd_buf[i] = words[i];
  s.gp0_words_collected = s.gp0_words_needed = int32_t(count);
  gp0_execute();
}

void upload_data_word(uint32_t word, const GpuGp0Source* source) {
  const GpuGp0Source saved = g_gpu.source;
  // The given source replaces the current one for this word only and is then restored. Outside an
  // upload the word is ignored.
  g_gpu.source = source ? *source : GpuGp0Source{0, kNoAddress, 0, 0};
  if (g_gpu.st.gp0_state == kGp0Upload) upload_word(word);
  g_gpu.source = saved;
}

}  // namespace psx_gpu

using namespace psx_gpu;

// Null keeps the previous source. The address is stored twice and both copies must match, because
// latch_command_source takes one from each place.
void gpu_set_gp0_source(const GpuGp0Source* source) {
  if (!source) return;
  g_gpu.source = *source;
  g_gpu.st.gp0_next_source_addr = source->guest_address;
}

void gpu_write_gp0(uint32_t word) {
  int phase = g_exec_phase;
  if (PSX_UNLIKELY(g_guest_render_native_stream_on)) {
    g_exec_phase = 4;
    if (!gpu_native_submit_gp0_word(word, &g_gpu.source)) {
      GpuNativePacketStreamSnapshot open;
      // When a packet is open, the failure is reported at the address where that packet began,
      // otherwise at this word's address.
      gpu_native_packet_stream_snapshot(&open);
      gpu_native_stream_fail("submission",
                             open.collecting ? open.packet_source.guest_address : g_gpu.source.guest_address, 2);
    }
    g_exec_phase = phase;
    g_gpu.st.gp0_next_source_addr = kNoAddress;
    return;
  }
  // Done before the word is parsed, so a deferred transaction is invalidated before the word can
  // change GPU state.
  if (PSX_UNLIKELY(g_guest_render_transaction_deferred_active)) guest_render_transaction_invalidate_deferred();
  ++g_gpu.gp0_words;
  g_exec_phase = 4;
  switch (g_gpu.st.gp0_state) {
    case kGp0Collecting:
      collecting_word(word);
      break;
    case kGp0Upload:
      upload_word(word);
      break;
    case kGp0FlatPolyline:
    case kGp0ShadedPolyline:
      polyline_word(word);
      break;
    default:
      idle_word(word);
      break;
  }
  g_exec_phase = phase;
}

int32_t gpu_gp0_command_word_count(uint8_t opcode) { return kWordCounts.n[opcode]; }

// The count covers the words before this one, command included. A flat polyline can end from its
// fourth word on. A shaded one needs at least two complete colour and vertex pairs and an even
// count, so 4 or 6 words may be followed by a terminator but 5 may not.
int gpu_gp0_polyline_terminates(uint8_t opcode, uint64_t words_so_far, uint32_t word) {
  if (!is_terminator(word)) return 0;
  if (opcode >= 0x48 && opcode <= 0x4F) return words_so_far > 2;
  if (opcode >= 0x58 && opcode <= 0x5F) return words_so_far > 3 && (words_so_far % 2) == 0;
  return 0;
}

int gpu_gp0_parser_is_idle(void) { return g_gpu.st.gp0_state == kGp0Idle; }
