// The GPU core's storage, initialisation and reset, and the small queries
// over the record: VRAM access, counters, VRAM-event plumbing.
//
// The VRAM image and the staging buffer are static (nothing in the GPU
// allocates). gpu_init clears the whole record, counters included; the core
// reset (GP1(00), and gpu_init with VRAM clearing) leaves the counters, the
// poll-hack switch and the movie owner fields alone.
#include <string.h>

#include "debug/debug_server.h"
#include "game/native_render/guest_render.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vram_dirty.h"
#include "runtime/gpu/widescreen/ws_state.h"

// Keeps the GPU record, the VRAM image and the shared counters, and reports VRAM changes to an
// optional hook. A change first advances the mutation serial, then its event takes the guest
// attribution and the serial and goes out. Start-up empties the record, sets the starting values
// that are not zero and ends in the core reset, which rebuilds the register state and hands VRAM
// to the renderer.
PSX_DEFINE int32_t g_doff_min_this = 2147483647, g_doff_max_this = -2147483647, g_doff_cnt_this = 0;
PSX_DEFINE int32_t g_doff_min_last = 0, g_doff_max_last = 0, g_doff_cnt_last = 0;
PSX_DEFINE uint64_t g_pollhack_vblank_count = 0;

namespace psx_gpu {

GpuCore g_gpu;
alignas(64) uint16_t g_vram[GPU_VRAM_PIXELS];
alignas(64) uint16_t g_staging[GPU_VRAM_PIXELS];

// The serial stops at its maximum and raises the overflow flag instead of wrapping to 0, so an old
// number is not issued twice. A checkpoint rollback turns that flag into an oracle fault.
void note_vram_mutation() {
  if (g_oracle.mutation_serial == UINT64_MAX) g_oracle.mutation_overflowed = 1;
  else ++g_oracle.mutation_serial;
}

// Without a source address the event stays as the caller filled it. The command is the top byte of
// the first word: 0xE5000123 gives 0xE5.
void attribute_event(GpuVramEvent* e) {
  const GpuState& s = g_gpu.st;
  if (s.gp0_cmd_source_addr == kNoAddress) return;
  e->source_address = s.gp0_cmd_source_addr;
  e->store_pc = g_debug_last_store_pc;
  e->function = g_debug_current_func_addr;
  e->return_address = debug_guest_ra();
  e->producer = g_gpu.cmd_source.kind;
  e->command = uint8_t(s.gp0_cmd_buf[0] >> 24);
  e->attributed = 1;
}

// Stamps the serial as it stands now, so the change must be counted before this call.
void send_vram_event(GpuVramEvent* e) {
  e->mutation_serial = g_oracle.mutation_serial;
  if (g_hooks.vram_event) g_hooks.vram_event(e);
}

// Unlike event attribution, the record goes out even when the source address is kNoAddress.
void note_diagnostic(uint32_t kind, uint32_t code, uint32_t command) {
  GuestRenderDiagnosticRecord r{};
  r.code = code;
  r.source_address = g_gpu.st.gp0_cmd_source_addr;
  r.store_pc = g_debug_last_store_pc;
  r.function = g_debug_current_func_addr;
  r.return_address = debug_guest_ra();
  r.source_kind = g_gpu.cmd_source.kind;
  r.command = command;
  guest_render_native_stream_note_diagnostic_event(kind, &r);
}

void send_whole_vram_event(uint32_t owner_kind, uint64_t owner_receipt) {
  // Counted before the hook test, so the serial advances even with no listener.
  note_vram_mutation();
  if (!g_hooks.vram_event) return;
  GpuVramEvent e{};
  e.kind = GPU_VRAM_EVENT_WHOLE;
  e.w = GPU_VRAM_WIDTH;
  e.h = GPU_VRAM_HEIGHT;
  e.pixels = g_vram;
  e.count = GPU_VRAM_PIXELS;
  e.owner_kind = owner_kind;
  e.owner_receipt = owner_receipt;
  attribute_event(&e);
  send_vram_event(&e);
}

// VRAM is static storage, zero until the GPU first draws: the first full
// reset has nothing to clear.
static bool s_vram_zero = true;

void core_reset(int full) {
  if (full) {
    if (!s_vram_zero) memset(g_vram, 0, sizeof g_vram);
    s_vram_zero = false;
    gpu_vram_dirty_mark_all();
  }
  // Follows the clear, so a full reset gives the renderer an empty image; a partial one hands over
  // VRAM with its contents kept.
  gr_init(g_vram);

  GpuState& s = g_gpu.st;
  // Fields not named below return to their defaults. The movie owner fields must be copied before
  // the assignment to s overwrites them.
  GpuState fresh{};
  fresh.movie_active_owner_kind = s.movie_active_owner_kind;
  fresh.movie_active_owner_callback_target = s.movie_active_owner_callback_target;
  fresh.movie_active_owner_receipt = s.movie_active_owner_receipt;
  fresh.movie_owner_receipt_counter = s.movie_owner_receipt_counter;
  fresh.gp0_next_source_addr = fresh.gp0_cmd_source_addr = kNoAddress;
  fresh.vram_write_source_valid = 1;
  fresh.vram_read_digest = kDigestSeed;
  fresh.display_disabled = 1;
  // With the other display fields at zero these ranges give (3072 - 512) / 10 = 256 pixels and 256
  // - 16 = 240 lines.
  fresh.h_display_x1 = 512;
  fresh.h_display_x2 = 3072;
  fresh.v_display_y1 = 16;
  fresh.v_display_y2 = 256;
  s = fresh;

  // These live outside GpuState, so the assignment above does not reach them.
  g_gpu.source = g_gpu.cmd_source = GpuGp0Source{0, kNoAddress, 0, 0};
  g_gpu.vram_read_color_digest = kDigestSeed;
  g_gpu.vram_event_pending = 0;
  g_gpu.gpustat_reads = 0;
  gpu_material_capture_abort();

  guest_render_native_stream_clear();
  ws_reset_packet_state();

  if (full) send_whole_vram_event(0, 0);
}

}  // namespace psx_gpu

using namespace psx_gpu;

void gpu_init(void) {
  static bool oracle_ready = false;
  if (!oracle_ready) {
    gpu_render_oracle_device_init(&g_oracle);
    oracle_ready = true;
  }
  g_present.fail_closed = 0;
  // After this a rollback is refused, so it cannot bring back state from before the
  // initialisation.
  checkpoint_reset();

  g_gpu = GpuCore{};
  GpuFrameStats& f = g_gpu.frame;
  f.last_command_frame = -1;
  f.last_gouraud_frame = -1000;
  f.offscreen_frame = -1;
  f.offscreen_over3_frame = -1000;
  f.offscreen_geometry_frame = -1000;
  g_gpu.split.left_frames = g_gpu.split.right_frames = 255;
  g_gpu.pollhack = -1;
  // Minimum above maximum marks an empty range while the count is 0.
  g_doff_min_this = 2147483647;
  g_doff_max_this = -2147483647;
  g_doff_cnt_this = 0;
  g_doff_min_last = g_doff_max_last = g_doff_cnt_last = 0;
  g_pollhack_vblank_count = 0;
  gpu_history_reset();

  // Must come after the record is emptied, which would otherwise wipe the reset's display ranges
  // and kNoAddress markers.
  core_reset(1);
}

// Reads through the renderer, not from g_vram directly. Negative coordinates arrive as large
// unsigned values and give 0.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
  if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT) return 0;
  return gr_vram_read(int(x), int(y));
}

uint16_t* gpu_get_vram_ptr(void) { return g_vram; }
uint32_t gpu_get_vram_bytes(void) { return sizeof g_vram; }

void gpu_set_gp0_linked_list_node(uint32_t, int is_terminator) {
  if (!is_terminator) ws_note_linked_list_node();
}

uint64_t gpu_get_gp0_count(void) { return g_gpu.gp0_words; }
uint64_t gpu_get_gp1_count(void) { return g_gpu.gp1_words; }
uint32_t gpu_get_opcode_count(uint32_t opcode) { return g_gpu.opcode_count[opcode & 0xFF]; }

void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* environment, uint64_t* transfer) {
  if (nop) *nop = g_gpu.nop_commands;
  if (fill) *fill = g_gpu.fill_commands;
  if (draw) *draw = g_gpu.draw_commands;
  if (environment) *environment = g_gpu.environment_commands;
  if (transfer) *transfer = g_gpu.transfer_commands;
}

uint64_t gpu_get_gp1_unknown_count(void) { return g_gpu.gp1_unknown; }
uint32_t gpu_get_gp1_last_unknown(void) { return g_gpu.gp1_last_unknown; }

int64_t gpu_last_gouraud_frame(void) { return g_gpu.frame.last_gouraud_frame; }
int64_t gpu_offscreen_geometry_frame(void) { return g_gpu.frame.offscreen_geometry_frame; }
