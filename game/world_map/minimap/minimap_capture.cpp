// The minimap's capture (see minimap_builder.h).
#include <cstring>

#include "game/world_map/minimap/minimap_builder.h"
#include "game/world_map/minimap/minimap_layout.h"
#include "game/world_map/world_capture_gate.h"

namespace world_minimap {
namespace {

// Every read passes here: at most 97, each at an address the routine reads.
struct Gate : world_capture::BudgetedReads<Gate, WorldSourceReader, kReadBudget, 5, 3> {
  // Word reads must be aligned. kSineTableLast is itself the last entry (0x800523F0 + 4 * 0xFFF =
  // 0x800563EC), while kConeVerticesEnd is one past the vertices, hence the - 4.
  static bool allowed32(uint32_t a) {
    return a % 4 == 0 && (a == kPlayerX || a == kPlayerZ || a == kPlaneDepth || a == kScroll || a == kPacketBuffer ||
                          a == kMarkerMask || within(a, kSineTable, kSineTableLast) ||
                          within(a, kConeVertices, kConeVerticesEnd - 4));
  }
  // kMarkersLast is the last byte of 32 slots of two half-words: 0x8009B6F4 + 127 = 0x8009B773.
  // The three world markers lie outside that range, so their six addresses are matched one by one.
  static bool allowed16(uint32_t a) {
    if (a == kHeading || within(a, kMarkers, kMarkersLast)) return true;
    for (const auto& m : kWorldMarkers)
      if (a == m[0] || a == m[1]) return true;
    return false;
  }
};

bool request_valid(const MinimapCaptureRequest& r) {
  return r.sequence != 0 && r.return_address == kReturn && r.projection_distance != 0 && r.valid != 0 &&
         r.draw_left <= r.draw_right && r.draw_top <= r.draw_bottom && r.draw_right < 1024 && r.draw_bottom < 1024 &&
         r.offset_draw_x >= -1024 && r.offset_draw_x <= 1023 && r.offset_draw_y >= -1024 && r.offset_draw_y <= 1023;
}

}  // namespace
}  // namespace world_minimap

int od_world_minimap_source_capture(const MinimapCaptureRequest* request, const WorldSourceReader* reader,
                                    MinimapCapture* capture) {
  using namespace world_minimap;
  // Cleared before any check, so a failure return leaves an all-zero capture whose valid bytes are
  // 0; the work goes on in a local copy that is handed out only when complete.
  if (capture) std::memset(capture, 0, sizeof *capture);
  if (!request || !reader || !capture || !reader->read16 || !reader->read32 || !request_valid(*request)) return 1;
  if (!reader->valid || reader->sequence != request->sequence) return 2;
  MinimapCapture c;
  std::memset(&c, 0, sizeof c);
  Gate g{{*reader}};
  uint32_t entry0 = 0, entry = 0, x = 0, z = 0, depth = 0, scroll = 0;
  if (!g.half(kHeading, c.heading) || !g.word(kSineTable, entry0)) return g.code;
  if (entry0 != kSineEntry0) return 4;
  // An entry holds the sine in its low half and the cosine in its high half. The heading wraps at
  // 4096 entries: 0x1400 gives 0x400, read at 0x800533F0.
  if (!g.word(kSineTable + 4 * (c.heading & 0xFFFu), entry)) return g.code;
  c.sine = int16_t(entry & 0xFFFF);
  c.cosine = int16_t(entry >> 16);
  if (!g.word(kPlayerX, x) || !g.word(kPlayerZ, z) || !g.word(kPlaneDepth, depth) || !g.word(kScroll, scroll) ||
      !g.word(kPacketBuffer, c.buffer))
    return g.code;
  if (c.buffer > 1) return 4;
  if (!g.word(kMarkerMask, c.marker_mask)) return g.code;
  c.player_x = int32_t(x);
  c.player_z = int32_t(z);
  c.plane_depth = int32_t(depth);
  c.scroll = int32_t(scroll);
  for (uint32_t v = 0; v < 12; ++v) {
    uint32_t first = 0, second = 0;
    if (!g.word(kConeVertices + 8 * v, first) || !g.word(kConeVertices + 8 * v + 4, second)) return g.code;
    c.cone[v] = {int16_t(first & 0xFFFF), int16_t(first >> 16), int16_t(second & 0xFFFF), int16_t(second >> 16)};
    if (c.cone[v].x != kCone[v][0] || c.cone[v].y != kCone[v][1] || c.cone[v].z != 0) return 4;
  }
  for (uint32_t i = 0; i < OD_WORLD_MINIMAP_MARKERS; ++i) {
    // A marker whose mask bit is clear costs no read and keeps (0, 0), so the mask, not the
    // coordinates, tells whether it is there.
    if (!(c.marker_mask >> i & 1)) continue;
    // Unsigned wrap lets one test pick markers 24 to 26: i = 25 gives 1, while i = 5 gives
    // 0xFFFFFFED and reads the table at 0x8009B708 and 0x8009B70A.
    const uint32_t special = i - 24;
    const uint32_t ax = special < 3 ? kWorldMarkers[special][0] : kMarkers + 4 * i;
    const uint32_t ay = special < 3 ? kWorldMarkers[special][1] : kMarkers + 4 * i + 2;
    if (!g.half(ax, c.markers[i][0]) || !g.half(ay, c.markers[i][1])) return g.code;
    ++c.marker_count;
  }
  c.offset_x = request->offset_x;
  c.offset_y = request->offset_y;
  c.projection_distance = request->projection_distance;
  c.draw_left = request->draw_left;
  c.draw_top = request->draw_top;
  c.draw_right = request->draw_right;
  c.draw_bottom = request->draw_bottom;
  c.offset_draw_x = request->offset_draw_x;
  c.offset_draw_y = request->offset_draw_y;
  c.dither = request->dither;
  c.set_mask = request->set_mask;
  c.check_mask = request->check_mask;
  // With all 32 markers set this is 1 heading, 2 sine, 5 state, 1 mask, 24 cone and 64 marker
  // reads, the whole budget of 97.
  c.reads = g.count;
  c.bytes_read = g.bytes;
  c.sequence = request->sequence;
  c.valid[0] = c.valid[1] = 1;
  *capture = c;
  return 0;
}
