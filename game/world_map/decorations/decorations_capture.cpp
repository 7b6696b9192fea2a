// The trees' captures and the whole-frame prepare (see decorations_builder.h).
#include <cstdlib>
#include <cstring>

#include "game/world_map/decorations/decorations_builder.h"
#include "game/world_map/decorations/decorations_internal.h"
#include "game/world_map/decorations/decorations_layout.h"

namespace world_decorations {
namespace {

// Every read passes here: counted against the path's budget and, for one
// group, restricted to the words the group routine reads.
struct Gate {
  // Held by reference, so the caller's reader has to outlive the gate; both callers here keep the
  // gate on the stack for one call.
  const WorldSourceReader& reader;
  uint32_t read_limit, byte_limit;
  bool restricted;
  // Until capture_trees fills these in, list_bytes is 0 and the list test in allowed32 matches no
  // address.
  uint32_t trig = 0, list = 0, list_bytes = 0;
  bool trig_known = false;
  uint32_t count = 0, bytes = 0;
  // The first failure sticks: open refuses every later read without touching the reader, so a
  // caller can return this code whichever read stopped it.
  int code = OD_WORLD_DECORATIONS_OK;

  static bool within(uint32_t a, uint32_t first, uint32_t last) { return a >= first && a <= last; }
  // For one group a word has to be aligned and lie in a matrix, be one of the five camera and map
  // words, the sine entry, or the tree list. Both ends of `within` are included, so + 28 is the
  // last of a matrix's eight words. Testing a >= list first keeps the subtraction from wrapping.
  bool allowed32(uint32_t a) const {
    if (!restricted) return true;
    if (a % 4) return false;
    return within(a, kCameraMatrix, kCameraMatrix + 28) || within(a, kAuxiliaryMatrix, kAuxiliaryMatrix + 28) ||
           a == kCameraX || a == kCameraZ || a == kMapWidth || a == kMapDepth || a == kDepthCueMode ||
           (trig_known && a == trig) || (a >= list && a - list < list_bytes);
  }
  // Checked before the read, so a refused address never reaches the reader. The group budget is an
  // exact fit for 512 trees: 17 halfwords and 22 words make 39 reads and 122 bytes, and 1024 tree
  // words add 4096 bytes, giving 4218.
  bool open(bool allowed, uint32_t width) {
    if (code) return false;
    if (count >= read_limit || bytes + width > byte_limit || !allowed) code = OD_WORLD_DECORATIONS_ADDRESS;
    return code == OD_WORLD_DECORATIONS_OK;
  }
  // Failed reads are not counted, so the totals reported in a capture or plan are completed reads.
  bool done(bool ok, uint32_t width) {
    if (!ok) return code = OD_WORLD_DECORATIONS_READ, false;
    ++count;
    bytes += width;
    return true;
  }
  bool word(uint32_t a, uint32_t& out) {
    return open(allowed32(a), 4) && done(reader.read32(reader.user, a, &out), 4);
  }
  bool half(uint32_t a, uint16_t& out) { return open(true, 2) && done(reader.read16(reader.user, a, &out), 2); }
};

// Checks what both kinds of request share. The routine is left to the callers, because it tells a
// one-group request from a whole-frame one. The drawing area's edges are inclusive, so 1023 is the
// largest accepted.
bool request_valid(const DecorationCaptureRequest& r) {
  return r.sequence != 0 && r.return_address == kOuterReturn && r.projection_distance != 0 && r.valid != 0 &&
         r.margin <= kMaxMargin && r.draw_left <= r.draw_right && r.draw_top <= r.draw_bottom &&
         r.draw_right < 1024 && r.draw_bottom < 1024 && r.offset_draw_x >= -1024 && r.offset_draw_x <= 1023 &&
         r.offset_draw_y >= -1024 && r.offset_draw_y <= 1023;
}

bool reader_usable(const WorldSourceReader* reader) { return reader && reader->read16 && reader->read32; }

// Needs no reads: the corners and texels are layout constants and the rest comes from the request.
// capture_camera later divides by the projection distance stored here.
void fill_fixed(const DecorationCaptureRequest& r, DecorationCapture& c) {
  for (int k = 0; k < 4; ++k) {
    c.corners[k] = {kCorners[k][0], kCorners[k][1], kCorners[k][2], 0};
    c.uvs[k] = kUvs[k];
  }
  c.material = od_world_decorations_material(r);
  c.offset_x = r.offset_x;
  c.offset_y = r.offset_y;
  c.margin = r.margin;
  c.projection_distance = r.projection_distance;
  c.sequence = r.sequence;
}

// Steps 1 to 3: the angle and its sine entry, the two matrices, the fade
// palettes.
int capture_common(Gate& g, const DecorationCaptureRequest& r, DecorationCapture& c) {
  // The angle comes first because the address of the sine entry depends on it.
  uint16_t angle = 0;
  if (!g.half(kAngle, angle)) return g.code;
  c.angle = int16_t(angle);
  // The table is indexed by the angle's size modulo 4096, four bytes an entry. An angle of -90
  // gives index 90 and address 0x800523F0 + 360 = 0x80052558. Widening to 32 bits first lets
  // -32768 be negated without overflow.
  g.trig = c.trig_address = kSineTable + 4 * (uint32_t(std::abs(int32_t(c.angle))) & 0xFFFu);
  // Has to be set before the next read, or a restricted gate would refuse the sine entry.
  g.trig_known = true;
  uint32_t entry = 0;
  if (!g.word(g.trig, entry)) return g.code;
  const int32_t cosine = int16_t(entry >> 16);
  // The entry belongs to the angle without its sign, so the sign is applied here: a positive angle
  // negates the low half, zero or a negative one keeps it.
  const int32_t sine = c.angle >= 1 ? -int32_t(int16_t(entry & 0xFFFF)) : int32_t(int16_t(entry & 0xFFFF));
  uint32_t camera[8], auxiliary[8];
  for (uint32_t i = 0; i < 8; ++i)
    if (!g.word(kCameraMatrix + 4 * i, camera[i]) || !g.word(kAuxiliaryMatrix + 4 * i, auxiliary[i])) return g.code;
  std::memcpy(&c.camera, camera, sizeof camera);
  Host3dMatrix m;
  std::memcpy(&m, auxiliary, sizeof auxiliary);
  // The whole matrix is copied first because the loop replaces just rows 0 and 1; everything else
  // stays as in the auxiliary matrix.
  c.billboard = m;
  for (int j = 0; j < 3; ++j) {
    // Both inputs are taken from the untouched copy m, so the new row 0 does not leak into row 1.
    const int32_t m0 = m.rotation[0][j], m1 = m.rotation[1][j];
    // 4096 stands for 1.0, hence the shift by 12. With cosine 0, sine -4096 and a column of m0 =
    // 4096, m1 = 0, row 0 becomes 0 and row 1 becomes -4096.
    c.billboard.rotation[0][j] = int16_t((cosine * m0 - sine * m1) >> 12);
    c.billboard.rotation[1][j] = int16_t((sine * m0 + cosine * m1) >> 12);
  }
  for (uint32_t k = 0; k < 16; ++k) {
    if (!g.half(kFadePalettes + 2 * k, c.palettes[k])) return g.code;
    // The palettes have to be the fixed series, from 0x7C0F for k = 0 to 0x7FCF for k = 15; any
    // other value refuses the capture.
    if (c.palettes[k] != uint16_t(kFadeFirst + kFadeStep * k)) return OD_WORLD_DECORATIONS_DATA;
  }
  fill_fixed(r, c);
  return OD_WORLD_DECORATIONS_OK;
}

// Step 4: the camera position, the map size and the depth cue.
int capture_camera(Gate& g, DecorationCapture& c) {
  uint32_t x = 0, z = 0, mode = 0;
  if (!g.word(kCameraX, x) || !g.word(kCameraZ, z) || !g.word(kMapWidth, c.map_width) ||
      !g.word(kMapDepth, c.map_depth) || !g.word(kDepthCueMode, mode))
    return g.code;
  // Fixed point with 12 fraction bits; the signed shift rounds down, so 4096 becomes 1 and -1
  // becomes -1.
  c.camera_x = int32_t(x) >> 12;
  c.camera_z = int32_t(z) >> 12;
  if (c.projection_distance == 0) return OD_WORLD_DECORATIONS_DATA;
  // With a projection distance of 256 the slope is -11666 in mode 2 and -4568 otherwise. At 64,
  // mode 2 would give -46664, which is clamped to -32768. Both numerators are negative, so no
  // upper clamp is needed.
  const int32_t slope = (mode == 2 ? -2986496 : -1169408) / int32_t(c.projection_distance);
  c.depth_cue_slope = int16_t(slope < -32768 ? -32768 : slope);
  c.depth_cue_base = mode == 2 ? 0x4249000 : 0x23B1000;
  return OD_WORLD_DECORATIONS_OK;
}

// Step 5: the group's trees, two words each.
int capture_trees(Gate& g, uint32_t list, uint32_t count, DecorationCapture& c) {
  // Opens the list's address range in a restricted gate, so it has to precede the first tree read.
  // The caller has already limited count to 512, the size of the trees array.
  g.list = list;
  g.list_bytes = count * 8;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t first = 0, second = 0;
    if (!g.word(list + 8 * i, first) || !g.word(list + 8 * i + 4, second)) return g.code;
    // Each word holds two signed halves, the low one first: 0xFFF00010 gives x = 16 and y = -16.
    c.trees[i] = {int16_t(first & 0xFFFF), int16_t(first >> 16), int16_t(second & 0xFFFF), int16_t(second >> 16)};
  }
  c.tree_count = count;
  return OD_WORLD_DECORATIONS_OK;
}

// The mask makes the cached, uncached and physical addresses of one word equal. Comparing p with
// the RAM size first keeps the subtraction from wrapping.
bool in_ram(uint32_t a, uint32_t bytes) {
  const uint32_t p = a & kLow29;
  return a % 4 == 0 && p < kRamBytes && bytes <= kRamBytes - p;
}

struct Group {
  uint32_t list, count, grid;
};

// The whole frame's working records: one capture reused group by group.
struct Frame {
  DecorationCapture capture;
  // One place per window cell, so the 5 x 5 walk cannot overrun it.
  Group groups[25];
};
// Shared by all whole-frame prepares, so two of them must not overlap, and a build callback must
// not start another.
Frame g_frame;

}  // namespace
}  // namespace world_decorations

RenderMaterial od_world_decorations_material(const DecorationCaptureRequest& r) {
  using namespace world_decorations;
  RenderMaterial m;
  // Fields not set below stay zero.
  std::memset(&m, 0, sizeof m);
  m.texture_page = kPage;
  m.page_x = 14;
  m.page_y = 1;
  m.clut_x = 240;
  m.clut_y = 511;
  m.area_left = r.draw_left;
  m.area_top = r.draw_top;
  m.area_right = r.draw_right;
  m.area_bottom = r.draw_bottom;
  m.offset_x = r.offset_draw_x;
  m.offset_y = r.offset_draw_y;
  m.textured = 1;
  m.dither = r.dither != 0;
  m.set_mask = r.set_mask != 0;
  m.check_mask = r.check_mask != 0;
  return m;
}

int od_world_decorations_source_capture(const DecorationCaptureRequest* request, const WorldSourceReader* reader,
                                        DecorationCapture* capture) {
  using namespace world_decorations;
  // Cleared before any check, so a refused request leaves no earlier capture in place.
  if (capture) std::memset(capture, 0, sizeof *capture);
  if (!request || !capture || !reader_usable(reader) || !request_valid(*request) || request->routine != kGroupReturn ||
      request->list % 4 || request->count == 0 || request->count > kGroupTrees)
    return OD_WORLD_DECORATIONS_ARGUMENTS;
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_DECORATIONS_SEQUENCE;
  DecorationCapture& c = *capture;
  Gate g{*reader, kGroupReads, kGroupBytes, true};
  int code = capture_common(g, *request, c);
  if (!code) code = capture_camera(g, c);
  if (!code) code = capture_trees(g, request->list, request->count, c);
  // A failure part-way drops what was already filled in, so the caller gets a complete capture or
  // a zeroed one.
  if (code) {
    std::memset(capture, 0, sizeof *capture);
    return code;
  }
  c.reads = g.count;
  c.bytes_read = g.bytes;
  c.valid[0] = c.valid[1] = 1;
  return OD_WORLD_DECORATIONS_OK;
}

namespace world_decorations {
namespace {

// The whole-frame prepare with the build of each group's trees left to
// build_group(capture, group, drawn count, candidate count) -> build code.
template <typename BuildGroup>
int prepare_frame(bool arguments_valid, const DecorationCaptureRequest* request, const WorldSourceReader* reader,
                  BuildGroup&& build_group, DecorationPlan* plan) {
  // The plan is zeroed first and filled from a local copy at the very end, so on failure it stays
  // all zero. The drawn and candidate arrays may already hold earlier groups' trees by then.
  if (plan) std::memset(plan, 0, sizeof *plan);
  if (!arguments_valid || !request || !plan || !reader_usable(reader) || !request_valid(*request) ||
      request->routine != kOuterEntry)
    return OD_WORLD_DECORATIONS_ARGUMENTS;
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_DECORATIONS_SEQUENCE;
  Frame& f = g_frame;
  DecorationCapture& c = f.capture;
  std::memset(&c, 0, sizeof c);
  Gate g{*reader, kFrameReads, kFrameBytes, false};
  if (const int code = capture_common(g, *request, c)) return code;

  uint32_t table = 0;
  uint16_t column = 0, row = 0;
  if (!g.word(kGroupTable, table)) return g.code;
  if (!in_ram(table, kGroupTableBytes)) return OD_WORLD_DECORATIONS_ADDRESS;
  if (!g.half(kWindowColumn, column) || !g.half(kWindowRow, row)) return g.code;
  uint32_t groups = 0;
  for (uint32_t wr = 0; wr < 5; ++wr)
    for (uint32_t wc = 0; wc < 5; ++wc) {
      uint16_t flag = 0, number = 0;
      if (!g.half(kWindowFlags + kWindowStride * wr + 2 * wc, flag)) return g.code;
      if (flag == kCellHidden) continue;
      // For row 2, column 3, wr 1 and wc 4 this is 3 * 9 + 7 = 34.
      const uint32_t grid = (uint32_t(row) + wr) * 9 + column + wc;
      if (grid >= kGridCells) return OD_WORLD_DECORATIONS_DATA;
      if (!g.half(kGridGroups + 2 * grid, number)) return g.code;
      if (number > 255) return OD_WORLD_DECORATIONS_DATA;
      uint32_t count = 0, list = 0;
      if (!g.word(table + 8 * number + 4, count)) return g.code;
      // The count is read before the list pointer, so an empty group costs one read and takes no
      // place in the group list.
      if (count == 0) continue;
      if (!g.word(table + 8 * number, list)) return g.code;
      f.groups[groups++] = {list, count, grid};
    }

  DecorationPlan p;
  std::memset(&p, 0, sizeof p);
  uint32_t drawn_count = 0, candidate_count = 0;
  // With no trees in the window the camera, packet area and ordering table are not read. The plan
  // is still valid, with their fields zero and a 16-bit count mask.
  if (groups == 0) {
    p.count_mask = 0xFFFF;
  } else {
    if (const int code = capture_camera(g, c)) return code;
    // Set by hand because the build refuses a capture that is not marked valid; the trees follow
    // group by group.
    c.valid[0] = c.valid[1] = 1;
    uint32_t buffer = 0, area = 0, frame = 0, base = 0, count = 0;
    if (!g.word(kPacketBuffer, buffer)) return g.code;
    if (buffer > 1) return OD_WORLD_DECORATIONS_FRAME;
    if (!g.word(kPacketAreas + 4 * buffer, area) || !g.word(kFrameRecord, frame)) return g.code;
    // The upper bound keeps frame + 112 from wrapping: 0xFFFFFF8F + 112 is 0xFFFFFFFF.
    if (frame % 4 || frame > 0xFFFFFF8Fu || !in_ram(frame + kOrderingBaseOffset, 4)) return OD_WORLD_DECORATIONS_FRAME;
    if (!g.word(frame + kOrderingBaseOffset, base) || !g.word(kPacketCount, count)) return g.code;
    if (count > 0xFFFF || !in_ram(area, kPacketAreaBytes) || !in_ram(base, kOrderingBytes))
      return OD_WORLD_DECORATIONS_FRAME;
    p.packet_area = area;
    p.ordering_base = base;
    // Once 512 trees are drawn the remaining groups are skipped whole: their lists are neither
    // checked nor read, and they add no candidates.
    for (uint32_t i = 0; i < groups && drawn_count < kDrawnTrees; ++i) {
      const Group& group = f.groups[i];
      if (group.count == 0 || group.count > kGroupTrees || !in_ram(group.list, group.count * 8))
        return OD_WORLD_DECORATIONS_ADDRESS;
      if (const int code = capture_trees(g, group.list, group.count, c)) return code;
      // The build's own code is replaced, since its numbers mean other things than the prepare's.
      if (build_group(static_cast<const DecorationCapture&>(c), group, drawn_count, candidate_count))
        return OD_WORLD_DECORATIONS_BUILD;
    }
    p.count_mask = 0xFFFFFFFFu;
  }
  if (g.count > kFrameReads || g.bytes > kFrameBytes) return OD_WORLD_DECORATIONS_ADDRESS;
  std::memcpy(p.corners, c.corners, sizeof p.corners);
  p.camera = c.camera;
  p.billboard = c.billboard;
  std::memcpy(p.palettes, c.palettes, sizeof p.palettes);
  p.sequence = request->sequence;
  p.drawn_count = drawn_count;
  p.candidate_count = candidate_count;
  p.new_count = drawn_count;
  p.return_address = kOuterReturn;
  p.reads = g.count;
  p.bytes_read = g.bytes;
  p.valid[0] = p.valid[1] = 1;
  *plan = p;
  return OD_WORLD_DECORATIONS_OK;
}

}  // namespace

// The drawn array comes without a capacity and has to hold 512 trees. When the window has no
// trees, *quads is left untouched.
int prepare_frame_trees(const DecorationCaptureRequest* request, const WorldSourceReader* reader, FrameTree* drawn,
                        FrameTree* candidates, uint32_t candidate_capacity, BillboardQuads* quads,
                        DecorationPlan* plan) {
  bool filled = false;
  return prepare_frame(
      drawn && candidates && quads, request, reader,
      [&](const DecorationCapture& c, const Group& group, uint32_t& drawn_count, uint32_t& candidate_count) {
        if (!filled) quads->fill(c), filled = true;  // the material and palettes are the frame's
        return build_frame_group(c, group.grid, *quads, drawn, drawn_count, candidates, candidate_capacity,
                                 candidate_count);
      },
      plan);
}

}  // namespace world_decorations

int od_world_decorations_native_prepare_temporal(const DecorationCaptureRequest* request,
                                                 const WorldSourceReader* reader, DecorationRecord* drawn,
                                                 uint32_t drawn_capacity, DecorationRecord* candidates,
                                                 uint32_t candidate_capacity, DecorationPlan* plan) {
  using namespace world_decorations;
  // Candidates and their capacity are given together or not at all.
  const bool arguments_valid =
      drawn && drawn_capacity >= kDrawnTrees && (candidates != nullptr) == (candidate_capacity != 0);
  return prepare_frame(
      arguments_valid, request, reader,
      [&](const DecorationCapture& c, const Group& group, uint32_t& drawn_count, uint32_t& candidate_count) {
        // The build appends, so these mark where this group's records start.
        const uint32_t first_drawn = drawn_count, first_candidate = candidate_count;
        if (const int code = od_world_decorations_build_with_temporal(&c, drawn, drawn_capacity, &drawn_count,
                                                                      candidates, candidate_capacity,
                                                                      candidates ? &candidate_count : nullptr))
          return code;
        // Tree indices stay below 512, so identities of different cells cannot collide: grid 34,
        // tree 5 gives 17413.
        for (uint32_t k = first_drawn; k < drawn_count; ++k) drawn[k].identity = group.grid * 512 + drawn[k].tree_index;
        for (uint32_t k = first_candidate; k < candidate_count; ++k)
          candidates[k].identity = group.grid * 512 + candidates[k].tree_index;
        return 0;
      },
      plan);
}

int od_world_decorations_native_prepare(const DecorationCaptureRequest* request, const WorldSourceReader* reader,
                                        DecorationRecord* drawn, uint32_t drawn_capacity, DecorationPlan* plan) {
  return od_world_decorations_native_prepare_temporal(request, reader, drawn, drawn_capacity, nullptr, 0, plan);
}
