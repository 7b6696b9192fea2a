// The GPU savestate section and the pending-upload capture (see
// gpu_snapshot.h).
//
// One table lists the GpuState fields in section order with their widths;
// the writer and the reader both walk it, so the format cannot drift from
// the record. Each field's bytes are its little-endian value (the host is
// little-endian, checked below). New fields go at the end of the table: a
// section of an earlier length is the same table cut short, and the fields
// it lacks keep their reset values.
//
// The reader accepts only a state the GPU can be in: a GP0 parser state
// with the words it needs, an upload or read position inside its
// rectangle, upload provenance consistent with the words received, and
// movie-frame fields that agree with their owner. Two rules are wider than
// a strict reading of the record would give, because the GPU really is in
// those states at a safe point: an upload fed by CPU stores (its words do
// not count as DMA source words, so they do not add up to the rectangle),
// and an idle or polyline parser whose word count ran past the 16-word
// command buffer (a long polyline keeps counting).
#include "runtime/gpu/gpu_snapshot.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "section fields are copied as little-endian bytes");

namespace psx_gpu {
namespace {

struct Field {
  uint16_t offset, width;
  bool is_signed;
  const char* name;
};

#define GPU_FIELD(name)                                                             \
  Field{uint16_t(offsetof(GpuState, name)), uint16_t(sizeof(GpuState::name)),       \
        std::is_signed_v<std::remove_all_extents_t<decltype(GpuState::name)>>, #name}

constexpr Field kFields[] = {
    GPU_FIELD(texpage_x), GPU_FIELD(texpage_y), GPU_FIELD(semi_transparency), GPU_FIELD(texpage_colors),
    GPU_FIELD(dither_enabled), GPU_FIELD(draw_to_display), GPU_FIELD(texture_disable),
    GPU_FIELD(texture_window_value), GPU_FIELD(set_mask_bit), GPU_FIELD(check_mask_bit),
    GPU_FIELD(interlace_field), GPU_FIELD(reverse_flag),
    GPU_FIELD(draw_area_left), GPU_FIELD(draw_area_top), GPU_FIELD(draw_area_right), GPU_FIELD(draw_area_bottom),
    GPU_FIELD(draw_offset_x), GPU_FIELD(draw_offset_y),
    GPU_FIELD(hres1), GPU_FIELD(hres2), GPU_FIELD(vres), GPU_FIELD(video_mode), GPU_FIELD(display_depth),
    GPU_FIELD(vertical_interlace), GPU_FIELD(display_disabled), GPU_FIELD(irq1_flag), GPU_FIELD(dma_direction),
    GPU_FIELD(lcf), GPU_FIELD(display_area_x), GPU_FIELD(display_area_y),
    GPU_FIELD(h_display_x1), GPU_FIELD(h_display_x2), GPU_FIELD(v_display_y1), GPU_FIELD(v_display_y2),
    GPU_FIELD(gpuread_latch), GPU_FIELD(gp0_state),
    GPU_FIELD(gp0_cmd_buf),
    GPU_FIELD(gp0_words_collected), GPU_FIELD(gp0_words_needed), GPU_FIELD(gp0_next_source_addr),
    GPU_FIELD(gp0_cmd_source_addr),
    GPU_FIELD(polyline_color), GPU_FIELD(polyline_prev_x), GPU_FIELD(polyline_prev_y), GPU_FIELD(polyline_prev_c),
    GPU_FIELD(polyline_semi_trans), GPU_FIELD(polyline_has_prev),
    GPU_FIELD(vram_write_x), GPU_FIELD(vram_write_y), GPU_FIELD(vram_write_w), GPU_FIELD(vram_write_h),
    GPU_FIELD(vram_write_col), GPU_FIELD(vram_write_row), GPU_FIELD(vram_write_remaining),
    GPU_FIELD(vram_write_source_receipt), GPU_FIELD(vram_write_source_format), GPU_FIELD(vram_write_source_words),
    GPU_FIELD(vram_write_source_valid), GPU_FIELD(mdec_scanout_candidate), GPU_FIELD(movie_frame_number),
    GPU_FIELD(movie_frame_width), GPU_FIELD(movie_frame_height), GPU_FIELD(movie_frame_complete),
    GPU_FIELD(movie_pending_owner_kind), GPU_FIELD(movie_pending_owner_receipt),
    GPU_FIELD(movie_active_owner_kind), GPU_FIELD(movie_active_owner_callback_target),
    GPU_FIELD(movie_active_owner_receipt), GPU_FIELD(movie_owner_receipt_counter),
    GPU_FIELD(vram_read_active),
    GPU_FIELD(vram_read_x), GPU_FIELD(vram_read_y), GPU_FIELD(vram_read_w), GPU_FIELD(vram_read_h),
    GPU_FIELD(vram_read_col), GPU_FIELD(vram_read_row), GPU_FIELD(vram_read_pixels), GPU_FIELD(vram_read_digest),
    GPU_FIELD(depth24_upload_span), GPU_FIELD(depth24_present_hold), GPU_FIELD(depth24_last_height),
    GPU_FIELD(movie_frame_target_y),
    // Appended fields, which an older, shorter section lacks.
    GPU_FIELD(texture_flip_x), GPU_FIELD(texture_flip_y),
};

#undef GPU_FIELD

constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr size_t kFieldsBeforeFlip = kFieldCount - 2;

// Bytes of the first `fields` fields of the section.
constexpr uint32_t section_bytes(size_t fields = kFieldCount) {
  uint32_t n = 0;
  for (size_t i = 0; i < fields; ++i) n += kFields[i].width;
  return n;
}
static_assert(section_bytes() == GPU_SNAPSHOT_BYTES, "the GPU section is 386 bytes");
static_assert(section_bytes(kFieldsBeforeFlip) == GPU_SNAPSHOT_BYTES_NO_FLIP, "the form before the flip bits");

// A field's value, sign-extended for the signed ones.
uint64_t field_value(const GpuState& s, const Field& f) {
  uint64_t v = 0;
  memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + f.offset, f.width);
  if (f.is_signed && f.width < 8 && (v >> (8 * f.width - 1)) & 1) v |= ~0ull << (8 * f.width);
  return v;
}

bool in_range(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

bool parser_ok(const GpuState& s) {
  const uint32_t x = s.gp0_cmd_buf[0] >> 24;
  const int32_t collected = s.gp0_words_collected, needed = s.gp0_words_needed;
  switch (s.gp0_state) {
    case kGp0Collecting:
      return collected > 0 && collected < needed && needed == gpu_gp0_command_word_count(uint8_t(x));
    case kGp0Upload:
      return in_range(x, 0xA0, 0xBF) && collected == 3 && needed == 3;
    case kGp0FlatPolyline:
      return in_range(x, 0x48, 0x4F) && collected > 0 && s.polyline_has_prev < 3;
    case kGp0ShadedPolyline:
      return in_range(x, 0x58, 0x5F) && collected > 0 && s.polyline_has_prev < 4;
    default:
      return true;
  }
}

// Upload position and provenance. The provenance counts DMA words only and
// stops being valid at the first word from elsewhere, so while it is valid
// the counted words are exactly the words received.
bool upload_ok(const GpuState& s) {
  if (s.gp0_state != kGp0Upload) {
    return s.vram_write_source_valid == 1 && s.vram_write_source_receipt == 0 && s.vram_write_source_format == 0 &&
           s.vram_write_source_words == 0;
  }
  const uint32_t w = s.vram_write_w, h = s.vram_write_h, col = s.vram_write_col, row = s.vram_write_row;
  if (s.vram_write_x >= 1024 || s.vram_write_y >= 512 || !in_range(w, 1, 1024) || !in_range(h, 1, 512) || col >= w ||
      row >= h)
    return false;
  const uint32_t total = w * h, p = row * w + col, words = (total + 1) >> 1;
  if ((p & 1) || p >= total) return false;
  if (s.vram_write_remaining == 0 || s.vram_write_remaining != (total - p + 1) >> 1) return false;
  const uint64_t counted = uint64_t(s.vram_write_remaining) + s.vram_write_source_words;
  if (s.vram_write_source_valid ? counted != words : counted > words) return false;
  if (s.vram_write_source_words == 0) return s.vram_write_source_receipt == 0 && s.vram_write_source_format == 0;
  if (s.vram_write_source_valid) return s.vram_write_source_receipt != 0 && s.vram_write_source_format < 4;
  if (s.vram_write_source_receipt == 0) return s.vram_write_source_format == 0;
  return s.vram_write_source_words != 1 && s.vram_write_source_format < 4;
}

bool movie_ok(const GpuState& s) {
  if (s.movie_active_owner_kind) {
    if (!s.movie_active_owner_callback_target || !s.movie_active_owner_receipt || !s.movie_owner_receipt_counter ||
        s.movie_active_owner_receipt != s.movie_owner_receipt_counter)
      return false;
  } else if (s.movie_active_owner_callback_target || s.movie_active_owner_receipt) {
    return false;
  }
  if (s.movie_frame_complete) {
    return s.mdec_scanout_candidate && s.movie_frame_width && s.movie_frame_height &&
           s.movie_active_owner_kind == s.movie_pending_owner_kind && s.movie_frame_target_y < 512 &&
           s.movie_pending_owner_receipt && s.movie_pending_owner_receipt == s.movie_active_owner_receipt;
  }
  return !s.movie_frame_number && !s.movie_pending_owner_kind && !s.movie_frame_width && !s.movie_frame_height &&
         !s.movie_frame_target_y && !s.movie_pending_owner_receipt;
}

bool read_ok(const GpuState& s) {
  if (s.vram_read_active != 1) return true;
  const uint32_t w = s.vram_read_w, h = s.vram_read_h, col = s.vram_read_col, row = s.vram_read_row;
  if (s.vram_read_x >= 1024 || s.vram_read_y >= 512 || !in_range(w, 1, 1024) || !in_range(h, 1, 512) || col >= w ||
      row >= h)
    return false;
  const uint64_t p = uint64_t(row) * w + col;
  return !(p & 1) && p < uint64_t(w) * h && p == s.vram_read_pixels;
}

bool state_ok(const GpuState& s) {
  if (s.gp0_state >= 5 || uint32_t(s.gp0_words_needed) >= 17) return false;
  if (s.texture_flip_x > 1 || s.texture_flip_y > 1) return false;
  if (s.vram_write_source_valid > 1 || s.mdec_scanout_candidate > 1 || s.movie_frame_complete > 1) return false;
  if (s.movie_pending_owner_kind > 2 || s.movie_active_owner_kind > 2) return false;
  return parser_ok(s) && upload_ok(s) && movie_ok(s) && read_ok(s);
}

}  // namespace
}  // namespace psx_gpu

using namespace psx_gpu;

uint32_t gpu_snapshot_bytes(void) { return GPU_SNAPSHOT_BYTES; }

uint32_t gpu_snapshot_write(uint8_t* out) {
  if (!out) return 0;
  GpuSectionWriter w{out, out + GPU_SNAPSHOT_BYTES, 0};
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&g_gpu.st);
  for (const Field& f : kFields) gpu_section_write_bytes(&w, base + f.offset, f.width);
  return uint32_t(w.total);
}

// The dump leaves out the read's position and digest and the 24-bit
// bookkeeping, and shows the movie frame's VRAM y beside its size.
void gpu_cosim_dump(char* buffer, size_t size) {
  if (!buffer || size < 2) return;
  buffer[0] = 0;
  size_t used = 0;
  // Appends one piece whole, or nothing (false) when it does not fit.
  const auto piece = [&](int n) {
    if (n < 0) {  // a formatting error leaves nothing
      buffer[0] = 0;
      return false;
    }
    if (size_t(n) >= size - used) {
      buffer[used] = 0;
      return false;
    }
    used += size_t(n);
    return true;
  };
  const GpuState& s = g_gpu.st;
  const auto field = [&](const Field& f) {
    return piece(snprintf(buffer + used, size - used, " %s %llx", f.name, (unsigned long long)field_value(s, f)));
  };
  const Field* target_y = nullptr;
  for (const Field& f : kFields)
    if (f.offset == offsetof(GpuState, movie_frame_target_y)) target_y = &f;
  for (const Field& f : kFields) {
    const size_t at = f.offset;
    if (at == offsetof(GpuState, vram_read_pixels) || at == offsetof(GpuState, vram_read_digest) ||
        at == offsetof(GpuState, depth24_upload_span) || at == offsetof(GpuState, depth24_present_hold) ||
        at == offsetof(GpuState, depth24_last_height) || &f == target_y)
      continue;
    if (at == offsetof(GpuState, gp0_cmd_buf)) {
      for (int i = 0; i < 16; ++i)
        if (!piece(snprintf(buffer + used, size - used, " gp0_cmd_buf%d %08x", i, s.gp0_cmd_buf[i]))) return;
      continue;
    }
    if (!field(f)) return;
    if (at == offsetof(GpuState, movie_frame_height) && !field(*target_y)) return;
  }
  piece(snprintf(buffer + used, size - used, "\n"));
}

uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
uint32_t gpu_cosim_snapshot_write(uint8_t* out) { return gpu_snapshot_write(out); }

int gpu_snapshot_read(const uint8_t* in, uint32_t length) {
  if (!in || (length != GPU_SNAPSHOT_BYTES && length != GPU_SNAPSHOT_BYTES_NO_FLIP)) return 0;
  g_gpu.vram_read_color_digest = 0;  // not saved: a restored read no longer knows it
  GpuState s = g_gpu.st;
  s.texture_flip_x = s.texture_flip_y = 0;  // what the older form means
  uint8_t* base = reinterpret_cast<uint8_t*>(&s);
  const size_t fields = length == GPU_SNAPSHOT_BYTES ? kFieldCount : kFieldsBeforeFlip;
  for (size_t i = 0; i < fields; ++i) {
    memcpy(base + kFields[i].offset, in, kFields[i].width);
    in += kFields[i].width;
  }
  if (!state_ok(s)) return 0;
  g_gpu.st = s;
  g_gpu.upload_words = s.gp0_state == kGp0Upload ? (uint32_t(s.vram_write_row) * s.vram_write_w + s.vram_write_col) / 2
                                                 : 0;
  // The widescreen layer's decisions and packet tags belong to the frames
  // before the restore. Its list-walk rank comes back with the DMA section.
  ws_reset_retained_hold();
  ws_reset_packet_state();
  gr_set_draw_area(int(s.draw_area_left), int(s.draw_area_top), int(s.draw_area_right), int(s.draw_area_bottom));
  gr_set_dither(int(s.dither_enabled));
  gr_set_mask_bits(int(s.set_mask_bit), int(s.check_mask_bit));
  gr_set_texture_window(s.texture_window_value);
  ws_sync_wide_target();
  return 1;
}

uint64_t gpu_pending_vram_upload_capture(GpuPendingVramUpload* upload, uint16_t* words, uint64_t capacity) {
  if (!upload) return 0;
  *upload = GpuPendingVramUpload{};
  const GpuState& s = g_gpu.st;
  if (s.gp0_state != kGp0Upload) return 0;
  upload->x = s.vram_write_x;
  upload->y = s.vram_write_y;
  upload->w = s.vram_write_w;
  upload->h = s.vram_write_h;
  const uint64_t n = uint64_t(s.vram_write_row) * s.vram_write_w + s.vram_write_col;
  upload->count = n;
  if (words && capacity >= n && upload->w) {
    for (uint64_t i = 0; i < n; ++i)
      words[i] = g_vram[vram_index(uint32_t(upload->x + i % upload->w), uint32_t(upload->y + i / upload->w))];
  }
  return n;
}

int gpu_pending_vram_upload_apply(const GpuPendingVramUpload* upload, const uint16_t* words, uint16_t* vram,
                                  uint64_t capacity) {
  if (!upload || !words || !vram || !upload->w || !upload->h || capacity < GPU_VRAM_PIXELS) return 0;
  if (uint64_t(upload->w) * upload->h < upload->count) return 0;
  for (uint64_t i = 0; i < upload->count; ++i)
    vram[vram_index(uint32_t(upload->x + i % upload->w), uint32_t(upload->y + i / upload->w))] = words[i];
  return 1;
}
