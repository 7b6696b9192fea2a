// The entity shadows' capture (see entity_shadows_builder.h).
#include <cstring>

#include "game/world_map/entity_shadows/entity_shadows_builder.h"
#include "game/world_map/entity_shadows/entity_shadows_layout.h"
#include "game/world_map/world_capture_gate.h"

namespace world_entity_shadows {
namespace {

// Every read passes here: at most 147, each at an address the routine
// itself reads.
struct Gate : world_capture::BudgetedReads<Gate, WorldGuestReader, kReadBudget, OD_WORLD_ENTITY_SHADOWS_ADDRESS,
                                            OD_WORLD_ENTITY_SHADOWS_READ> {
  // Addresses learned during the capture. Each opens its own reads only once its known flag is
  // set, which has to happen after the pointer is checked.
  uint32_t queue = 0, trig = 0, cell = 0;
  bool queue_known = false, trig_known = false, cell_known = false;

  bool queue_field(uint32_t a, uint32_t offset) const {
    // The lower bound keeps the subtraction below from wrapping to a large offset.
    if (!queue_known || a < queue) return false;
    const uint32_t d = a - queue;
    // Admits one field position per entry: offset 0 for the word with x and z, offset 4 for the
    // kind.
    return d < kQueueBytes && d % kEntrySize == offset;
  }
  bool allowed32(uint32_t a) const {
    if (a % 4) return false;
    for (uint32_t k : kCoefficients)
      if (a == k) return true;
    // The matrix bounds name the last word itself: eight words lie at offsets 0 to 28.
    return a == kQueueAddress || a == kCameraX || a == kQueueCount || a == kCameraZ || a == kGridWidth ||
           (trig_known && a == trig) || within(a, kCameraMatrix, kCameraMatrix + 28) ||
           within(a, kAuxiliaryMatrix, kAuxiliaryMatrix + 28) ||
           within(a, kCellTable, kCellTable + 4 * (kCells - 1)) || queue_field(a, 0);
  }
  bool allowed16(uint32_t a) const { return a == kHeading || queue_field(a, 4); }
  bool allowed8(uint32_t a) const { return cell_known && a >= cell && a - cell < kCellBytes; }
};

// The draw area is inclusive, so left may equal right and 1023 is the largest edge.
bool request_valid(const EntityShadowCaptureRequest& r) {
  return r.sequence != 0 && r.call_site == kCaller && r.projection_distance != 0 && r.valid != 0 &&
         r.draw_left <= r.draw_right && r.draw_top <= r.draw_bottom && r.draw_right < 1024 &&
         r.draw_bottom < 1024 && r.offset_draw_x >= -1024 && r.offset_draw_x <= 1023 && r.offset_draw_y >= -1024 &&
         r.offset_draw_y <= 1023;
}

// The cell column of a coordinate: the floor by 256, then a division by 8
// that rounds toward zero (so -1 .. -1,792 still lie in column 0).
int32_t column(int16_t c) { return (int32_t(c) >> 8) / 8; }
// Bit 10 picks the half of a 2,048-unit cell and bits 7 to 9 one of eight 128-unit squares in it:
// 1500 gives half 1 and square 3. Going through uint16_t makes negative coordinates work the same
// way, so -1 gives half 1 and square 7.
uint32_t half_of(int16_t c) { return (uint32_t(uint16_t(c)) >> 10) & 1; }
uint32_t sub_of(int16_t c) { return (uint32_t(uint16_t(c)) >> 7) & 7; }

// The ground normal and height at (x, z) from the anchor vertex's
// triangle, as the routine works them out.
int ground(EntityShadowEntity& e, int16_t x, int16_t z, const int32_t k[4]) {
  // The height bytes are signed, so they must be widened through int8_t.
  const int32_t h00 = int8_t(e.h00), h10 = int8_t(e.h10), h01 = int8_t(e.h01), h11 = int8_t(e.h11);
  // The position within the 128-unit square, with 65536 as its full width: 1500 lies 92 units in,
  // which gives 92 * 512 = 47104.
  const int64_t fx = (int64_t(x) * 512) & 0xFFFF, fz = (int64_t(z) * 512) & 0xFFFF;
  // Bit 7 of the anchor's flags says which way the square is split into two triangles. When set,
  // the split runs from h00 to h11 and h00 is the base vertex; otherwise it runs from h10 to h01
  // and h10 is the base.
  const bool diagonal = (e.flags & 0x80) != 0;
  Host3dVector p, q;
  if (diagonal) {
    // The sign tells on which side of the split the point lies. The edges p and q then span that
    // triangle from the base vertex; an edge of 16 stands for 128 units, so one height step is 8
    // units.
    if (fx * k[2] - fz * k[3] < 0)
      p = {0, h01 - h00, -16}, q = {16, h11 - h00, -16};
    else
      p = {16, h11 - h00, -16}, q = {16, h10 - h00, 0};
  } else {
    // Here x is measured from h10's side of the square, hence the 65536 taken off.
    if ((fx - 65536) * k[0] - fz * k[1] < 0)
      p = {-16, h00 - h10, 0}, q = {-16, h01 - h10, -16};
    else
      p = {-16, h01 - h10, -16}, q = {0, h11 - h10, -16};
  }
  Host3dVector cross;
  uint32_t flags = 0;
  // The cross product of the two edges is normalised to length 4096, which also stores the
  // entity's normal for the build.
  if (!od_host_3d_op0(&p, &q, &cross, &flags) || !od_host_3d_vector_normal(&cross, &e.normal))
    return OD_WORLD_ENTITY_SHADOWS_DATA;
  const int32_t a = diagonal ? h00 : h10;
  const uint32_t d = uint32_t(diagonal ? fx : fx - 65536);
  // 32-bit arithmetic, as the routine's.
  const int32_t s = int32_t(uint32_t(fz) * uint32_t(e.normal.z) - d * uint32_t(e.normal.x));
  // Rules out the two divisions that have no defined result: by zero, and INT32_MIN by -1.
  if (e.normal.y == 0 || (s == INT32_MIN && e.normal.y == -1)) return OD_WORLD_ENTITY_SHADOWS_DATA;
  // The factor 8 turns height steps into world units: a flat base height of 3 gives 3 * 4096 * 8 =
  // 98304, or 24 units.
  e.height = int32_t((uint32_t(a) * 4096u + uint32_t(s / e.normal.y)) * 8u);
  return OD_WORLD_ENTITY_SHADOWS_OK;
}

int capture_entity(Gate& g, const WorldGuestReader& reader, uint32_t width, const int32_t k[4], uint32_t i,
                   EntityShadowCapture& c) {
  const uint32_t entry = g.queue + kEntrySize * i;
  uint32_t first = 0;
  uint16_t kind = 0;
  if (!g.word(entry, first) || !g.half(entry + 4, kind)) return g.code;
  if (kind > 2) return OD_WORLD_ENTITY_SHADOWS_DATA;
  if (kind == 2) c.has_kind2 = 1;
  // The guest entry holds x, z, then the kind, while raw is laid out as x, kind, z. build_record
  // decodes raw by those offsets, so the two must change together.
  const int16_t x = int16_t(first & 0xFFFF), z = int16_t(first >> 16);
  // Bytes 6 and 7 stay zero, which keeps the later eight-byte comparison well defined.
  uint8_t raw[8] = {};
  std::memcpy(raw, &x, 2);
  std::memcpy(raw + 2, &kind, 2);
  std::memcpy(raw + 4, &z, 2);
  std::memcpy(c.queue[i], raw, 8);
  EntityShadowEntity& e = c.entities[i];
  std::memcpy(e.raw, raw, 8);

  // Computed in 64 bits so that a negative row or column shows up as a negative index and is
  // refused, rather than wrapping.
  const int64_t cell = int64_t(column(z)) * width + column(x);
  if (cell < 0 || cell >= kCells) return OD_WORLD_ENTITY_SHADOWS_DATA;
  uint32_t pointer = 0;
  if (!g.word(kCellTable + 4 * uint32_t(cell), pointer)) return g.code;
  // The whole cell is checked once here, before the gate admits single bytes of it.
  if (pointer == 0 || pointer % 4 || !reader.range(reader.user, kRangeCell, pointer, kCellBytes))
    return OD_WORLD_ENTITY_SHADOWS_ADDRESS;
  g.cell = pointer;
  g.cell_known = true;
  const uint32_t block = 2 * half_of(z) + half_of(x);
  // A cell holds four blocks of 9 by 9 vertices, four bytes each. For x = 1500 and z = 300 the
  // block is 1, and the vertex 81 + 9 * 2 + 3 = 102, at offset 408. As squares run only to 7, the
  // neighbours at +4, +36 and +40 stay within the block.
  const uint32_t anchor = pointer + (81 * block + 9 * sub_of(z) + sub_of(x)) * 4;
  e.cell = pointer;
  e.anchor = anchor;
  if (!g.byte(anchor, e.h00) || !g.byte(anchor + 1, e.flags) || !g.byte(anchor + 4, e.h10) ||
      !g.byte(anchor + 36, e.h01) || !g.byte(anchor + 40, e.h11))
    return g.code;
  // Closes the byte window, so the next entity cannot read through this cell before its own
  // pointer is checked.
  g.cell_known = false;
  return ground(e, x, z, k);
}

}  // namespace
}  // namespace world_entity_shadows

int od_world_entity_shadows_source_capture(const EntityShadowCaptureRequest* request, const WorldGuestReader* reader,
                                           EntityShadowCapture* capture) {
  using namespace world_entity_shadows;
  // Cleared before any test, and filled only at the very end, so a failure leaves the caller's
  // capture all zero with valid unset.
  if (capture) std::memset(capture, 0, sizeof *capture);
  if (!request || !reader || !capture || !reader->read8 || !reader->read16 || !reader->read32 || !reader->range ||
      !request_valid(*request))
    return OD_WORLD_ENTITY_SHADOWS_ARGUMENTS;
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_ENTITY_SHADOWS_SEQUENCE;
  EntityShadowCapture c;
  std::memset(&c, 0, sizeof c);
  // The budget matches a full queue: 17 words of common data, 8 reads for each of 15 entities and
  // 10 for kind 2 make 147. An added read needs a larger budget as well as an allowed address.
  Gate g{{*reader}};
  if (!g.word(kQueueCount, c.count)) return g.code;
  if (c.count > kQueueMax) return OD_WORLD_ENTITY_SHADOWS_DATA;

  RenderMaterial& m = c.material;
  // These constants must agree with material_as_captured, or the build refuses the capture.
  m.texture_page = kPage;
  m.page_x = 14;
  m.page_y = 1;
  m.clut_x = 288;
  m.clut_y = 510;
  m.area_left = request->draw_left;
  m.area_top = request->draw_top;
  m.area_right = request->draw_right;
  m.area_bottom = request->draw_bottom;
  m.offset_x = request->offset_draw_x;
  m.offset_y = request->offset_draw_y;
  m.textured = 1;
  m.semi_transparent = 1;
  m.dither = request->dither != 0;
  m.set_mask = request->set_mask != 0;
  m.check_mask = request->check_mask != 0;
  c.offset_x = request->offset_x;
  c.offset_y = request->offset_y;
  c.projection_distance = request->projection_distance;

  // An empty queue needs no further reads and still gives a valid capture, with camera and queue
  // address left at 0.
  if (c.count > 0) {
    uint32_t queue = 0;
    if (!g.word(kQueueAddress, queue)) return g.code;
    if (queue == 0 || queue % 4 || !reader->range(reader->user, kRangeQueue, queue, kQueueBytes))
      return OD_WORLD_ENTITY_SHADOWS_ADDRESS;
    g.queue = c.queue_address = queue;
    // Set only after the range check, as it lets the entries be read.
    g.queue_known = true;
    for (uint32_t i = 0; i < 8; ++i)
      if (!g.word(kCameraMatrix + 4 * i, c.camera[i])) return g.code;
    uint32_t camera_x = 0, camera_z = 0, width = 0, k[4] = {};
    if (!g.word(kCameraX, camera_x) || !g.word(kCameraZ, camera_z) || !g.word(kGridWidth, width)) return g.code;
    // The width multiplies the row number in capture_entity, so zero or an oversized value is
    // refused first.
    if (width == 0 || width > kCells) return OD_WORLD_ENTITY_SHADOWS_DATA;
    for (uint32_t j = 0; j < 4; ++j)
      if (!g.word(kCoefficients[j], k[j])) return g.code;
    c.camera_x = int32_t(camera_x);
    c.camera_z = int32_t(camera_z);
    const int32_t coefficients[4] = {int32_t(k[0]), int32_t(k[1]), int32_t(k[2]), int32_t(k[3])};
    for (uint32_t i = 0; i < c.count; ++i)
      if (const int code = capture_entity(g, *reader, width, coefficients, i, c)) return code;
    // Known only after all entities have been read. Without a kind 2 entity these ten reads are
    // skipped.
    if (c.has_kind2) {
      for (uint32_t i = 0; i < 8; ++i)
        if (!g.word(kAuxiliaryMatrix + 4 * i, c.auxiliary[i])) return g.code;
      uint16_t heading = 0;
      if (!g.half(kHeading, heading)) return g.code;
      // The heading wraps to 4096 steps a turn, each a four-byte entry with the sine in the low
      // half and the cosine in the high half.
      g.trig = kSineTable + 4 * (heading & 0xFFFu);
      g.trig_known = true;
      uint32_t entry = 0;
      if (!g.word(g.trig, entry)) return g.code;
      c.sine = int16_t(entry & 0xFFFF);
      c.cosine = int16_t(entry >> 16);
    }
  }
  // Carried over so that the cutover preparation can refuse a capture from another observation or
  // call site.
  c.sequence = request->sequence;
  c.call_site = request->call_site;
  c.reads = g.count;
  c.bytes_read = g.bytes;
  c.valid[0] = c.valid[1] = 1;
  *capture = c;
  return OD_WORLD_ENTITY_SHADOWS_OK;
}
