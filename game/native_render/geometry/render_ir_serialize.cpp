// The render IR's normalised byte form "ODIR" (see render_ir.h): a 40-byte
// header and then, in IR order, 64 bytes per compatibility item and 240 per
// native item, all little-endian into a zeroed buffer. Only what defines the
// picture is kept: the projective payload, depth keys and corner identities
// of the vertices are left out, so two runs that draw the same produce the
// same bytes.
#include <cstring>
#include <initializer_list>

#include "game/native_render/geometry/render_ir_internal.h"

using namespace od_render_geometry;

namespace {

class Writer {
 public:
  explicit Writer(uint8_t* at) : p_(at) {}
  void u8(uint32_t v) { *p_++ = uint8_t(v); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
  }
  void skip(size_t n) { p_ += n; }  // the buffer is zeroed

 private:
  uint8_t* p_;
};

void write_triangle(Writer& w, const RenderTriangle& t) {
  w.u8(t.index);
  w.u8(t.count);
  w.skip(2);
  for (const RenderVertex& v : t.vertices) {
    w.u32(uint32_t(v.x));
    w.u32(uint32_t(v.y));
    w.u32(uint32_t(v.u));
    w.u32(uint32_t(v.v));
    w.u8(v.r);
    w.u8(v.g);
    w.u8(v.b);
    w.skip(1);
  }
}

void write_item(Writer& w, const RenderIrItem& item) {
  const bool native = item.kind == OD_RENDER_IR_NATIVE;
  const RenderIrHeader& h = item.header;
  w.u8(item.kind);
  w.u8(h.bound);
  w.u8(uint32_t(native ? kIrNativeBytes : kIrCompatibilityBytes));
  w.skip(1);
  w.u32(h.position);
  w.u32(h.order_key);
  w.u32(h.address);
  w.u32(h.prev_address);
  w.u32(h.next_address);
  w.u32(h.next_link);
  w.u8(h.kind_tag);
  w.skip(3);
  w.u64(h.bound_scene[0]);
  w.u64(h.bound_scene[1]);
  w.u64(h.bind_word);
  w.u32(h.bind_slot);
  w.skip(4);
  if (!native) return;
  const RenderPrimitive& p = item.primitive;
  const RenderMaterial& m = p.material;
  for (uint32_t v : {m.texture_page, m.page_x, m.page_y, m.clut_x, m.clut_y, m.area_left, m.area_top,
                     m.area_right, m.area_bottom})
    w.u16(v);
  w.u16(uint16_t(m.offset_x));
  w.u16(uint16_t(m.offset_y));
  w.u8(m.color_depth);
  w.u8(m.window_mask_x);
  w.u8(m.window_mask_y);
  w.u8(m.window_offset_x);
  w.u8(m.window_offset_y);
  w.u8(m.shading);
  w.u8(m.textured);
  w.u8(m.raw_texture);
  w.u8(m.semi_transparent);
  w.u8(m.semi_transparency_mode);
  w.u8(m.dither);
  w.u8(m.set_mask);
  w.u8(m.check_mask);
  w.skip(5);
  w.u8(p.triangle_count);
  w.skip(7);
  write_triangle(w, p.triangles[0]);
  if (p.triangle_count == 2) write_triangle(w, p.triangles[1]);
  else w.skip(64);
}

// 0 with the length, else the result code.
int checked_length(const RenderIr* ir, uint64_t* out) {
  if (!is_process_owner(ir) || !out) return OD_RENDER_IR_BAD_ARGUMENT;
  if (ir->state == OD_RENDER_IR_REJECTED) return OD_RENDER_IR_REJECTED_STATE;
  if (ir->state != OD_RENDER_IR_FINALIZED) return OD_RENDER_IR_NOT_FINALIZED;
  const uint64_t length = normalized_length(*ir);
  if (length > 0xFFFFFFFFu) return OD_RENDER_IR_REJECTED_STATE;
  *out = length;
  return OD_RENDER_IR_OK;
}

}  // namespace

int od_render_ir_serialized_size(const RenderIr* ir, uint64_t* out_size) { return checked_length(ir, out_size); }

int od_render_ir_serialize_normalized(const RenderIr* ir, uint8_t* buffer, uint64_t capacity, uint64_t* out_length) {
  uint64_t length = 0;
  if (int r = checked_length(ir, &length)) return r;
  if (!out_length || (!buffer && capacity)) return OD_RENDER_IR_BAD_ARGUMENT;
  *out_length = length;
  if (capacity < length) return OD_RENDER_IR_BUFFER_TOO_SMALL;
  std::memset(buffer, 0, length);
  Writer w(buffer);
  w.u8('O');
  w.u8('D');
  w.u8('I');
  w.u8('R');
  w.u16(1);
  w.u16(uint32_t(kIrHeaderBytes));
  w.u64(ir->scene_id[0]);
  w.u64(ir->scene_id[1]);
  w.u64(ir->vram_serial);
  w.u32(uint32_t(ir->item_count));
  w.u32(uint32_t(length));
  for (uint64_t i = 0; i < ir->item_count; ++i) write_item(w, item_at(*ir, i));
  return OD_RENDER_IR_OK;
}
