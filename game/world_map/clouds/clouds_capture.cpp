// The clouds' capture (see clouds_builder.h).
#include <cstdlib>
#include <cstring>

#include "game/world_map/clouds/clouds_builder.h"
#include "game/world_map/clouds/clouds_layout.h"
#include "game/world_map/world_capture_gate.h"

namespace world_clouds {
namespace {

// Every read passes here: at most 635, each at an address the routine reads.
struct Gate : world_capture::BudgetedReads<Gate, WorldSourceReader, kReadBudget, 5, 3> {
  // The two array bases stay unusable until their pointers have been read and checked; only then
  // do the known flags admit addresses in the arrays.
  uint32_t positions = 0, steps = 0;
  bool positions_known = false, steps_known = false;
  uint32_t sines[6] = {};
  uint32_t sine_count = 0;
  // Accepts an address only if it falls on one of the first fields of one of the 80 entries. With
  // stride 16, width 4 and 3 fields, base + 20 is the second word of entry 1 and passes, while
  // base + 12 is past the third field and fails. The lower bound is tested first so that the
  // unsigned subtraction cannot wrap.
  static bool field(uint32_t a, uint32_t base, uint32_t stride, uint32_t width, uint32_t fields) {
    if (a < base || a - base >= stride * kClouds) return false;
    const uint32_t d = (a - base) % stride;
    return d % width == 0 && d / width < fields;
  }
  // The upper bounds name the last word of each block, not its end: 12 vertices of 8 bytes end
  // with the word at +92, 48 with the one at +380.
  bool allowed32(uint32_t a) const {
    if (a % 4) return false;
    if (a == kPositionsPointer || a == kStepsPointer || a == kCameraX || a == kCameraZ || a == kProjectionMode ||
        within(a, kCameraMatrix, kCameraMatrix + 28) || within(a, kCloudMatrix, kCloudMatrix + 28) ||
        within(a, kUvBases, kUvBases + 12) || within(a, kFarTemplate, kFarTemplate + 92) ||
        within(a, kMiddleTemplate, kMiddleTemplate + 380))
      return true;
    for (uint32_t i = 0; i < sine_count; ++i)
      if (a == sines[i]) return true;
    return positions_known && field(a, positions, kPositionBytes, 4, 3);
  }
  bool allowed16(uint32_t a) const {
    return a == kAngleA || a == kAngleB || a == kOffsetP || a == kOffsetQ ||
           (steps_known && a % 2 == 0 && field(a, steps, kStepBytes, 2, 3));
  }
  // The mask wraps negative angles into the 4,096 entries, so -361 reads entry 3735. The address
  // is noted before the read because allowed32 admits a table word only once it is listed. The low
  // half of the word is the sine, the high half the cosine.
  bool sine(uint32_t angle, CloudsSine& out) {
    const uint32_t a = kSineTable + 4 * (angle & 4095u);
    if (sine_count < 6) sines[sine_count++] = a;
    uint32_t entry = 0;
    if (!word(a, entry)) return false;
    out = {int16_t(entry & 0xFFFF), int16_t(entry >> 16)};
    return true;
  }
};

// The caller is compared without its top three address bits, so a mirror of a known return address
// also passes. A zero projection distance is refused because the capture divides by it.
bool source_valid(const CloudsSource& s) {
  bool caller = false;
  for (uint32_t c : kCallers) caller = caller || (s.return_address & 0x1FFFFFFFu) == (c & 0x1FFFFFFFu);
  return caller && s.token != 0 && s.margin <= 0x3FFFFF5F && s.projection_distance != 0 && s.complete == 1 &&
         s.draw_left <= s.draw_right && s.draw_top <= s.draw_bottom && s.draw_right < 1024 && s.draw_bottom < 1024 &&
         s.offset_draw_x >= -1024 && s.offset_draw_x <= 1023 && s.offset_draw_y >= -1024 && s.offset_draw_y <= 1023 &&
         s.window_mask_x < 32 && s.window_mask_y < 32 && s.window_offset_x < 32 && s.window_offset_y < 32;
}

// Takes only addresses in the cached segment, with the whole span inside 2 MiB.
bool kseg0_ram(uint32_t a, uint32_t bytes) { return a >= 0x80000000u && a - 0x80000000u + bytes <= (2u << 20); }

// Gives -v / 2 rounded down without shifting a negative number: 5 gives -3, and -5 gives 2.
int32_t half_negated(int32_t v) { return v <= 0 ? (-v) >> 1 : -((v + 1) >> 1); }

// The two mesh templates' fixed patterns.
Host3dVertex far_entry(uint32_t j) {
  // Bit 0 of j picks x, bit 1 picks z, and each group of four lies 8 lower in y: j = 6 gives
  // (-192, -8, -192).
  return {int16_t(j & 1 ? 192 : -192), int16_t(-8 * int32_t(j / 4)), int16_t(j & 2 ? -192 : 192), 0};
}
// Each layer of 16 is four quads of four corners. Bits 0 and 2 add up to the x column, bits 1 and
// 3 choose the z row, and k / 16 is the layer: k = 29 gives (192, -8, 0).
Host3dVertex middle_entry(uint32_t k) {
  const int16_t z = k & 2 ? (k & 8 ? -192 : 0) : (k & 8 ? 0 : 192);
  return {int16_t(192 * int32_t((k & 1) + ((k >> 2) & 1)) - 192), int16_t(-8 * int32_t(k / 16)), z, 0};
}

bool read_vertex(Gate& g, uint32_t a, Host3dVertex& v) {
  uint32_t first = 0, second = 0;
  if (!g.word(a, first) || !g.word(a + 4, second)) return false;
  v = {int16_t(first & 0xFFFF), int16_t(first >> 16), int16_t(second & 0xFFFF), int16_t(second >> 16)};
  return true;
}

// The pad is compared too, so a template vertex with a nonzero pad is refused.
bool same(const Host3dVertex& a, const Host3dVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.pad == b.pad;
}

}  // namespace
}  // namespace world_clouds

int od_world_clouds_source_capture(const CloudsSource* source, const WorldSourceReader* reader,
                                   CloudsCapture* capture) {
  using namespace world_clouds;
  // Cleared before any check, so that a failed capture cannot keep valid = 1 from an earlier call.
  if (capture) std::memset(capture, 0, sizeof *capture);
  if (!source || !capture || !source_valid(*source)) return 1;
  if (!reader || !reader->read16 || !reader->read32 || !reader->valid || reader->sequence != source->token) return 2;
  CloudsCapture& c = *capture;
  Gate g{{*reader}};
  uint32_t positions = 0, steps = 0;
  if (!g.word(kPositionsPointer, positions) || !g.word(kStepsPointer, steps)) return g.code;
  // Both arrays must lie wholly in RAM, 1,280 bytes of positions and 640 of steps, before the gate
  // is opened to them.
  if (positions % 4 || steps % 2 || !kseg0_ram(positions, kClouds * kPositionBytes) ||
      !kseg0_ram(steps, kClouds * kStepBytes))
    return 4;
  g.positions = positions;
  g.steps = steps;
  g.positions_known = g.steps_known = true;
  c.position_array = positions;
  // Both matrices are read as eight words and copied as 32 raw bytes.
  uint32_t camera[8], matrix[8];
  for (uint32_t i = 0; i < 8; ++i)
    if (!g.word(kCameraMatrix + 4 * i, camera[i]) || !g.word(kCloudMatrix + 4 * i, matrix[i])) return g.code;
  std::memcpy(&c.camera, camera, sizeof camera);
  std::memcpy(&c.cloud_matrix, matrix, sizeof matrix);
  for (uint32_t j = 0; j < 12; ++j) {
    if (!read_vertex(g, kFarTemplate + 8 * j, c.far_template[j])) return g.code;
    // The patterns are constant, so a differing vertex means the guest data is not the expected
    // one.
    if (!same(c.far_template[j], far_entry(j))) return 4;
  }
  for (uint32_t k = 0; k < 48; ++k) {
    if (!read_vertex(g, kMiddleTemplate + 8 * k, c.middle_template[k])) return g.code;
    if (!same(c.middle_template[k], middle_entry(k))) return 4;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w = 0;
    if (!g.word(kUvBases + 4 * i, w)) return g.code;
    c.uv_bases[2 * i] = uint16_t(w & 0xFFFF);
    c.uv_bases[2 * i + 1] = uint16_t(w >> 16);
  }
  for (uint32_t i = 0; i < 8; ++i)
    if (c.uv_bases[i] != kUvPattern[i]) return 4;

  uint16_t ua = 0, ub = 0, up = 0, uq = 0;
  if (!g.half(kAngleA, ua) || !g.half(kAngleB, ub) || !g.half(kOffsetP, up) || !g.half(kOffsetQ, uq)) return g.code;
  const int32_t a = int16_t(ua), b = int16_t(ub), p = int16_t(up), q = int16_t(uq);
  // The division truncates toward zero, so the quotient turns negative only from a = -1032: -1031
  // gives 0, -1032 gives -1. e1 is then its magnitude and low remembers the sign.
  const bool low = a < -1031;
  const int32_t e1 = low ? -((a + 1024) / 8) : (a + 1024) / 8;
  CloudsSine e6;
  // The sixth lookup serves only the two offsets below and is not stored.
  if (!g.sine(uint32_t(e1), c.e[0]) || !g.sine(uint32_t(std::abs(b)), c.e[1]) || !g.sine(uint32_t(std::abs(b)), c.e[2]) ||
      !g.sine(uint32_t(b - 361), c.e[3]) || !g.sine(uint32_t(b + 361), c.e[4]) || !g.sine(uint32_t(b), e6))
    return g.code;
  // The lookups above used magnitudes, so the signs are put back here: c.e[1] ends as the sine for
  // -b and c.e[2] as the one for b.
  if (low) c.e[0].sine = int16_t(-c.e[0].sine);
  if (b > 0) c.e[1].sine = int16_t(-c.e[1].sine);
  if (b < 0) c.e[2].sine = int16_t(-c.e[2].sine);
  c.offset_cx = 2 * p + half_negated(e6.sine);
  c.offset_cz = 2 * q + half_negated(e6.cosine);

  uint32_t cx = 0, cz = 0, mode = 0;
  if (!g.word(kCameraX, cx) || !g.word(kCameraZ, cz) || !g.word(kProjectionMode, mode)) return g.code;
  // kWrap is a power of two, so the mask is a modulo and the camera shares the range of the
  // wrapped positions.
  c.camera_x = cx & (kWrap - 1);
  c.camera_z = cz & (kWrap - 1);
  const int32_t divisor = mode == 2 ? 896 : 1664;
  // Evaluated left to right with truncation at each division: mode 2 with distance 256 gives
  // -11666 * 256 / 256 = -11666. Reordering would change the rounding.
  const int32_t slope = (mode == 2 ? -0x9F8000 : -0x740000) / divisor * 256 / int32_t(source->projection_distance);
  // Short distances exceed 16 bits; in mode 2 a distance of 91 gives -32818, which would turn
  // positive without the clamp. The slope is never positive, so no upper limit is needed.
  c.depth_cue_slope = int16_t(slope < -32768 ? -32768 : slope);
  c.depth_cue_base = (0xE80000 / divisor) << 12;

  // Six reads per cloud, 480 in all, bring the total to exactly the budget of 635; one more read
  // anywhere needs a larger kReadBudget.
  for (uint32_t l = 0; l < kClouds; ++l) {
    uint32_t x = 0, y = 0, z = 0;
    uint16_t dx = 0, m = 0, dz = 0;
    const uint32_t e = positions + kPositionBytes * l;
    if (!g.word(e, x) || !g.word(e + 4, y) || !g.word(e + 8, z)) return g.code;
    const uint32_t s = steps + kStepBytes * l;
    if (!g.half(s, dx) || !g.half(s + 2, m) || !g.half(s + 4, dz)) return g.code;
    // Compared unsigned, so a negative mode is refused as well.
    if (m > 1) return 4;
    c.positions[l] = {int32_t(x), int32_t(y), int32_t(z)};
    c.steps[l] = {int16_t(dx), int16_t(m), int16_t(dz)};
  }

  RenderMaterial& mt = c.material;
  // The page fields below spell out kPage, 0x3F: x 15 in the low four bits, y 1 in bit 4, blend
  // mode 1 in bits 5 and 6.
  mt.texture_page = kPage;
  mt.page_x = 15;
  mt.page_y = 1;
  // These are kClut taken apart: 0x7F93 has 19 in its low six bits, times 16 is 304, and 510 above
  // them.
  mt.clut_x = 304;
  mt.clut_y = 510;
  mt.area_left = source->draw_left;
  mt.area_top = source->draw_top;
  mt.area_right = source->draw_right;
  mt.area_bottom = source->draw_bottom;
  mt.offset_x = source->offset_draw_x;
  mt.offset_y = source->offset_draw_y;
  mt.window_mask_x = source->window_mask_x;
  mt.window_mask_y = source->window_mask_y;
  mt.window_offset_x = source->window_offset_x;
  mt.window_offset_y = source->window_offset_y;
  mt.textured = 1;
  mt.semi_transparent = 1;
  mt.semi_transparency_mode = 1;
  mt.dither = source->dither != 0;
  mt.set_mask = source->set_mask != 0;
  mt.check_mask = source->check_mask != 0;
  c.offset_x = source->offset_x;
  c.offset_y = source->offset_y;
  c.margin = source->margin;
  c.projection_distance = source->projection_distance;
  c.reads = g.count;
  c.bytes_read = g.bytes;
  c.token = source->token;
  c.return_address = source->return_address;
  // Set last, so each failure return leaves the capture marked invalid, even if partly filled.
  c.valid = 1;
  return 0;
}
