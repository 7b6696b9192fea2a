// The horizon's capture (see horizon_builder.h).
#include <cstring>

#include "game/world_map/horizon/horizon_builder.h"
#include "game/world_map/horizon/horizon_layout.h"
#include "game/world_map/world_producer_common.h"

namespace world_horizon {
namespace {

// Checks each guest read against the permitted addresses and the budget. The first failure stays
// in code and makes later reads fail without touching the reader, so a caller can chain reads with
// || and return code.
struct Reads {
  const WorldSourceReader& reader;
  uint16_t heading = 0;
  uint32_t count = 0, bytes = 0;
  int code = OD_WORLD_HORIZON_OK;

  bool in(uint32_t a, uint32_t first, uint32_t last) const { return a >= first && a <= last; }
  // Covers 8 camera words, 16 vertex words, three single words and the one sine entry the heading
  // selects. With the heading itself that makes 29 reads, exactly the budget. The sine address
  // depends on heading, so the heading must be read first.
  bool allowed32(uint32_t a) const {
    return in(a, kCameraMatrix, kCameraMatrix + 28) || in(a, kVertices, kVertices + 60) || a == kFogMode ||
           a == kPacketBuffer || a == kDepthShift || a == kSineTable + 4 * (heading & 0xFFF);
  }
  // A forbidden address and a spent budget both end as the budget code.
  bool spend(bool allowed) {
    if (code) return false;
    if (!allowed || count >= kReadBudget) code = OD_WORLD_HORIZON_BUDGET;
    return code == OD_WORLD_HORIZON_OK;
  }
  bool word(uint32_t a, uint32_t& out) {
    // The ranges alone would admit unaligned addresses inside them, hence the test for a multiple
    // of 4.
    if (!spend(a % 4 == 0 && allowed32(a))) return false;
    // An attempted read counts even when the reader fails, while bytes grow only on success.
    ++count;
    if (!reader.read32(reader.user, a, &out)) return code = OD_WORLD_HORIZON_READ, false;
    bytes += 4;
    return true;
  }
  bool half(uint32_t a, uint16_t& out) {
    if (!spend(a == kHeading)) return false;
    ++count;
    if (!reader.read16(reader.user, a, &out)) return code = OD_WORLD_HORIZON_READ, false;
    bytes += 2;
    return true;
  }
};

// The drawing area is inclusive and must lie within 1024 by 1024; the drawing offsets must fit 11
// signed bits. The nonzero projection distance matters to slope, which divides by it.
bool request_valid(const WorldHorizonRequest& r) {
  return r.sequence != 0 && r.caller == kCaller && r.projection_distance != 0 && r.valid != 0 &&
         r.area_right >= r.area_left && r.area_bottom >= r.area_top && r.area_right < 1024 && r.area_bottom < 1024 &&
         r.drawing_offset_x >= -1024 && r.drawing_offset_x <= 1023 && r.drawing_offset_y >= -1024 &&
         r.drawing_offset_y <= 1023;
}

// Both divisions truncate, so their order affects the result: -10452992 / 896 gives -11666, and
// times 256 over h = 256 gives -11666 again. At h = 91 the result is -32818 and is clamped. Only
// the lower bound needs a clamp because both callers pass negative numerators.
int16_t slope(int32_t numerator, int32_t divisor, uint32_t h) {
  const int32_t v = (numerator / divisor) * 256 / int32_t(h);
  return int16_t(v < -32768 ? -32768 : v);
}

}  // namespace
}  // namespace world_horizon

void od_world_horizon_material(const WorldHorizonRequest* r, RenderMaterial* m) {
  if (!m) return;
  std::memset(m, 0, sizeof *m);
  m->texture_page = world_horizon::kPage;
  m->page_x = 14;
  m->page_y = 1;
  // The packed CLUT holds x in units of 16 in its low six bits and y above them: 0x7F91 gives x =
  // 17 * 16 = 272 and y = 510.
  m->clut_x = uint16_t((world_horizon::kClut & 0x3F) * 16);
  m->clut_y = uint16_t(world_horizon::kClut >> 6);
  m->color_depth = 0;
  // Window masks count in steps of 8 texels, so 16 masks out bit 7 of u and the texture repeats
  // every 128 texels.
  m->window_mask_x = 16;
  m->shading = 0;
  m->textured = 1;
  m->semi_transparent = 1;
  m->semi_transparency_mode = 1;
  if (!r) return;
  m->area_left = r->area_left;
  m->area_top = r->area_top;
  m->area_right = r->area_right;
  m->area_bottom = r->area_bottom;
  m->offset_x = r->drawing_offset_x;
  m->offset_y = r->drawing_offset_y;
  m->dither = r->dither;
  m->set_mask = r->set_mask;
  m->check_mask = r->check_mask;
}

int od_world_horizon_source_capture(const WorldHorizonRequest* request, const WorldSourceReader* reader,
                                    WorldHorizonSource* source) {
  using namespace world_horizon;
  // Clearing before the argument checks means a refused capture leaves both valid bytes at zero.
  if (source) std::memset(source, 0, sizeof *source);
  if (!request || !reader || !source || !reader->read16 || !reader->read32 || !request_valid(*request))
    return OD_WORLD_HORIZON_ARGUMENTS;
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_HORIZON_SEQUENCE;

  Reads r{*reader};
  uint32_t entry = 0, camera[8] = {}, fog = 0, shift = 0, buffer = 0;
  // The heading goes first because it both picks the sine entry and opens that address in the
  // reader.
  if (!r.half(kHeading, r.heading) || !r.word(kSineTable + 4 * (r.heading & 0xFFF), entry)) return r.code;
  for (uint32_t i = 0; i < 8; ++i)
    if (!r.word(kCameraMatrix + 4 * i, camera[i])) return r.code;
  for (uint32_t v = 0; v < 8; ++v) {
    uint32_t xy = 0, zp = 0;
    if (!r.word(kVertices + 8 * v, xy) || !r.word(kVertices + 8 * v + 4, zp)) return r.code;
    const Host3dVertex vertex{int16_t(xy & 0xFFFF), int16_t(xy >> 16), int16_t(zp & 0xFFFF), int16_t(zp >> 16)};
    // The vertices must equal the fixed table with zero padding; any other geometry is refused as
    // bad data.
    if (vertex.x != kFixedVertices[v][0] || vertex.y != kFixedVertices[v][1] || vertex.z != kFixedVertices[v][2] ||
        vertex.pad != 0)
      return OD_WORLD_HORIZON_DATA;
    source->vertices[v] = vertex;
  }
  if (!r.word(kFogMode, fog) || !r.word(kDepthShift, shift) || !r.word(kPacketBuffer, buffer)) return r.code;
  if (shift > 31 || buffer > 1) return OD_WORLD_HORIZON_DATA;

  const Host3dMatrix rotation = world_common::vertical_rotation(entry);
  Host3dMatrix view{}, composed{};
  std::memcpy(&view, camera, sizeof view);
  if (!od_host_3d_comp_matrix(&view, &rotation, &composed)) return OD_WORLD_HORIZON_DATA;

  Host3dState& s = source->state;
  // The matrix is copied over the start of the state, which relies on Host3dState beginning with
  // the same layout as Host3dMatrix.
  std::memcpy(&s, &composed, sizeof composed);
  s.screen_offset_x = request->offset_x;
  s.screen_offset_y = request->offset_y;
  s.projection_distance = request->projection_distance;
  const uint32_t h = request->projection_distance;
  const bool foggy = fog == 2;
  s.depth_cue_slope = foggy ? slope(-10452992, 896, h) : slope(-7602176, 1664, h);
  // The quotient is truncated before the shift, so the bases are 16969 << 12 when the mode word is
  // 2 and 9137 << 12 otherwise. Dividing after the shift would give other low bits.
  s.depth_cue_base = foggy ? (15204352 / 896) << 12 : (15204352 / 1664) << 12;

  od_world_horizon_material(request, &source->material);
  source->depth_shift = shift;
  source->heading = r.heading;
  source->reads = r.count;
  source->bytes_read = r.bytes;
  source->packet_buffer = buffer;
  source->valid[0] = source->valid[1] = 1;
  return OD_WORLD_HORIZON_OK;
}
