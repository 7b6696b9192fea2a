// The roads GPU DMA takes while the game's native render stream is on, and
// the render-transaction offer of a block while staged draws are pending.
//
// With the stream on, every GP0 word of a list, block or burst goes to the
// native GP0 submission instead of the parser, and a word it refuses ends
// the run with the native packet message. A block or burst must first be
// authenticated: by active native work, or by a preflight reservation of
// every packet against the native packet stream. This build has no packet
// stream to reserve against, so a preflight is always rejected, and no
// transaction builder stages draws, so a block is never offered.
#include <stdio.h>

#include "game/native_render/guest_render.h"
#include "runtime/core/crash_trace.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/native/gpu_native_submit.h"

// The origin of the last native-render failure, when the host provides it.
extern "C" const char* psx_native_render_fail_origin(void) __attribute__((weak));

namespace dma {
namespace {

char s_message[1024];

// Formats the native packet message: the label, the word's address and
// opcode, then the packet stream's pending packet, reservation and packet
// identities (an empty stream here: nothing pending, nothing reserved).
void format_packet_message(const char* label, uint32_t address, uint32_t opcode) {
  int n = snprintf(s_message, sizeof s_message,
                   "Native packet %s at 0x%08X opcode 0x%02X pending=0x%02X/%zu/%zu source=0x%08X "
                   "reservation=%u/%u/%zu/%zu reserved=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX "
                   "actual=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX",
                   label, address, opcode & 0xFF, 0u, size_t(0), size_t(0), 0xFFFFFFFFu, 0u, 0u, size_t(0), size_t(0),
                   0ull, 0ull, 0u, 0u, size_t(0), 0ull, 0ull, 0ull, 0u, 0u, size_t(0), 0ull);
  const char* origin = psx_native_render_fail_origin ? psx_native_render_fail_origin() : nullptr;
  if (origin && *origin && n > 0 && size_t(n) < sizeof s_message)
    snprintf(s_message + n, sizeof s_message - size_t(n), " [%s]", origin);
}

// Reserves every packet of the run against the native packet stream.
bool preflight(uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

bool produce(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  if (!count) return false;
  const uint32_t mask = memory_get_ram_word_mask();
  uint32_t a = start;
  for (uint32_t i = 0; i < count; ++i, a = (a + step) & mask) {
    const uint32_t word = psx_read_word(a);
    const GpuGp0Source src = {kind, a, a / 4, start / 4};
    if (!gpu_native_submit_gp0_word(word, &src)) {
      format_packet_message("render", a, word >> 24);
      return false;
    }
  }
  return true;
}

const char* or_text(const char* fallback) { return s_message[0] ? s_message : fallback; }

}  // namespace

void native_list_begin() {
  if (!gpu_gp0_parser_is_idle()) psx_fatal_halt("Native OT started with a pending canonical GP0 command");
  guest_render_native_stream_note_native_list();
}

void native_list_word(uint32_t address, uint32_t word, uint32_t node) {
  const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_LIST, address, address / 4, node / 4};
  if (gpu_native_submit_gp0_word(word, &src)) return;
  format_packet_message("DMA render", address, word >> 24);
  psx_fatal_halt(s_message);
}

uint32_t native_run(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  const bool block = kind == GPU_GP0_SOURCE_DMA_BLOCK;
  s_message[0] = 0;
  if (!gpu_gp0_parser_is_idle() || !(gpu_native_work_active() || preflight(kind, start, count, step))) {
    if (block) psx_fatal_halt(or_text("Native DMA block preflight rejected an unauthenticated command"));
    psx_fatal_halt("Native DMA burst preflight rejected an unauthenticated command");
  }
  s_message[0] = 0;
  if (!produce(kind, start, count, step))
    psx_fatal_halt(or_text(block ? "Native packet producer rejected a DMA block"
                                 : "Native packet producer rejected a DMA burst"));
  g_dma.ch[2].madr = (start + step * count) & memory_get_ram_word_mask();
  return count;
}

int transaction_offer(uint32_t, uint32_t) { return 0; }

}  // namespace dma
