// Material note and material capture, and the section byte cursors (see
// gpu_material.h). Values are copied in memory order (little-endian here).
#include "runtime/gpu/gpu_material.h"

#include <stddef.h>
#include <string.h>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"

namespace psx_gpu {
// Builds a material record from the current GPU state when a drawing command finishes and sends it
// to one place: the capture buffer while a capture is active, otherwise the render baseline. A
// capture runs from begin through any number of notes to end, each note replacing the one before,
// and abort returns it to idle. The section cursors at the end share no state with this; they move
// bytes through a caller's buffer and check the room before advancing.
uint32_t g_material_capture_active = 0;
}

using namespace psx_gpu;

// The material's head mirrors the head of a semantic draw.
static_assert(offsetof(GpuMaterialRecord, draw_left) == offsetof(GpuSemanticDraw, draw_left) &&
                  offsetof(GpuMaterialRecord, depth) == offsetof(GpuSemanticDraw, depth) &&
                  offsetof(GpuMaterialRecord, gouraud) == offsetof(GpuSemanticDraw, gouraud) &&
                  offsetof(GpuMaterialRecord, semi_mode) == offsetof(GpuSemanticDraw, semi_mode) &&
                  offsetof(GpuMaterialRecord, check_mask) == offsetof(GpuSemanticDraw, check_mask),
              "material head layout");

namespace {

struct MaterialCapture {
  uint8_t captured;
  uint8_t material[GPU_MATERIAL_HEAD_BYTES];
};
MaterialCapture s_capture;

uint32_t source_class(uint32_t kind) {
  switch (kind) {
    case GPU_GP0_SOURCE_CPU: return 3;
    case GPU_GP0_SOURCE_DMA_BLOCK:
    case GPU_GP0_SOURCE_DMA_BURST: return 2;
    case GPU_GP0_SOURCE_DMA_LIST: return 1;
    default: return 0;
  }
}

GpuMaterialRecord material_of(uint8_t op, uint64_t word_count) {
  const GpuState& s = g_gpu.st;
  GpuMaterialRecord m{};
  // The page fields are all unpacked from this one value. For 0x115, page_x is 5, page_y 1,
  // semi_mode 0 and depth 2.
  m.texpage = uint16_t(texpage_bits(s));
  m.page_x = int16_t(m.texpage & 0xF);
  m.page_y = int16_t((m.texpage >> 4) & 1);
  m.semi_mode = (m.texpage >> 5) & 3u;
  m.depth = (m.texpage >> 7) & 3u;
  // The mask keeps the top three bits and the texture bit, so polygons (0x20-0x3F) and rectangles
  // (0x60-0x7F) can match while lines (0x40-0x5F) cannot.
  m.textured = ((op & 0xE4) == 0x24 || (op & 0xE4) == 0x64) ? 1 : 0;
  if (m.textured) {
    // Word 2 holds the first texture coordinate with the CLUT in its upper half, for polygons and
    // rectangles alike. A CLUT value of 0x0043 gives x 3 * 16 = 48 and y 1.
    uint32_t clut = s.gp0_cmd_buf[2] >> 16;
    m.clut_x = int16_t((clut & 0x3F) * 16);
    m.clut_y = int16_t((clut >> 6) & 0x1FF);
  }
  GpuDrawState d;
  gpu_get_draw_state(&d);
  // Copies six 16-bit fields in one go, so their order must stay the same in both structs.
  memcpy(&m.draw_left, &d, 12);  // area and offset, in the same order
  m.window_mask_x = d.window_mask_x;
  m.window_mask_y = d.window_mask_y;
  m.window_offset_x = d.window_offset_x;
  m.window_offset_y = d.window_offset_y;
  m.gouraud = ((op >= 0x30 && op <= 0x3F) || (op >= 0x50 && op <= 0x5F)) ? 1 : 0;
  // Bit 0 counts as raw texture only on a textured command.
  m.raw_texture = m.textured && (op & 1);
  m.semi_transparent = (op >> 1) & 1;
  m.dither = d.dither;
  m.set_mask = d.set_mask;
  m.check_mask = d.check_mask;
  const GpuGp0Source& src = g_gpu.cmd_source;
  m.source_class = source_class(src.kind);
  m.source_address = src.guest_address;
  m.source_word_index = m.source_word_index_again = src.word_index;
  m.source_node = src.node;
  m.word_count = word_count;
  return m;
}

}  // namespace

void gpu_material_note(uint8_t command, uint64_t word_count) {
  if (!material_wanted()) return;
  if (gr_draw_suppression_active()) return;
  if (command < 0x20 || command > 0x7F) return;
  GpuMaterialRecord m = material_of(command, word_count);
  // An active capture takes the record away from the baseline, which does not see commands noted
  // meanwhile.
  if (g_material_capture_active) {
    memcpy(s_capture.material, &m, GPU_MATERIAL_HEAD_BYTES);
    s_capture.captured = 1;
    return;
  }
  native_render_baseline_note_material(&m);
}

int gpu_render_material_capture_begin(void) {
  if (g_material_capture_active) return 0;
  s_capture = MaterialCapture{};
  g_material_capture_active = 1;
  return 1;
}

int gpu_render_material_capture_end(uint8_t* material, uint8_t* captured) {
  // A refused call, for instance one with a null output, leaves the capture running.
  if (!g_material_capture_active || !material || !captured) return 0;
  memcpy(material, s_capture.material, GPU_MATERIAL_HEAD_BYTES);
  *captured = s_capture.captured;
  // Clears the buffer after the copy; doing it earlier would hand out zeros.
  gpu_material_capture_abort();
  return 1;
}

void gpu_material_capture_abort(void) {
  s_capture = MaterialCapture{};
  g_material_capture_active = 0;
}

int gpu_section_write_bytes(GpuSectionWriter* w, const void* bytes, size_t n) {
  if (!w) return 0;
  // With a null position only total grows, so the same section code can measure first and write
  // second.
  if (w->pos) {
    // Checked before anything moves, so a write that does not fit leaves both pos and total as
    // they were.
    if (!w->end || size_t(w->end - w->pos) < n) return 0;
    if (n) memcpy(w->pos, bytes, n);
    w->pos += n;
  }
  w->total += n;
  return 1;
}

int gpu_section_write_u64(GpuSectionWriter* w, uint64_t v) { return gpu_section_write_bytes(w, &v, sizeof v); }
int gpu_section_write_u32(GpuSectionWriter* w, uint32_t v) { return gpu_section_write_bytes(w, &v, sizeof v); }

namespace {
int read_bytes(GpuSectionReader* r, void* out, size_t n) {
  // Unlike the writer, a null position is a failure here.
  if (!r || !r->pos || !r->end || size_t(r->end - r->pos) < n) return 0;
  // A null out skips the value: the position still advances by its size.
  if (out) memcpy(out, r->pos, n);
  r->pos += n;
  return 1;
}
}  // namespace

int gpu_section_read_u32(GpuSectionReader* r, uint32_t* out) { return read_bytes(r, out, sizeof *out); }
int gpu_section_read_u16(GpuSectionReader* r, uint16_t* out) { return read_bytes(r, out, sizeof *out); }
int gpu_section_read_u64(GpuSectionReader* r, uint64_t* out) { return read_bytes(r, out, sizeof *out); }
