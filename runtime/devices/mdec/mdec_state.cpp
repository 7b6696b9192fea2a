// The MDEC's savestate section, the native movie frame, the movie-activity
// queries and the diagnostics.
//
// Section 15 is 340 packed little-endian bytes followed by the parameter
// entries and the output bytes held. Cycle values are stored relative to
// the current count. A state saved before any colour decode stores the
// all-ones count and loads as "no movie yet".
//
// The native frame is each colour decode laid out as 32-bit 0xAARRGGBB
// pixels, macroblocks left to right and top to bottom at the display width,
// for renderers that show movies without the 15/24-bit VRAM round trip.
#include <stdlib.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/mdec/mdec_internal.h"
#include "runtime/gpu/gpu.h"

using psx_devices::LeReader;
using psx_devices::LeWriter;

namespace psx_mdec {
namespace {

constexpr uint32_t kVersion = 1;
// The sum is fifteen 32-bit words (60), eight flag bytes (8), two 64-byte quantisation tables
// (128), 64 scale entries of 16 bits (128), the two counts (8) and the 64-bit age (8). A field
// added to the section changes this number and the version.
constexpr uint32_t kHeaderBytes = 340;
constexpr uint32_t kMaxParams = 0x400000;
constexpr uint32_t kMaxOutput = 0x800000;
constexpr uint32_t kMaxCapacity = 2 * 0xFFFF;   // a decode of 65,535 words
constexpr uint64_t kNoDecodeStored = ~uint64_t(0);
constexpr uint64_t kFutureDecodeStored = 1000;
constexpr uint64_t kMaxStoredAge = uint64_t(1) << 40;
constexpr uint64_t kActivityStep = 338688;     // 10 ms of guest time
constexpr uint32_t kFrameFirst = 4096;
constexpr uint32_t kEventRecords = 4096;

MdecDebugEvent s_events[kEventRecords];
uint64_t s_event_count = 0;

// Age of the last colour decode in cycles. The in-memory marker kNeverDecoded is translated to the
// all-ones value here and back in mdec_snapshot_read. A decode cycle ahead of the current count
// has no valid age and is stored as a fixed 1000.
uint64_t stored_age() {
  uint64_t last = g_life.last_color_cycle;
  if (last == kNeverDecoded) return kNoDecodeStored;
  return last <= psx_cycle_count ? psx_cycle_count - last : kFutureDecodeStored;
}

// Doubles from 4096 pixels, so 320 x 240 (76,800 pixels) allocates 131,072. On failure the old
// buffer and its size stay valid.
bool grow_frame(uint32_t pixels) {
  if (pixels <= g_life.frame_alloc) return true;
  uint64_t size = g_life.frame_alloc ? g_life.frame_alloc : kFrameFirst;
  while (size < pixels) size *= 2;
  // Checked before the allocation because the size must still fit the 32-bit frame_alloc; the
  // 64-bit loop can reach 1 << 32.
  if (size > (uint64_t(1) << 31)) return false;
  void* p = realloc(g_life.frame, size_t(size) * 4);
  if (!p) return false;
  g_life.frame = static_cast<uint32_t*>(p);
  g_life.frame_alloc = uint32_t(size);
  return true;
}

// Finds a width that divides the decoded bytes into whole rows, or 0. The display width wins if it
// is a multiple of 16 and fits; otherwise the first fitting candidate does, so their order
// matters: 122,880 bytes at 2 per pixel give 320 (192 rows) although 256 (240 rows) divides too.
uint32_t frame_width(uint32_t length, uint32_t bytes_per_pixel) {
  GpuDisplayInfo info;
  memset(&info, 0, sizeof info);
  gpu_get_display_info(&info);
  uint32_t w = info.width > 0 ? uint32_t(info.width) : 0;
  if (w && w % 16 == 0 && length % (w * bytes_per_pixel) == 0) return w;
  static const uint32_t kCandidates[] = {320, 256, 368, 512, 640, 160};
  for (uint32_t c : kCandidates)
    if (length % (c * bytes_per_pixel) == 0) return c;
  return 0;
}

// Needs w and h to be multiples of 16, the frame grown to w * h pixels and as many decoded pixels
// in the output buffer.
void place_macroblocks(uint32_t w, uint32_t h, bool is24) {
  const uint8_t* src = g_mdec.out;
  uint32_t per_row = w / 16, mb_rows = h / 16;
  uint32_t mb_bytes = is24 ? 768 : 512;
  for (uint32_t m = 0; m < per_row * mb_rows; ++m) {
    const uint8_t* p = src + size_t(m) * mb_bytes;
    // At width 320 there are 20 macroblocks per row, so macroblock 21 is row 1, column 1 and
    // starts at pixel 1 * 16 * 320 + 16 = 5136.
    uint32_t* dst = g_life.frame + size_t(m / per_row) * 16 * w + (m % per_row) * 16;
    for (int y = 0; y < 16; ++y, dst += w) {
      if (is24) {
        for (int x = 0; x < 16; ++x, p += 3) dst[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      } else {
        for (int x = 0; x < 16; ++x, p += 2) {
          uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
          // Red sits in the low five bits of the 15-bit pixel and moves to the top byte of the
          // colour. The low three bits of each channel stay zero, so 31 becomes 0xF8, and bit 15
          // is dropped.
          dst[x] = 0xFF000000u | (v & 31) << 19 | ((v >> 5) & 31) << 11 | ((v >> 10) & 31) << 3;
        }
      }
    }
  }
}

}  // namespace

void capture_native_frame() {
  bool is24 = g_mdec.depth == 2;
  uint32_t bpp = is24 ? 3 : 2;
  uint32_t length = g_mdec.out_len;
  uint32_t w = length ? frame_width(length, bpp) : 0;
  if (w) {
    uint64_t h = length / (uint64_t(w) * bpp);
    uint64_t pixels = uint64_t(w) * h;
    // Only whole rows of macroblocks are laid out. If this fails, the previous frame, its size and
    // its serial stay as they were.
    if (h > 15 && h % 16 == 0 && pixels <= UINT32_MAX && grow_frame(uint32_t(pixels))) {
      place_macroblocks(w, uint32_t(h), is24);
      g_life.frame_width = w;
      g_life.frame_height = uint32_t(h);
      g_life.frame_is_24bit = is24;
      ++g_life.frame_serial;
    }
  }
  // Set even when no frame was laid out, so the activity queries count every colour decode.
  g_life.last_color_cycle = psx_cycle_count;
}

}  // namespace psx_mdec

using namespace psx_mdec;

// Summed in 64 bits; a total that does not fit the return type gives 0.
uint32_t mdec_snapshot_bytes(void) {
  uint64_t n = uint64_t(kHeaderBytes) + 2ull * g_mdec.param_count + g_mdec.out_len;
  return n > UINT32_MAX ? 0 : uint32_t(n);
}

// The buffer must hold mdec_snapshot_bytes() bytes, and the order of the writes must match the
// reads in mdec_snapshot_read.
void mdec_snapshot_write(uint8_t* out) {
  if (!out) return;
  const MdecState& m = g_mdec;
  LeWriter w(out);
  w.u32(kVersion);
  w.u32(m.command);
  w.u32(m.capacity);
  w.u32(m.last_status);
  w.u32(m.macroblocks);
  w.u32(m.blocks);
  w.u32(m.result_status);
  w.u32(m.end_position);
  w.u32(m.last_entries);
  w.u32(m.input_words);
  w.u32(m.output_words);
  w.u32(m.underflows);
  w.u32(m.out_pos);
  // Two unused words, which the reader skips.
  w.u32(0);
  w.u32(0);
  w.u8(m.bit15);
  w.u8(m.is_signed);
  w.u8(m.depth);
  w.u8(m.block);
  w.u8(m.busy);
  w.u8(m.reserved);
  w.u8(m.dma_in);
  w.u8(m.dma_out);
  w.bytes(m.luma_q, 64);
  w.bytes(m.chroma_q, 64);
  for (int16_t s : m.scale) w.u16(uint16_t(s));
  w.u32(m.param_count);
  w.u32(m.out_len);
  w.u64(stored_age());
  for (uint32_t i = 0; i < m.param_count; ++i) w.u16(m.params[i]);
  w.bytes(m.out, m.out_len);
}

// Fills a local copy and checks it before replacing g_mdec, so a rejected section leaves the
// registers and tables as they were.
int mdec_snapshot_read(const uint8_t* in, uint32_t size) {
  if (!in || size < kHeaderBytes) return 0;
  LeReader r(in, size);
  if (r.u32() != kVersion) return 0;
  MdecState m = g_mdec;
  m.command = r.u32();
  m.capacity = r.u32();
  m.last_status = r.u32();
  m.macroblocks = r.u32();
  m.blocks = r.u32();
  m.result_status = r.u32();
  m.end_position = r.u32();
  m.last_entries = r.u32();
  m.input_words = r.u32();
  m.output_words = r.u32();
  m.underflows = r.u32();
  m.out_pos = r.u32();
  r.u32();
  r.u32();
  m.bit15 = r.u8();
  m.is_signed = r.u8();
  m.depth = r.u8() & 3;
  m.block = r.u8();
  m.busy = r.u8();
  m.reserved = r.u8();
  m.dma_in = r.u8();
  m.dma_out = r.u8();
  r.bytes(m.luma_q, 64);
  r.bytes(m.chroma_q, 64);
  bool scale_ok = true;
  for (int16_t& s : m.scale) {
    s = int16_t(r.u16());
    // The range of a signed 16-bit entry shifted right by 3. The SIMD sums of the transform rely
    // on it to stay within 32 bits.
    scale_ok &= s >= -4096 && s <= 4095;  // stored already shifted by 3
  }
  uint32_t params = r.u32();
  uint32_t length = r.u32();
  uint64_t age = r.u64();
  // The entries and the bytes end the section: nothing may follow them.
  if (!scale_ok || params > kMaxParams || length > kMaxOutput || length < m.out_pos || m.capacity > kMaxCapacity ||
      r.left() != 2ull * params + length)
    return 0;
  // Incoming parameters continue at the held count, so the buffer must hold
  // the whole command, not only the entries held.
  uint32_t need = params > m.capacity ? params : m.capacity;
  if (!grow_params(need ? need : 1) || !grow_output(length ? length : 1)) return 0;
  // Growing may have moved the buffers, and the copy still holds the earlier pointers; assigning
  // it to g_mdec without this would bring those back.
  m.params = g_mdec.params;
  m.param_alloc = g_mdec.param_alloc;
  m.out = g_mdec.out;
  m.out_alloc = g_mdec.out_alloc;
  for (uint32_t i = 0; i < params; ++i) m.params[i] = r.u16();
  r.bytes(m.out, length);
  m.param_count = params;
  m.out_len = length;
  g_mdec = m;
  // Must follow the assignment: it rebuilds the transform tables from g_mdec.scale, and idct_fast
  // reads those tables.
  scale_changed();
  if (age == kNoDecodeStored) {
    g_life.last_color_cycle = kNeverDecoded;
  } else {
    if (age > kMaxStoredAge) age = kMaxStoredAge;
    // An age greater than the current count is clamped to cycle 0 instead of wrapping below it.
    g_life.last_color_cycle = age <= psx_cycle_count ? psx_cycle_count - age : 0;
  }
  return 1;
}

// The pixels stay owned by the device: the next colour decode may overwrite or move them. A
// changed serial marks a new frame even at the same address.
int mdec_native_frame_snapshot(const uint32_t** out_pixels, uint32_t* out_width, uint32_t* out_height,
                               uint32_t* out_is_24bit, uint64_t* out_serial) {
  if (!out_pixels || !out_width || !out_height || !out_is_24bit || !out_serial) return 0;
  if (!g_life.frame || !g_life.frame_width || !g_life.frame_height) return 0;
  *out_pixels = g_life.frame;
  *out_width = g_life.frame_width;
  *out_height = g_life.frame_height;
  *out_is_24bit = g_life.frame_is_24bit;
  *out_serial = g_life.frame_serial;
  return 1;
}

// True within n steps of 10 ms plus half a step: n = 3 allows 3 * 338,688 + 169,344 = 1,185,408
// cycles, and n = 0 still allows 169,344.
int mdec_recently_active(uint32_t n) {
  uint64_t last = g_life.last_color_cycle;
  if (last == kNeverDecoded || last > psx_cycle_count) return 0;
  return psx_cycle_count - last <= uint64_t(n) * kActivityStep + kActivityStep / 2;
}

// Gives -1 when there is no decode yet or its cycle lies ahead of the count.
int64_t mdec_color_age_cycles(void) {
  uint64_t last = g_life.last_color_cycle;
  if (last == kNeverDecoded || last > psx_cycle_count) return -1;
  return int64_t(psx_cycle_count - last);
}

uint32_t mdec_get_decode_count(void) { return g_life.decode_count; }

void mdec_debug_get_state(MdecDebugState* out) {
  if (!out) return;
  const MdecState& m = g_mdec;
  *out = MdecDebugState{m.command,     m.capacity,   m.param_count,   m.out_len,      m.out_pos,
                        m.depth,       m.is_signed,  m.bit15,         m.busy,         m.reserved,
                        m.dma_in,      m.dma_out,    m.last_status,   m.macroblocks,  m.blocks,
                        m.result_status, m.end_position, m.last_entries, m.input_words, m.output_words,
                        m.underflows};
}

uint64_t mdec_debug_get_event_total(void) { return s_event_count; }

// Copies sequence numbers from first up to but excluding end, oldest first, limited to those the
// ring still holds. With 5000 recorded the oldest is 904, so a request for 0 to 1000 returns 96
// events.
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecDebugEvent* out, uint32_t max) {
  if (!out) return 0;
  uint64_t lo = s_event_count > kEventRecords ? s_event_count - kEventRecords : 0;
  if (first > lo) lo = first;
  uint64_t hi = end < s_event_count ? end : s_event_count;
  uint32_t n = 0;
  for (uint64_t seq = lo; seq < hi && n < max; ++seq) out[n++] = s_events[seq % kEventRecords];
  return n;
}

// Old records stay in the array but cannot be copied, since the count bounds every copy; numbering
// restarts at 0.
void mdec_debug_clear(void) { s_event_count = 0; }

void mdec_debug_record_event(uint32_t kind, const uint32_t values[8]) {
  MdecDebugEvent& e = s_events[s_event_count % kEventRecords];
  // Clears what an overwritten record held, so values read as zero when none are passed.
  e = MdecDebugEvent{};
  e.sequence = s_event_count++;
  e.cycle = psx_cycle_count;
  e.kind = kind;
  if (values) memcpy(e.values, values, sizeof e.values);
}
