/*
 * Keeps a CPU copy of the 1024 x 512 word texture and sends GL only the bounding rectangle of what
 * changed. A whole image is compared with the copy to find that rectangle; upload and restore
 * operations edit the copy first and send their joint rectangle once. A per-row bitmap records
 * which 64-word blocks the uploads touched, so a restore copies back just those. That relies on
 * the base image given to restores being the one last uploaded whole, with the bitmap cleared at
 * that point.
 */
#include "render/native_gpu/worker/native_vram_mirror.h"

#include <string.h>

#include <algorithm>

#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/worker/native_mip_cache.h"
#include "render/native_gpu/worker/native_programs.h"

namespace {

uint16_t s_mirror[NATIVE_VRAM_WORDS];
uint16_t s_dirty[512];
uint32_t s_valid;

// Half-open on both axes. It starts inverted (1024 to 0, 512 to 0), so it counts as empty and the
// first grow sets its bounds exactly.
struct Rect {
  uint32_t c0 = 1024, c1 = 0, r0 = 512, r1 = 0;
  void grow(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    c0 = std::min(c0, x0), c1 = std::max(c1, x1), r0 = std::min(r0, y0), r1 = std::max(r1, y1);
  }
  bool empty() const { return c0 >= c1 || r0 >= r1; }
};

// Uploads the mirror's rectangle to the word texture on unit 0.
void upload_rect(const Rect& r) {
  g_gl.ActiveTexture(GL_TEXTURE0 + NATIVE_UNIT_WORDS);
  g_gl.BindTexture(GL_TEXTURE_2D, g_native_program.words_texture);
  const bool narrow = r.c1 - r.c0 < 1024;
  // A narrower rectangle is read out of rows that are still 1,024 words apart, so GL needs the row
  // length. It goes back to 0 afterwards because other texture uploads share this state.
  if (narrow) g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
  g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, GLint(r.c0), GLint(r.r0), GLsizei(r.c1 - r.c0), GLsizei(r.r1 - r.r0),
                     GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_mirror + size_t(r.r0) * 1024 + r.c0);
  if (narrow) g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

bool row_equal(const uint16_t* image, uint32_t y) {
  return memcmp(image + size_t(y) * 1024, s_mirror + size_t(y) * 1024, 2048) == 0;
}

// Widens [b0, b1) (64-word blocks) by the blocks of row y that differ.
void widen_blocks(const uint16_t* image, uint32_t y, uint32_t* b0, uint32_t* b1) {
  const uint16_t* a = image + size_t(y) * 1024;
  const uint16_t* m = s_mirror + size_t(y) * 1024;
  // Searching only outside the known range keeps later rows cheap: with [3, 7) found, blocks 0 to
  // 2 are tried upwards and 15 to 7 downwards.
  for (uint32_t b = 0; b < *b0; ++b)
    if (memcmp(a + b * 64, m + b * 64, 128)) {
      *b0 = b;
      break;
    }
  for (uint32_t b = 16; b > *b1; --b)
    if (memcmp(a + (b - 1) * 64, m + (b - 1) * 64, 128)) {
      *b1 = b;
      break;
    }
}

void restore_dirty(const uint16_t* base, Rect* changed) {
  for (uint32_t y = 0; y < 512; ++y) {
    uint32_t bits = s_dirty[y];
    if (!bits) continue;
    s_dirty[y] = 0;
    for (uint32_t b = 0; b < 16;) {
      if (!(bits >> b & 1u)) {
        ++b;
        continue;
      }
      // Neighbouring set bits become one copy: bits 0x0E give b = 1 and e = 4, so words 64 to 255
      // go in a single memcpy of 384 bytes.
      uint32_t e = b;
      while (e < 16 && (bits >> e & 1u)) ++e;
      const size_t at = size_t(y) * 1024 + b * 64;
      memcpy(s_mirror + at, base + at, size_t(e - b) * 128);
      changed->grow(b * 64, e * 64, y, y + 1);
      b = e;
    }
  }
}

void apply_upload(const NativeWorkItem& item, const NativeWorkOp& op, Rect* changed) {
  const uint32_t h = op.h ? uint32_t(op.h) : 1u;
  if (op.x < 0 || op.y < 0 || op.w <= 0 || uint64_t(op.x) + uint64_t(op.w) > 1024 ||
      uint64_t(op.y) + h > 512)
    return;
  const uint32_t x = uint32_t(op.x), y = uint32_t(op.y), w = uint32_t(op.w);
  if (uint64_t(op.byte_offset) + uint64_t(w) * h * 2 > item.byte_count) return;
  const uint8_t* src = item.bytes + op.byte_offset;
  for (uint32_t r = 0; r < h; ++r) memcpy(s_mirror + size_t(y + r) * 1024 + x, src + size_t(r) * w * 2, size_t(w) * 2);
  // Marks every block the columns touch, partly covered ones too: x = 100, w = 50 ends at word
  // 149, so blocks 1 and 2, (8 - 1) & ~(2 - 1) = 6.
  const uint32_t bits = ((2u << ((x + w - 1) / 64)) - 1u) & ~((1u << (x / 64)) - 1u);
  for (uint32_t r = y; r < y + h; ++r) s_dirty[r] = uint16_t(s_dirty[r] | bits);
  changed->grow(x, x + w, y, y + h);
}

}  // namespace

const uint16_t* native_vram_mirror(void) { return s_mirror; }
const uint16_t* native_vram_dirty_rows(void) { return s_dirty; }
uint32_t native_vram_words_valid(void) { return s_valid; }
void native_vram_words_invalidate(void) { s_valid = 0; }
void native_vram_dirty_clear(void) { memset(s_dirty, 0, sizeof(s_dirty)); }

void native_vram_words_upload(const uint16_t* image) {
  if (!s_valid) {
    memcpy(s_mirror, image, sizeof(s_mirror));
    if (native_mip_cache_entries()) native_mip_cache_mark_all_stale();
    Rect all;
    all.grow(0, 1024, 0, 512);
    upload_rect(all);
    s_valid = 1;
    return;
  }
  if (memcmp(image, s_mirror, sizeof(s_mirror)) == 0) return;
  // The memcmp above found a difference, so both row searches stop inside the image.
  uint32_t first = 0, last = 511;
  while (row_equal(image, first)) ++first;
  while (row_equal(image, last)) --last;
  // Column blocks: the first and last rows, then those between, until the
  // range covers every block.
  uint32_t b0 = 16, b1 = 0;
  widen_blocks(image, first, &b0, &b1);
  if (last != first) widen_blocks(image, last, &b0, &b1);
  for (uint32_t y = first + 1; y < last && (b0 > 0 || b1 < 16); ++y) widen_blocks(image, y, &b0, &b1);
  if (native_mip_cache_entries()) native_mip_cache_mark_all_stale();
  Rect r;
  r.grow(b0 * 64, b1 * 64, first, last + 1);
  if (r.c1 - r.c0 == 1024) {
    memcpy(s_mirror + size_t(r.r0) * 1024, image + size_t(r.r0) * 1024, size_t(r.r1 - r.r0) * 2048);
  } else {
    for (uint32_t y = r.r0; y < r.r1; ++y)
      memcpy(s_mirror + size_t(y) * 1024 + r.c0, image + size_t(y) * 1024 + r.c0, size_t(r.c1 - r.c0) * 2);
  }
  upload_rect(r);
  s_valid = 1;
}

uint32_t native_vram_operation_group(NativeWorkItem* item, uint32_t index, uint32_t end,
                                     const uint16_t* base_image) {
  Rect changed;
  for (; index < end; ++index) {
    const NativeWorkOp& op = item->ops[index];
    if (op.kind == NATIVE_OP_RESTORE_VRAM) {
      if (base_image) restore_dirty(base_image, &changed);
    } else if (op.kind == NATIVE_OP_UPLOAD_VRAM) {
      apply_upload(*item, op, &changed);
    } else {
      break;
    }
  }
  // Rejected uploads, and restores without a dirty block, leave the rectangle empty, and then
  // neither the texture nor the mip cache is touched. Otherwise the union may span words that
  // nobody changed; sending them again does no harm, as the mirror holds their current values.
  if (changed.empty()) return index;
  ++item->vram_uploads;
  upload_rect(changed);
  if (native_mip_cache_entries()) native_mip_cache_mark_rect_stale(changed.r0, changed.r1, changed.c0, changed.c1);
  return index;
}
