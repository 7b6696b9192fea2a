// The effects' capture (see effects_builder.h).
#include <cstring>
#include <initializer_list>

#include "game/world_map/effects/effects_builder.h"
#include "game/world_map/effects/effects_layout.h"
#include "game/world_map/world_capture_gate.h"
#include "game/world_map/world_producer_common.h"

namespace world_effects {
namespace {

using world_common::kLow29;

// The record array lies whole in main RAM, in any of its segment forms:
// the capture reads it with plain loads, and a read elsewhere could reach
// a device register.
bool array_in_ram(uint32_t a) { return world_common::in_main_ram(a, kArrayBytes); }

// Reads go through word and half, which leave the reason for a failure in code. The budget is
// exact for a full array: 121 fixed reads (1 pointer, 16 matrix words, 80 corner words, 20 texture
// words, 4 camera and map words) plus 256 records of 11 reads each make 2937. Adding a read means
// raising kReadBudget.
struct Gate : world_capture::BudgetedReads<Gate, WorldSourceReader, kReadBudget, OD_WORLD_EFFECTS_BUDGET,
                                            OD_WORLD_EFFECTS_READ> {
  uint32_t array = 0;
  bool array_known = false;

  // Accepts an address if it falls on one of the listed fields of some record. Array + 176 is
  // record 2, offset 24, the life field. Nothing matches until the array's address is known, and
  // testing a < array first keeps the subtraction from wrapping.
  bool record_field(uint32_t a, uint32_t last, std::initializer_list<uint32_t> offsets) const {
    if (!array_known || a < array || a - array > last) return false;
    const uint32_t offset = (a - array) % kRecordSize;
    for (uint32_t o : offsets)
      if (offset == o) return true;
    return false;
  }
  // The upper limits are the last word of each table, such as 28 for eight words and 316 for
  // eighty.
  bool allowed32(uint32_t a) const {
    if (a % 4) return false;
    return a == kRecordArray || a == kCameraX || a == kCameraZ || a == kMapWidth || a == kMapDepth ||
           within(a, kCameraMatrix, kCameraMatrix + 28) || within(a, kAuxiliaryMatrix, kAuxiliaryMatrix + 28) ||
           within(a, kUvs, kUvs + 76) || within(a, kCorners, kCorners + 316) ||
           within(a, kSineTable, kSineTableLast) ||
           record_field(a, kArrayBytes - 4, {kPosition, kPosition + 4, kPosition + 8, kLife, kScale, kColour, kFlags});
  }
  // No alignment test is needed: the array is word aligned, the record size is a multiple of 4 and
  // these offsets are even.
  bool allowed16(uint32_t a) const { return record_field(a, kArrayBytes - 2, {kAngle, kTemplate, kPage}); }
};

// The caller is compared without its segment bits, so 0x80071AA8 and 0xA0071AA8 both pass. The
// area's edges are inclusive, so a single pixel column or row is accepted.
bool request_valid(const WorldEffectsRequest& r) {
  return r.sequence != 0 && (r.caller & kLow29) == kCallerLow && r.margin <= 0x7FFFFEBF &&
         r.projection_distance != 0 && r.valid != 0 && r.area_left <= r.area_right && r.area_top <= r.area_bottom &&
         r.area_right < 1024 && r.area_bottom < 1024 && r.drawing_offset_x >= -1024 && r.drawing_offset_x <= 1023 &&
         r.drawing_offset_y >= -1024 && r.drawing_offset_y <= 1023;
}

// An inactive record costs one read and leaves its slot zeroed with present at 0. A template above
// 9 fails the whole capture, not just this record.
int capture_slot(Gate& g, uint32_t base, WorldEffectsSlot& s, uint32_t& active) {
  uint16_t template_index = 0;
  if (!g.half(base + kTemplate, template_index)) return g.code;
  if (template_index == 0) return OD_WORLD_EFFECTS_OK;
  if (template_index > 9) return OD_WORLD_EFFECTS_DATA;
  s.template_index = uint8_t(template_index);
  s.present = 1;
  ++active;
  uint16_t angle = 0, page = 0;
  uint32_t x, y, z, life, scale, colour, flags;
  if (!g.half(base + kAngle, angle) || !g.word(base + kPosition, x) || !g.word(base + kPosition + 4, y) ||
      !g.word(base + kPosition + 8, z) || !g.word(base + kLife, life) || !g.word(base + kScale, scale) ||
      !g.word(base + kColour, colour) || !g.word(base + kFlags, flags) || !g.half(base + kPage, page))
    return g.code;
  s.angle = int16_t(angle);
  s.x = int32_t(x);
  s.y = int32_t(y);
  s.z = int32_t(z);
  s.life = life;
  // One word holds both scales, x in the low half and y in the high half.
  s.x_scale = uint16_t(scale);
  s.y_scale = uint16_t(scale >> 16);
  s.red = uint8_t(colour);
  s.green = uint8_t(colour >> 8);
  s.blue = uint8_t(colour >> 16);
  s.rotate = (flags & kRotateBit) != 0;
  s.page = page;
  if (s.rotate) {
    // The table is indexed by the angle's size and the sign put back on the sine alone, as cosine
    // is the same for both signs. Angle -100 reads entry 100 and negates its sine. Widening first
    // lets -32768 be negated, and the mask brings angles past 4095 round again, so 4196 also reads
    // entry 100.
    const int32_t magnitude = s.angle < 0 ? -int32_t(s.angle) : s.angle;
    uint32_t entry = 0;
    if (!g.word(kSineTable + 4 * (uint32_t(magnitude) & 0xFFF), entry)) return g.code;
    const int16_t sine = int16_t(entry & 0xFFFF);
    s.sine = s.angle < 0 ? int16_t(-sine) : sine;
    s.cosine = int16_t(entry >> 16);
  }
  return OD_WORLD_EFFECTS_OK;
}

}  // namespace
}  // namespace world_effects

int od_world_effects_source_capture(const WorldEffectsRequest* request, const WorldSourceReader* reader,
                                    WorldEffectsSource* source) {
  using namespace world_effects;
  // Cleared before any check and filled only at the very end, so a failed capture leaves the
  // caller's source all zero.
  if (source) std::memset(source, 0, sizeof *source);
  if (!request || !reader || !source || !reader->read16 || !reader->read32 || !request_valid(*request))
    return OD_WORLD_EFFECTS_ARGUMENTS;
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_EFFECTS_SEQUENCE;
  // Static, so captures must not overlap; it is cleared on each call because an earlier failure
  // may have left it half filled.
  static WorldEffectsSource s;
  std::memset(&s, 0, sizeof s);
  Gate g{{*reader}};
  uint32_t a = 0;
  if (!g.word(kRecordArray, a)) return g.code;
  // kArrayMax keeps the address plus 19,456 bytes from passing 0xFFFFFFFF.
  if (a % 4 || a > kArrayMax || !array_in_ram(a)) return OD_WORLD_EFFECTS_DATA;
  // Set only after the checks above, since from here on the gate allows record reads relative to
  // this address.
  g.array = a;
  g.array_known = true;
  for (uint32_t i = 0; i < 8; ++i)
    if (!g.word(kCameraMatrix + 4 * i, s.camera[i]) || !g.word(kAuxiliaryMatrix + 4 * i, s.auxiliary[i])) return g.code;
  for (uint32_t v = 0; v < 40; ++v) {
    uint32_t xy, zp;
    if (!g.word(kCorners + 8 * v, xy) || !g.word(kCorners + 8 * v + 4, zp)) return g.code;
    // Each vertex is two words: x and y in the first, z and the fourth half-word in the second.
    s.corners[v] = {int16_t(xy & 0xFFFF), int16_t(xy >> 16), int16_t(zp & 0xFFFF), int16_t(zp >> 16)};
  }
  for (uint32_t w = 0; w < 20; ++w) {
    uint32_t pair;
    if (!g.word(kUvs + 4 * w, pair)) return g.code;
    s.uvs[2 * w] = uint16_t(pair);
    s.uvs[2 * w + 1] = uint16_t(pair >> 16);
  }
  uint32_t camera_x, camera_z;
  if (!g.word(kCameraX, camera_x) || !g.word(kCameraZ, camera_z) || !g.word(kMapWidth, s.map_width) ||
      !g.word(kMapDepth, s.map_depth))
    return g.code;
  // Drops the 12 fraction bits, giving the same whole units as the record positions after their
  // own shift in the build.
  s.camera_x = int32_t(camera_x) >> 12;
  s.camera_z = int32_t(camera_z) >> 12;
  // Slot k is record k, with gaps left for inactive records, so a quad's slot number still names
  // its guest record.
  for (uint32_t k = 0; k < kRecords; ++k)
    if (const int code = capture_slot(g, a + kRecordSize * k, s.slots[k], s.active)) return code;

  // Fields not set here stay zero from the clear, including the shading and raw_texture that the
  // build requires to be zero. The page fields differ per record and are filled in when its quad
  // is built.
  RenderMaterial& m = s.material;
  m.clut_x = 256;
  m.clut_y = 511;
  m.area_left = request->area_left;
  m.area_top = request->area_top;
  m.area_right = request->area_right;
  m.area_bottom = request->area_bottom;
  m.offset_x = request->drawing_offset_x;
  m.offset_y = request->drawing_offset_y;
  m.textured = 1;
  m.semi_transparent = 1;
  m.dither = request->dither != 0;
  m.set_mask = request->set_mask != 0;
  m.check_mask = request->check_mask != 0;
  s.offset_x = request->offset_x;
  s.offset_y = request->offset_y;
  s.margin = request->margin;
  s.projection_distance = request->projection_distance;
  s.reads = g.count;
  s.bytes_read = g.bytes;
  s.array = a;
  s.valid[0] = s.valid[1] = 1;
  *source = s;
  return OD_WORLD_EFFECTS_OK;
}
