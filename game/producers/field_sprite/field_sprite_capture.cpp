// The field sprite capture: a sprite entry's corners and texels, the GPU
// halfwords of its texture page and CLUT, and the native capture of a whole
// sprite set at the routine's entry.
#include <cstdlib>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/record_array.h"
#include "game/producers/field_sprite/field_sprite_internal.h"

namespace field_sprite {
namespace {

// The offset of a sprite's position scaled by scale/4096, rounded toward
// zero.
int32_t scaled(int32_t value, uint32_t scale) { return int32_t(int64_t(value) * int64_t(scale) / 4096); }

// One axis: the two screen positions in drawing order and the texel run.
struct Axis {
  // Left or top first when not mirrored. Mirroring swaps the two positions, so first is then the
  // far edge, while t0 always belongs to first.
  int32_t first, second;
  uint8_t t0, t1;
};

// Places one axis. With origin 100, offset -8, size 16, texel 32 and scale 4096 the positions are
// 92 and 108 and the texels 32 and 48. Mirrored, the positions swap and the texels start one
// lower, at 31 and 47. The scale changes positions only, never the texel run.
Axis axis(int32_t origin, int16_t offset, int16_t size, int16_t texel, bool mirror, uint32_t scale) {
  const int32_t low = origin + scaled(offset, scale);
  const int32_t high = low + scaled(size, scale);
  int32_t t0 = texel;
  uint8_t run = uint8_t(size);
  if (mirror) {
    t0 = texel - 1;
    // A mirrored run can't start below texel 0, so it is held at 0 and shortened by one: texel 0
    // with size 16 gives 0 to 15.
    if (t0 < 0) {
      t0 = 0;
      run = uint8_t(run - 1);
    }
  }
  const uint8_t start = uint8_t(t0);
  // The end texel wraps at eight bits like a packet's texel byte: start 240 with a run of 16 ends
  // at 0.
  return {mirror ? high : low, mirror ? low : high, start, uint8_t(start + run)};
}

}  // namespace

// Reads the fields in use from a 28-byte entry; bytes 12 to 15 are skipped. Texels, size and
// offsets are signed, the page and CLUT fields are not.
SpriteEntry read_entry(const PsxCpuContext* ctx, uint32_t a) {
  auto h = [&](uint32_t offset) { return uint16_t(ctx->load16(a + offset)); };
  SpriteEntry e;
  e.u = int16_t(h(0)), e.v = int16_t(h(2)), e.width = int16_t(h(4)), e.height = int16_t(h(6));
  e.x_offset = int16_t(h(8)), e.y_offset = int16_t(h(10));
  e.depth = h(16), e.clut_x = h(18), e.clut_y = h(20), e.page_x = h(22), e.page_y = h(24);
  e.mirror_x = uint8_t(ctx->load8(a + 26)), e.mirror_y = uint8_t(ctx->load8(a + 27));
  return e;
}

void sprite_corners(const SpriteEntry& e, int32_t x0, int32_t y0, uint32_t scale, RenderQuadCorner c[4]) {
  const Axis x = axis(x0, e.x_offset, e.width, e.u, e.mirror_x != 0, scale);
  const Axis y = axis(y0, e.y_offset, e.height, e.v, e.mirror_y != 0, scale);
  // Bit 0 of k picks the side on x and bit 1 the side on y, so an unmirrored sprite runs top left,
  // top right, bottom left, bottom right.
  for (int k = 0; k < 4; ++k) {
    c[k].x = int16_t((k & 1) ? x.second : x.first);
    c[k].y = int16_t((k & 2) ? y.second : y.first);
    c[k].u = (k & 1) ? x.t1 : x.t0;
    c[k].v = (k & 2) ? y.t1 : y.t0;
  }
}

}  // namespace field_sprite

using namespace field_sprite;

// Packs depth into bits 7 and 8, x in steps of 64 into bits 0 to 3, and bit 8 of y into bit 4.
// Depth 1 at (640, 256) gives 0x80 | 0x0A | 0x10 = 0x9A.
uint16_t od_render_field_sprite_tpage(uint32_t depth, uint32_t x, uint32_t y) {
  const uint32_t px = uint16_t(x), py = uint16_t(y);
  return uint16_t(((depth << 7) & 0x180) | ((px >> 6) & 0xF) | ((py >> 4) & 0x10));
}

// Packs x in steps of 16 into the low six bits and nine bits of y above them: (320, 480) gives
// 0x7814. The low four bits of x are lost.
uint16_t od_render_field_sprite_clut(uint32_t x, uint32_t y) {
  return uint16_t(((y << 6) & 0x7FC0) | ((x >> 4) & 0x3F));
}

namespace {

// The highest address to which 4 can be added without wrapping.
constexpr uint32_t kLimit = 0xFFFFFFFBu;
constexpr uint32_t kEntryStride = 28;

// The set's entries and count, or false with the call rejected.
bool locate_set(const PsxCpuContext* ctx, const FieldSpriteResourceCallbacks* cb, uint32_t* out_set, uint32_t* out_n) {
  // Checks each range before reading from it, because later addresses are built from values read
  // earlier.
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6], a3 = ctx->gpr[7], sp = ctx->gpr[29];
  void* u = cb->user;
  // The stack bound keeps sp + 26, the end of the stack arguments, within 32 bits. a3 must be 0 or
  // 1, as each sprite has two packets.
  if (a0 < 1 || a0 > kLimit || sp > 0xFFFFFFE5u || a3 >= 2) return false;
  if (!cb->range_check(u, a0, 4, 4) || !cb->range_check(u, sp + 16, 10, 2)) return false;
  // The first word at a0 is the number of sets, so the index must lie below it.
  if (a1 >= ctx->load32(a0) || a1 > (kLimit - a0) / 2) return false;
  if (!cb->range_check(u, a0 + 4 + 2 * a1, 2, 2)) return false;
  const uint32_t offset = uint16_t(ctx->load16(a0 + 4 + 2 * a1));
  // Added in 64 bits, so an offset that runs past the address space is seen instead of wrapping.
  const uint64_t set = uint64_t(a0) + offset;
  if (set >= 0xFFFFFFFCu || !cb->range_check(u, uint32_t(set), 4, 2)) return false;
  const uint32_t n = uint16_t(ctx->load16(uint32_t(set)));
  if (n > (kLimit - uint32_t(set)) / kEntryStride) return false;
  // An empty set is accepted with n = 0. It must skip these tests, since n - 1 would wrap.
  if (n > 0) {
    // The last packet must end within 32 bits. With a3 = 1 and n = 3 that end is a2 + 40 + 160 +
    // 40 = a2 + 240.
    if (uint64_t(a2) + 40ull * a3 + 80ull * (n - 1) + 40 > (1ull << 32)) return false;
    if (!cb->range_check(u, uint32_t(set) + 4, kEntryStride * n, 2)) return false;
  }
  *out_set = uint32_t(set);
  *out_n = n;
  return true;
}

// The native material of an entry over the base material.
bool sprite_material(const SpriteEntry& e, const RenderMaterial& base, RenderMaterial* m) {
  // A refused depth makes the caller reject the whole set, not just this sprite.
  if (e.depth > 2) return false;
  *m = base;
  // Unlike the expected page word, the native page keeps bit 9 of page y as bit 11.
  m->texture_page = uint16_t(((e.page_y << 2) & 0x800) | od_render_field_sprite_tpage(e.depth, e.page_x, e.page_y));
  m->page_x = (e.page_x >> 6) & 0xF;
  m->page_y = (e.page_y >> 8) & 1;
  // Masked to what the CLUT halfword can hold, so native_store can pack it again without loss.
  m->clut_x = e.clut_x & 0x3F0;
  m->clut_y = e.clut_y & 0x1FF;
  m->color_depth = e.depth;
  m->textured = 1;
  m->raw_texture = 1;
  // Overrides whatever the base material brings, as packet command 0x2D is an opaque quad.
  m->semi_transparent = 0;
  m->semi_transparency_mode = 0;
  return true;
}

// The captures of a call, kept across calls so the native path allocates
// only when a set outgrows every earlier one.
struct CaptureBuffer {
  // Owned by this buffer until release_capture_buffer frees it; callers of the capture only borrow
  // it.
  FieldSpriteCapture* items = nullptr;
  uint32_t capacity = 0;
};
CaptureBuffer g_captures;

}  // namespace

namespace field_sprite {
void release_capture_buffer() {
  std::free(g_captures.items);
  g_captures = CaptureBuffer{};
}
}  // namespace field_sprite

int od_render_resident_capture_resource_templates(const PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                  const FieldSpriteResourceCallbacks* cb) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8 || !cb || !cb->issue_proof || !cb->range_check ||
      !cb->draw_state || !cb->store)
    return OD_FIELD_SPRITE_REJECTED;
  // The proof is asked for last, so none is issued for a wrong address or instruction word.
  if (od_render_runtime_physical(pc) != od_render_runtime_physical(OD_FIELD_SPRITE_ENTRY_PC) || word != OD_FIELD_SPRITE_ENTRY_WORD ||
      !cb->issue_proof(cb->user, OD_FIELD_SPRITE_ENTRY_PC))
    return OD_FIELD_SPRITE_REJECTED;
  uint32_t set = 0, n = 0;
  if (!locate_set(ctx, cb, &set, &n)) return OD_FIELD_SPRITE_REJECTED;

  GpuDrawState state;
  std::memset(&state, 0, sizeof state);
  if (!cb->draw_state(cb->user, &state)) return OD_FIELD_SPRITE_REJECTED;
  RenderMaterial base;
  std::memset(&base, 0, sizeof base);
  od_render_material_apply_draw_state(&base, &state);
  const uint32_t sp = ctx->gpr[29];
  const int32_t x0 = int16_t(ctx->load16(sp + 16)), y0 = int16_t(ctx->load16(sp + 20));
  const uint32_t scale = uint16_t(ctx->load16(sp + 24));
  // locate_set has already shown that the packets built from this base don't wrap.
  const uint32_t packets = ctx->gpr[6] + 40 * ctx->gpr[7];

  if (!producer_records::reserve(g_captures.items, g_captures.capacity, n, OD_FIELD_SPRITE_MAX_BUILDER))
    return OD_FIELD_SPRITE_NO_MEMORY;
  // Taken after the reserve, because growing the buffer may move it.
  FieldSpriteCapture* captures = g_captures.items;
  int result = OD_FIELD_SPRITE_CAPTURED;
  // One bad entry rejects the set, and store is reached only when each sprite has been built.
  for (uint32_t i = 0; i < n && result == OD_FIELD_SPRITE_CAPTURED; ++i) {
    const uint32_t entry = set + 4 + kEntryStride * i;
    const SpriteEntry e = read_entry(ctx, entry);
    RenderQuad quad;
    std::memset(&quad, 0, sizeof quad);
    if (!sprite_material(e, base, &quad.material)) {
      result = OD_FIELD_SPRITE_REJECTED;
      break;
    }
    sprite_corners(e, x0, y0, scale, quad.corners);
    if (od_render_quad_build_primitive(&quad, &captures[i].primitive) != OD_RENDER_QUAD_BUILT) {
      result = OD_FIELD_SPRITE_REJECTED;
      break;
    }
    captures[i].entry_address = entry;
    captures[i].packet_address = packets + 80 * i;
  }
  // An empty set also reaches store, with n = 0.
  if (result == OD_FIELD_SPRITE_CAPTURED && !cb->store(cb->user, ctx->gpr[6], ctx->gpr[7], captures, n))
    result = OD_FIELD_SPRITE_NOT_STORED;
  return result;
}
