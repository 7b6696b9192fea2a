// The GP1 port: display control and GPU control commands, reached by 32-bit
// guest stores to 0x1F801814.
//
// A GP1 write observes the GPU, so an open render transaction of the native
// layer is first asked to abort; when it stays open the write is dropped and
// the bridge's answer returned. Commands the GPU does not know are accepted
// and ignored, as the console does, and counted.
#include "game/native_render/guest_render.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {
namespace {

constexpr uint32_t kGp1DiagCode = 120;

// Drops a half-collected command and the rest of an upload, so the next GP0 word is read as an
// opcode.
void reset_command_buffer() {
  GpuState& s = g_gpu.st;
  s.gp0_state = kGp0Idle;
  s.gp0_words_collected = s.gp0_words_needed = 0;
  s.vram_write_remaining = 0;
  s.vram_write_source_receipt = 0;
  s.vram_write_source_format = 0;
  s.vram_write_source_words = 0;
  s.vram_write_source_valid = 1;
}

// Called before the parser is reset, so a command the GP0 port has begun is not left open in the
// oracle.
void abort_oracle_command() {
  if (oracle_on()) gpu_render_oracle_gp0_abort(&g_oracle);
}

void set_display_enable(uint32_t w) {
  GpuState& s = g_gpu.st;
  uint32_t disable = w & 1;
  // Acts only on the change from enabled to disabled, so it must run before the old flag is
  // overwritten. It clears the margins of each remembered display buffer.
  if (disable && !s.display_disabled && gpu_ws_clear_reveal_enabled() && gpu_ws_mode() == 2)
    for (uint32_t i = 0; i < g_gpu.display_buffer_count; ++i)
      gr_wide_clear_margins(int(g_gpu.display_buffers[i]), 0, 512, 0, 3);
  s.display_disabled = disable;
}

// Keeps the last four distinct start columns in order of arrival. A repeat does not move its
// entry. With 0, 320, 640 and 960 stored, 512 pushes out 0.
void remember_display_buffer(uint32_t x) {
  uint32_t* list = g_gpu.display_buffers;
  uint32_t& n = g_gpu.display_buffer_count;
  for (uint32_t i = 0; i < n; ++i)
    if (list[i] == x) return;
  if (n == 4) {
    for (uint32_t i = 1; i < 4; ++i) list[i - 1] = list[i];
    n = 3;
  }
  list[n++] = x;
}

void set_display_start(uint32_t w) {
  GpuState& s = g_gpu.st;
  uint32_t x = w & 0x3FF, y = (w >> 10) & 0x1FF;
  if (x != s.display_area_x || y != s.display_area_y) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // Uses the start address still in the state, so the margins of the view being left are cleared
    // before the new address is stored.
    if (d.height) gr_native_view_clear_margins(int(s.display_area_x), int(s.display_area_y), d.height, 0);
  }
  s.display_area_x = x;
  s.display_area_y = y;
  remember_display_buffer(x);
}

void set_vertical_range(uint32_t w) {
  GpuState& s = g_gpu.st;
  s.v_display_y1 = w & 0x3FF;
  s.v_display_y2 = (w >> 10) & 0x3FF;
  if (!s.display_depth) return;
  int32_t height = int32_t(s.v_display_y2) - int32_t(s.v_display_y1);
  // Counts as a change only once an earlier height is known. An empty or inverted range also
  // counts, but leaves the last positive height in place: after 240 lines, a range of 0 ends the
  // upload span and 240 is kept for the next comparison.
  bool changed = s.depth24_last_height && (height <= 0 || uint32_t(height) != s.depth24_last_height);
  if (changed) {
    s.depth24_upload_span = 0;
    s.depth24_present_hold = 3;
  }
  if (height > 0) s.depth24_last_height = uint32_t(height);
}

void set_display_mode(uint32_t w) {
  GpuState& s = g_gpu.st;
  s.hres1 = w & 3;
  s.vres = (w >> 2) & 1;
  s.video_mode = (w >> 3) & 1;
  uint32_t depth = (w >> 4) & 1;
  // Compared before the new depth is stored; a span gathered in the other depth is dropped.
  if (depth != s.display_depth) s.depth24_upload_span = 0;
  s.display_depth = depth;
  s.vertical_interlace = (w >> 5) & 1;
  // Without interlace the field returns to 0.
  if (!s.vertical_interlace) s.interlace_field = 0;
  s.hres2 = (w >> 6) & 1;
  s.reverse_flag = (w >> 7) & 1;
}

// The answer goes into the GPUREAD latch. A selector without a case leaves the earlier value
// there.
void gpu_info(uint32_t w) {
  GpuState& s = g_gpu.st;
  switch (w & 0xF) {
    case 2: s.gpuread_latch = s.texture_window_value; break;
    // Packs the corner as the E3 word carries it: left 0 and top 256 give 0x40000.
    case 3: s.gpuread_latch = s.draw_area_top << 10 | s.draw_area_left; break;
    case 4: s.gpuread_latch = s.draw_area_bottom << 10 | s.draw_area_right; break;
    case 5:
      // Signed offsets go back to 11-bit fields, so a y of -1 with x 0 gives 0x3FF800.
      s.gpuread_latch = ((uint32_t(s.draw_offset_y) << 11) & 0x3FF800) | (uint32_t(s.draw_offset_x) & 0x7FF);
      break;
    case 7: s.gpuread_latch = 2; break;
    case 8: s.gpuread_latch = 0; break;
    default: break;
  }
}

void note_unknown(uint32_t word) {
  ++g_gpu.gp1_unknown;
  g_gpu.gp1_last_unknown = word;
  note_diagnostic(GUEST_RENDER_DIAG_GP1_UNKNOWN, kGp1DiagCode, word);
}

// Runs after the command has taken effect, so the oracle gets the new display settings. Its result
// becomes the result of the GP1 write, which is 0 when the oracle is off.
int report_to_oracle() {
  if (!oracle_on()) return 0;
  const GpuState& s = g_gpu.st;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  GpuOracleDisplay o{};
  o.x = uint16_t(s.display_area_x);
  o.y = uint16_t(s.display_area_y);
  o.h_x1 = uint16_t(s.h_display_x1);
  o.h_x2 = uint16_t(s.h_display_x2);
  o.v_y1 = uint16_t(s.v_display_y1);
  o.v_y2 = uint16_t(s.v_display_y2);
  o.width = uint16_t(d.width);
  o.height = uint16_t(d.height);
  o.flags = int16_t((d.is_24bit ? 1 : 0) | (d.interlaced ? 2 : 0));
  return gpu_render_oracle_gp1_complete(&g_oracle, &o);
}

}  // namespace
}  // namespace psx_gpu

using namespace psx_gpu;

int gpu_write_gp1(uint32_t word) {
  GuestRenderTransactionSnapshot t;
  // A snapshot that fails ends the write with its own code, before anything is counted or changed.
  if (int r = guest_render_transaction_snapshot(&t)) return r;
  if (t.state == GUEST_RENDER_TX_ACTIVE) {
    int a = guest_render_transaction_abort_before_observation(1);
    // Only the answer 2 lets the write go on; another answer is returned to the caller and the
    // word has no effect.
    if (a != 2) return a;
  } else if (t.state != GUEST_RENDER_TX_IDLE && t.state != GUEST_RENDER_TX_FINISHED) {
    return int(t.state);
  }

  ++g_gpu.gp1_words;
  GpuState& s = g_gpu.st;
  // Six bits select the command, so the top two bits of the byte are ignored and 0x44 acts as
  // 0x04.
  uint32_t command = (word >> 24) & 63;
  switch (command) {
    case 0x00:
      abort_oracle_command();
      core_reset(0);
      break;
    case 0x01:
      abort_oracle_command();
      reset_command_buffer();
      break;
    case 0x02: s.irq1_flag = 0; break;
    case 0x03: set_display_enable(word); break;
    case 0x04: s.dma_direction = word & 3; break;
    case 0x05: set_display_start(word); break;
    case 0x06:
      s.h_display_x1 = word & 0xFFF;
      s.h_display_x2 = (word >> 12) & 0xFFF;
      break;
    case 0x07: set_vertical_range(word); break;
    case 0x08: set_display_mode(word); break;
    default:
      // All sixteen opcodes of this range behave alike; the low bits of the word choose what is
      // read.
      if (command >= 0x10 && command <= 0x1F) {
        gpu_info(word);
        break;
      }
      note_unknown(word);
      // Returns without a report to the oracle, since no display state has changed.
      return 0;
  }
  return report_to_oracle();
}

// Returns the number stored, not the number copied, so a call with a null out can ask for the size
// first. The oldest entry comes first.
uint32_t gpu_get_display_buffers(uint32_t* out, uint32_t capacity) {
  uint32_t n = g_gpu.display_buffer_count;
  for (uint32_t i = 0; out && i < n && i < capacity; ++i) out[i] = g_gpu.display_buffers[i];
  return n;
}
