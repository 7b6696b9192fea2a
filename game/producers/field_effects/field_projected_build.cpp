// The field projected family's builders: the guest's square root and
// arctangent over its own tables, the strip row, the bands and the
// primitive of one record (see field_projected_internal.h).
#include <climits>
#include <cstdint>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_effects/field_projected_internal.h"
#include "game/world_map/native_view.h"

namespace field_projected {
namespace {

// Turns the backdrop's parameters into records for strips and bands, and each record into a host
// primitive, using integer arithmetic that truncates to 16 bits at set points. A record bound for
// a guest packet has that packet's tag read and checked first; guest memory is read here but not
// written. Results go to one of two lists, one for packets to be written and one for coverage
// alone. The square root and heading lookups at the end supply the scale and scroll that the strip
// builder receives.
inline int16_t s16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int16_t table_entry(const PsxCpuContext* ctx, uint32_t table, uint32_t index) {
  return int16_t(uint16_t(ctx->load16(table + 2 * index)));
}

// The guest reads the packet's tag and checks its length byte.
bool check_packet(const BuildInput& in, ProjectedPacketRecord& r, uint32_t highest, uint32_t last_word,
                  uint8_t tag_length) {
  // The highest address is chosen so that adding the last word's offset can't wrap: 0xFFFFFFDB +
  // 36 is 0xFFFFFFFF for a strip.
  const uint32_t a = r.packet_address;
  if (a > highest || !od_render_runtime_word_address_is_valid(a) ||
      !od_render_runtime_word_address_is_valid(a + last_word))
    return false;
  // The tag is kept because the write-back reuses its length byte when it links the packet.
  r.tag = in.ctx->load32(a);
  if ((r.tag >> 24) != tag_length) return false;
  r.tag_length = tag_length;
  return true;
}

bool append(RecordList& list, const ProjectedPacketRecord& r) {
  if (list.count > OD_FIELD_PROJECTED_MAX_RECORDS - 1) return false;
  list.records[list.count++] = r;
  return true;
}

// The precise 16.16 x of a guest x in the wide view; false when it does not
// fit in 32 signed bits.
bool wide_x(const od_native_view& view, int32_t x, bool anchored, int32_t& out) {
  // The view's width is in 16.16. An anchored x is only shifted by the margin, while others are
  // stretched so that 0 and the guest width land exactly on the view's edges. With a guest width
  // of 320 and a view of 426, x 160 becomes 213.
  const int64_t native_width = view.view_width >> 16;
  int64_t v;
  if (anchored)
    v = (int64_t(x) << 16) + int64_t(view.left_margin);
  else if (x <= 0)
    v = 0;
  else if (x >= view.guest_width)
    v = native_width << 16;
  else
    v = ((int64_t(x) * native_width << 16) + view.guest_width / 2) / view.guest_width;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

const od_native_view* wide_view(const FieldProjectedServices* services) {
  if (!services || !services->native_view) return nullptr;
  const od_native_view* v = services->native_view();
  if (!v || !v->valid || !v->host_height || !v->guest_width || !v->guest_height) return nullptr;
  // A view no wider than the guest's yields null, and the corners then carry guest coordinates
  // alone.
  return (v->view_width >> 16) > v->guest_width ? v : nullptr;
}

}  // namespace

bool build_primitive(const BuildInput& in, ProjectedPacketRecord& r) {
  RenderQuad quad;
  std::memset(&quad, 0, sizeof quad);
  RenderMaterial& m = quad.material;
  od_render_material_apply_draw_state(&m, in.draw_state);
  const ProjectedObjectEntry& e = *in.entry;
  const uint8_t grey[3] = {0x80, 0x80, 0x80};
  const uint8_t* colours[4] = {grey, grey, grey, grey};
  if (r.kind == OD_FIELD_PROJECTED_STRIP) {
    const uint16_t page = r.texture_page;
    m.texture_page = page;
    // Page word 0x0115 gives page x 5, page y 1, blend mode 0 and colour depth 2.
    m.page_x = page & 0xF;
    m.page_y = (page >> 4) & 1;
    m.clut_x = uint16_t(e.clut & 0xFFFF);
    m.clut_y = uint16_t(e.clut >> 16);
    m.semi_transparency_mode = (page >> 5) & 3;
    m.color_depth = (page >> 7) & 3;
    m.textured = 1;
    m.raw_texture = 1;
  } else if (r.kind == OD_FIELD_PROJECTED_UPPER_BAND) {
    for (auto& c : colours) c = e.colour_a;
  } else if (r.kind == OD_FIELD_PROJECTED_GRADIENT_BAND) {
    m.shading = 1;
    // The gradient ends in colour C, which the lower band also uses, so the two meet without a
    // step in colour.
    colours[0] = colours[1] = e.colour_b;
    colours[2] = colours[3] = e.colour_c;
  } else {
    for (auto& c : colours) c = e.colour_c;
  }
  const od_native_view* view = wide_view(in.services);
  for (int j = 0; j < 4; ++j) {
    RenderQuadCorner& c = quad.corners[j];
    c.x = r.x[j];
    c.y = r.y[j];
    c.u = r.u[j];
    c.v = r.v[j];
    c.r = colours[j][0];
    c.g = colours[j][1];
    c.b = colours[j][2];
    int32_t x = 0;
    // A corner whose wide x doesn't fit stays without native coordinates, and the primitive is
    // still built.
    if (view && wide_x(*view, r.x[j], r.anchored != 0, x)) {
      c.native_x = x;
      // The shift is done unsigned because y can be negative.
      c.native_y = int32_t(uint32_t(r.y[j]) << 16);
      c.native_valid = 1;
    }
  }
  return od_render_quad_build_primitive(&quad, &r.primitive) == OD_RENDER_QUAD_BUILT;
}

bool build_strips(const BuildInput& in, uint32_t pass, int32_t scroll, int16_t base_y, int32_t z, RecordList& list) {
  const Parameters& p = *in.params;
  const int32_t W = p.width, H = p.height, D = p.depth, F = p.vram_x;
  // z runs from 0 to 256, so f runs from 256 to 512 and the picture is drawn between full and half
  // size.
  const int32_t f = z + 256;
  const int32_t margin = (320 - (W * 256) / f) / 2;
  // The scaling is centred on the screen. With W 256, z 0 gives scroll - 32 and z 256 gives scroll
  // - 192; in both cases screen x 160 shows texel scroll + 128.
  const int16_t x0 = s16(scroll - margin - (z * margin) / 256);
  int32_t t = x0 % W;
  // The remainder keeps its sign in C++: -32 with W 256 becomes 224.
  if (t < 0) t += W;
  int32_t h = (H * 256) / f;
  // Pass 0 builds nothing when the base line is out of range. Pass 1 skips this test, so that an
  // off-screen backdrop still yields coverage records.
  if (pass == 0 && (base_y < 0 || base_y > H + 240)) h = 0;
  if (s16(h) <= 0) return true;
  // With no scroll, reach or scaling the backdrop is fixed to the screen, so a wide view shifts it
  // instead of stretching it.
  const uint8_t anchored = p.scroll_factor == 0 && p.base_distance == 0 && p.scale_divisor == 0;
  // The offset inside a 64-column texture page: F 650 gives 10, which is 40 texels at depth 0.
  const int32_t fo = F - 64 * (F / 64);
  const int32_t row = p.vram_y / 256;
  int32_t sum = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    const int32_t u0 = (int32_t(uint16_t(fo << (2 - D))) + t) & ((256 >> D) - 1);
    int32_t n = 256 - u0;
    // A strip ends at texel 255 of its page or at the picture's right edge, whichever comes first.
    // With W 512, F 640, D 0, f 256 and t 224, the strips take 32, 256 and 32 texels, the last one
    // cut at screen x 320.
    if (t + 256 - u0 > W) n = W - t;
    int32_t width = (n * 256) / f;
    if (s16(sum) + s16(width) > 320) {
      width = 320 - sum;
      // The texel count follows the cut width, so the last strip keeps the same scale as the
      // others.
      n = (s16(width) * f) / 256;
    }
    const int16_t column = s16((t >> (2 - D)) + F);
    const uint16_t page_x = uint16_t((column / 64) & 0xF);
    // Bit 0 of the row goes to bit 4 and bit 1 to bit 11. Row 1, depth 1 and page x 5 make 0x95.
    const uint16_t page = uint16_t(((row << 10) & 0x800) | ((row << 4) & 0x10) | ((D << 7) & 0x180) | page_x);
    ProjectedPacketRecord r;
    std::memset(&r, 0, sizeof r);
    r.kind = OD_FIELD_PROJECTED_STRIP;
    r.record_id = i;
    const int16_t left = s16(sum), right = s16(sum + width);
    const int16_t top = s16(base_y - h);
    for (int j = 0; j < 4; ++j) {
      r.x[j] = (j & 1) ? right : left;
      r.y[j] = j < 2 ? top : base_y;
      r.u[j] = uint8_t((j & 1) ? u0 + n - 1 : u0);
      r.v[j] = uint8_t(j < 2 ? p.top_v : p.top_v + H);
    }
    r.texture_page = page;
    r.packet_address = in.object + kStripPackets + kStripBuffer * in.buffer + kStripStride * i;
    r.anchored = anchored;
    if (list.count > OD_FIELD_PROJECTED_MAX_RECORDS - 1) return false;
    // One packet with an unexpected tag fails the whole row, before anything has been staged or
    // written.
    if (!check_packet(in, r, 0xFFFFFFDBu, 36, 9) || !build_primitive(in, r)) return false;
    append(list, r);
    sum += width;
    // Wraps to texel 0 at the picture's end, so the row repeats it seamlessly.
    t = s16(t + n) % W;
    if (s16(sum) >= 320) break;
  }
  return true;
}

bool build_band(const BuildInput& in, ProjectedPacketRecord& r, bool drawn, RecordList& written,
                RecordList& coverage) {
  // Kinds 1 to 3 become ids 8 to 10, clear of the strips' 0 to 7.
  r.record_id = r.kind + 7;
  if (!drawn) {
    if (!in.native_work) return true;
    // An undrawn band's packet is not looked at, so its length is set by hand; staging uses it as
    // the order value.
    r.tag_length = r.kind == OD_FIELD_PROJECTED_GRADIENT_BAND ? 8 : 5;
    return build_primitive(in, r) && append(coverage, r);
  }
  if (written.count > OD_FIELD_PROJECTED_MAX_RECORDS - 1) return false;
  const bool ok = r.kind == OD_FIELD_PROJECTED_GRADIENT_BAND ? check_packet(in, r, 0xFFFFFFDFu, 32, 8)
                                                            : check_packet(in, r, 0xFFFFFFEBu, 20, 5);
  return ok && build_primitive(in, r) && append(written, r);
}

}  // namespace field_projected

using namespace field_projected;

bool od_field_projected_guest_sqrt(const PsxCpuContext* ctx, int32_t r, uint32_t* out) {
  if (!ctx || !ctx->load16 || !out) return false;
  const uint32_t h = uint32_t(r ^ (r >> 31));
  // h is 0 for both 0 and -1, and __builtin_clz is undefined for 0.
  if (h == 0) {
    *out = 0;
    return true;
  }
  // An even shift scales r by a power of four, so the root is corrected by half of it. For r 10000
  // there are 18 leading zeros, the index is 10000 >> 6 = 156, and the entry is shifted left by 6
  // before the final shift right by 12.
  const uint32_t m = uint32_t(__builtin_clz(h)) & ~1u;
  const uint32_t i = m > 23 ? uint32_t(r) << (m - 24) : uint32_t(r) >> (24 - m);
  if (i < 64 || i > 255) return false;
  const int32_t entry = table_entry(ctx, kSqrtTable, i);
  *out = uint32_t(entry << ((31 - m) / 2)) >> 12;
  return true;
}

bool od_field_projected_guest_heading(const PsxCpuContext* ctx, int32_t dx, int32_t dz, int32_t* out) {
  if (!ctx || !ctx->load16 || !out) return false;
  if (dx == 0 && dz == 0) {
    *out = 0;
    return true;
  }
  // The guest's absolute values wrap: -INT32_MIN stays negative.
  const auto wrap_abs = [](int32_t v) { return v < 0 ? int32_t(0u - uint32_t(v)) : v; };
  const int32_t ax = wrap_abs(dx), az = wrap_abs(dz);
  // The quotient of the smaller over the larger in 1/1024 units.
  const auto quotient = [](int32_t small, int32_t large, int32_t& q) {
    // From 2^21 up, a left shift by 10 would overflow, so the divisor is reduced instead. Below
    // that, 100 over 400 gives 256.
    const int32_t divisor = (small & 0x7FE00000) ? large >> 10 : large;
    if (divisor == 0 || (divisor == -1 && small == INT32_MIN)) return false;
    q = (small & 0x7FE00000) ? small / divisor : int32_t(uint32_t(small) << 10) / divisor;
    return q >= 0 && q <= 1024;
  };
  int32_t q = 0, e = 0;
  if (az > ax) {
    if (!quotient(ax, az, q)) return false;
    e = table_entry(ctx, kAtanTable, uint32_t(q));
  } else {
    if (!quotient(az, ax, q)) return false;
    e = 1024 - table_entry(ctx, kAtanTable, uint32_t(q));
  }
  // The table covers one quadrant, and these two steps mirror it into the others. (-5, 0) gives
  // 1024 and then -1024, which the cutover masks to 3072.
  if (dz < 0) e = 2048 - e;
  if (dx < 0) e = -e;
  *out = e;
  return true;
}
