// CPU-to-VRAM writes (GP0 0xA0-0xBF and the data words of state 2) and
// VRAM-to-CPU reads (GP0 0xC0-0xDF, drained through GPUREAD).
//
// Upload data words write straight into the VRAM image, two pixels per word,
// with the mask rules; the renderer sees the whole rectangle once, at
// completion, through gr_vram_transfer_in. Coordinates wrap at 1024 x 512,
// so no word can address outside the image or the staging buffer. Each
// upload also tracks whether every data word came from one decoder output
// (RAM provenance of the DMA source words): such an upload is a movie-frame
// scan-out candidate.
#include "debug/debug_server.h"
#include "game/native_render/guest_render.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/gpu_upload.h"
#include "runtime/gpu/render/gr_backend.h"

namespace psx_gpu {
namespace {

void reset_upload_provenance() {
  GpuState& s = g_gpu.st;
  s.vram_write_source_valid = 1;
  s.vram_write_source_words = 0;
  s.vram_write_source_receipt = 0;
  s.vram_write_source_format = 0;
}

// The rectangle of a transfer command: position in word 1, size in word 2
// (a width of 0 is 1024, a height of 0 is 512).
struct Rect {
  uint16_t x, y, w, h;
};
Rect transfer_rect(const uint32_t* words) {
  uint32_t w = words[2] & 0x3FF, h = (words[2] >> 16) & 0x1FF;
  return Rect{uint16_t(words[1] & 0x3FF), uint16_t((words[1] >> 16) & 0x1FF), uint16_t(w ? w : 1024),
              uint16_t(h ? h : 512)};
}

// The first word's provenance record, compared with every later one.
}  // namespace

void provenance_check() {
  GpuState& s = g_gpu.st;
  RamProvenanceSource p;
  if (!ram_provenance_source_word(g_gpu.source.guest_address, &p) || uint32_t(p.lane_flag) != 1) {
    s.vram_write_source_valid = 0;
    return;
  }
  uint32_t format = uint32_t(p.lane_flag >> 32);
  if (s.vram_write_source_words == 1) {
    s.vram_write_source_receipt = p.sequence;
    s.vram_write_source_format = format;
  } else if (p.sequence != s.vram_write_source_receipt || format != s.vram_write_source_format) {
    s.vram_write_source_valid = 0;
  }
}

namespace {

void note_depth24_upload(uint32_t x, uint32_t w) {
  GpuState& s = g_gpu.st;
  if (!s.display_depth || w == 0 || s.depth24_present_hold > 0) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  uint32_t start = uint32_t(d.vram_x) & 0x3FF, span = (uint32_t(d.width) * 3 + 1) / 2;
  if (x < start || x >= start + span) return;
  uint32_t end = x + w < 1024 ? x + w : 1024;
  if (end > s.depth24_upload_span) s.depth24_upload_span = end;
}

GpuOracleTransfer oracle_transfer(uint32_t kind, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* data,
                                  uint64_t pixels) {
  return GpuOracleTransfer{kind, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), data, pixels};
}

}  // namespace

void upload_complete() {
  GpuState& s = g_gpu.st;
  uint32_t x = s.vram_write_x, y = s.vram_write_y, w = s.vram_write_w, h = s.vram_write_h;
  uint64_t n = uint64_t(w) * h;
  bool candidate = s.vram_write_source_valid && s.vram_write_source_receipt != 0 &&
                   s.vram_write_source_words == (n + 1) / 2;

  uint16_t* out = g_staging;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) *out++ = g_vram[vram_index(x + c, y + r)];
  gr_vram_transfer_in(int(x), int(y), int(w), int(h), g_staging);
  if (g_hooks.vram_upload_commit) g_hooks.vram_upload_commit(x, y, w, h, g_staging, n);
  note_depth24_upload(x, w);
  note_vram_mutation();

  if (oracle_on()) {
    GpuOracleState st = oracle_state();
    GpuOracleTransfer t = oracle_transfer(GPU_ORACLE_UPLOAD, x, y, w, h, g_staging, n);
    gpu_render_oracle_gp0_complete(&g_oracle, GPU_ORACLE_UPLOAD, &st, &t);
  }
  if (g_hooks.vram_event) {
    GpuVramEvent e{};
    e.kind = GPU_VRAM_EVENT_UPLOAD;
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.w = uint16_t(w);
    e.h = uint16_t(h);
    e.pixels = g_staging;
    e.count = n;
    e.detail32 = candidate ? 1 : 0;
    e.detail64 = s.vram_write_source_receipt;
    e.data0 = s.vram_write_source_format;
    e.data1 = gpu_render_oracle_capture_sequence();
    attribute_event(&e);
    send_vram_event(&e);
  }
  if (candidate) s.mdec_scanout_candidate = 1;
  s.gp0_state = kGp0Idle;
  s.vram_write_remaining = 0;
  reset_upload_provenance();
  text_xlate_vram_upload(x, y, w, h);
}

void upload_start() {
  GpuState& s = g_gpu.st;
  Rect r = transfer_rect(s.gp0_cmd_buf);
  s.vram_write_x = r.x;
  s.vram_write_y = r.y;
  s.vram_write_w = r.w;
  s.vram_write_h = r.h;
  gpu_history_upload_begin(r.x, r.y, r.w, r.h);
  s.vram_write_col = s.vram_write_row = 0;
  g_gpu.upload_words = 0;
  reset_upload_provenance();
  s.vram_write_remaining = (uint32_t(s.vram_write_w) * s.vram_write_h + 1) / 2;
  s.gp0_state = kGp0Upload;
}

void readback_start() {
  GpuState& s = g_gpu.st;
  Rect r = transfer_rect(s.gp0_cmd_buf);
  s.vram_read_x = r.x;
  s.vram_read_y = r.y;
  s.vram_read_w = r.w;
  s.vram_read_h = r.h;
  gpu_history_read_begin(r.x, r.y, r.w, r.h);
  s.vram_read_pixels = 0;
  s.vram_read_col = s.vram_read_row = 0;
  s.vram_read_digest = kDigestSeed;
  g_gpu.vram_read_color_digest = kDigestSeed;
  s.vram_read_active = 1;
}

namespace {

// The next pixel of the read, folded into both digests; false at the end.
bool read_pixel(GpuState& s, uint16_t* px) {
  uint32_t x = (uint32_t(s.vram_read_x) + s.vram_read_col) & 0x3FF;
  uint32_t y = (uint32_t(s.vram_read_y) + s.vram_read_row) & 0x1FF;
  uint16_t v = gr_vram_read(int(x), int(y));
  *px = v;
  uint8_t lo = uint8_t(v), hi = uint8_t(v >> 8);
  s.vram_read_digest = ((s.vram_read_digest ^ lo) * kDigestPrime ^ hi) * kDigestPrime;
  uint64_t& c = g_gpu.vram_read_color_digest;
  if (c) c = (c ^ lo) * kDigestPrime;
  if (c) c = (c ^ (hi & 0x7F)) * kDigestPrime;
  ++s.vram_read_pixels;
  if (++s.vram_read_col < s.vram_read_w) return true;
  s.vram_read_col = 0;
  if (++s.vram_read_row < s.vram_read_h) return true;
  s.vram_read_active = 0;
  return false;
}

void readback_complete() {
  GpuState& s = g_gpu.st;
  uint32_t x = s.vram_read_x, y = s.vram_read_y, w = s.vram_read_w, h = s.vram_read_h;
  gpu_history_read_end();
  if (g_hooks.vram_readback_complete)
    g_hooks.vram_readback_complete(x, y, w, h, s.vram_read_pixels, s.vram_read_digest);
  if (oracle_on()) {
    GpuOracleState st = oracle_state();
    GpuOracleTransfer t = oracle_transfer(GPU_ORACLE_READBACK, x, y, w, h, nullptr, (uint64_t(w) * h + 1) / 2);
    gpu_render_oracle_gp0_complete(&g_oracle, 0, &st, &t);
  }
  if (g_hooks.vram_event) {
    GpuVramEvent e{};
    e.kind = GPU_VRAM_EVENT_READBACK;
    e.x = uint16_t(x);
    e.y = uint16_t(y);
    e.w = uint16_t(w);
    e.h = uint16_t(h);
    e.count = s.vram_read_pixels;
    e.data0 = s.vram_read_digest;
    e.data1 = g_gpu.vram_read_color_digest;
    attribute_event(&e);
    send_vram_event(&e);
  }
}

// A GPUREAD read observes the GPU: an open render transaction must first let
// go. True when the read may go on.
bool read_may_observe() {
  GuestRenderTransactionSnapshot t;
  if (guest_render_transaction_snapshot(&t)) return false;
  if (t.state == GUEST_RENDER_TX_IDLE || t.state == GUEST_RENDER_TX_FINISHED) return true;
  return t.state == GUEST_RENDER_TX_ACTIVE && guest_render_transaction_abort_before_observation(3) == 2;
}

}  // namespace
}  // namespace psx_gpu

using namespace psx_gpu;

uint32_t gpu_read_gpuread(void) {
  if (!read_may_observe()) return 0;
  GpuState& s = g_gpu.st;
  if (!s.vram_read_active) return s.gpuread_latch;
  if (s.vram_read_pixels == 0) gr_vram_prepare_read(s.vram_read_x, s.vram_read_y, s.vram_read_w, s.vram_read_h);
  uint16_t lo = 0, hi = 0;
  if (read_pixel(s, &lo)) read_pixel(s, &hi);
  uint32_t word = uint32_t(hi) << 16 | lo;
  gpu_history_read_word(word);
  if (oracle_on()) gpu_render_oracle_gpuread_word(&g_oracle);
  if (!s.vram_read_active) readback_complete();
  s.gpuread_latch = word;
  return word;
}
