// The battling terrain capture's module state and the capture record its
// phases share (C++ only, inside the battle producers): the heightfield
// copy and its geometries, the corner cache, the four material buckets and
// the previous camera. battling_terrain.cpp runs the preconditions and
// phases 1, 2 and 6; battling_far_terrain.cpp phases 3 and 4;
// battling_native_ring.cpp phase 5.
#pragma once

#include <cstdint>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/native_work/native_mesh.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/producers/battle/battling_terrain.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace battling_terrain {

constexpr uint32_t kCells = OD_RENDER_BATTLING_CELLS, kCorners = kCells * kCells;
constexpr uint32_t kTriangles = 2 * (kCells - 1) * (kCells - 1);  // 32,258
constexpr uint32_t kClippedCapacity = 16384;
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kTerrain = OD_RENDER_BATTLING_TERRAIN_PC;
constexpr uint64_t kMeshOwner = OD_RENDER_BATTLING_TERRAIN_CAMERA;
constexpr uint32_t kSpanEnd = 0x1F800000u, kSpanStart = 0x1F800080u;

// A cell's corners 0 = (c, r), 1 = (c+1, r+1), 2 = (c+1, r), 3 = (c, r+1),
// as offsets from corner 0 in the heightfield; its two triangles and the
// UV corners of each.
constexpr uint32_t kCornerOffset[4] = {0, kCells + 1, 1, kCells};
constexpr uint8_t kTriangleCorners[2][3] = {{0, 1, 2}, {0, 3, 1}};
constexpr uint8_t kUvCorners[2][3] = {{0, 3, 1}, {0, 2, 3}};

inline bool fits_s16(int64_t v) { return v >= -0x8000 && v <= 0x7FFF; }

// The screen box of some projected points.
struct Box {
  double min_x = 1e30, max_x = -1e30, min_y = 1e30, max_y = -1e30;
  void add(double x, double y) {
    min_x = x < min_x ? x : min_x, max_x = x > max_x ? x : max_x;
    min_y = y < min_y ? y : min_y, max_y = y > max_y ? y : max_y;
  }
  // Wider than the GPU draws a primitive.
  bool too_large() const { return max_x - min_x > 1023 || max_y - min_y > 511; }
};
// The guest's own cull: NCLIP of the integer screen positions. The near
// walk must take exactly the triangles the guest writes, or the packet
// cursor drifts from the guest's and later stages land on the wrong
// packets; the far terrain leaves to it exactly those, or a triangle the
// two culls disagree on is drawn twice or not at all.
// That is MAC0 of the integer positions, its low 32 bits as the GTE keeps
// them (od_host_3d_nclip of positions without a native projection).
inline int32_t guest_nclip(const ProjectedPosition& a, const ProjectedPosition& b, const ProjectedPosition& c) {
  const int64_t sx0 = a.screen_x, sy0 = a.screen_y, sx1 = b.screen_x, sy1 = b.screen_y;
  const int64_t sx2 = c.screen_x, sy2 = c.screen_y;
  return int32_t(uint32_t(uint64_t(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1)));
}
inline uint32_t vertex_id(uint32_t c, uint32_t r) { return r << 9 | c; }

struct Key {
  bool valid;
  uint32_t h0;
  uint16_t uv[16];
};

struct Previous {
  bool saved;
  GuestShadowProjection projection;
  Host3dState state;  // of the projection, built once
  int32_t x0, z0;
  int32_t ring_x, ring_z;  // the ring centre
};

// One heightfield corner projected at most once per capture generation,
// and whether its height and projection are the ones of the generation
// before (then a draw made of such corners last capture, and its motion
// command, are the ones this capture makes).
struct CornerRecord {
  int16_t relative[4];
  int16_t arena[4];
  ProjectedPosition projected;
  uint32_t generation;
  uint8_t ok;
  uint8_t unchanged;
};

// What a near triangle was staged with, by triangle index (254r + 2c + t):
// the registration's stamp, its motion command's (0 for none), where, the
// cell word, whether it was bound and whether its command was renewed into
// the pose's renewal group.
struct StagedTriangle {
  uint64_t stamp;
  uint64_t motion_stamp;
  uint32_t address;
  uint32_t cell_word;
  uint32_t generation;  // of the capture that staged it
  uint8_t bindable;
  uint8_t grouped;
};

// Everything else a near draw is made of (besides its corners and its cell
// word): the same key in consecutive captures lets a triangle whose corners
// and cell are unchanged keep its staged draw.
struct NearKey {
  uint16_t uv[16];
  uint32_t bucket_words[4];
  uint32_t colour;
  uint16_t draw_area[4];
  int16_t offset[2];
  uint8_t window[4];
  uint8_t dither, set_mask, check_mask;
  uint16_t texpage;
  uint64_t interpolation;
};

// A material bucket's far triangles: geometry triangle indices, and the
// clipped (or previous-camera) triangles of its own.
struct Bucket {
  uint16_t* indices;
  uint32_t index_count;
  NativeMeshExtraTriangle* clipped;
  uint32_t clipped_count;
  uint16_t largest_depth;
};

struct State {
  uint32_t* heights = nullptr;  // the heightfield copy
  Key key{};
  ResourceSnapshotRef current{}, previous{};
  NativeMeshVertex* vertices = nullptr;
  NativeMeshTriangle* triangles = nullptr;
  CornerRecord* corners = nullptr;
  uint32_t generation = 0;
  // The near walk's own records (allocated with the corner cache): its
  // staged triangles, the generation at which both of a cell's triangles
  // were staged beyond the near plane (the far terrain leaves such a cell
  // alone), and the key of the last walk.
  StagedTriangle* staged = nullptr;
  uint32_t* owned = nullptr;
  // The renewal group of the last capture's pose (its members' stamp and
  // count, 0 for none), and the triangles whose commands the walk renews.
  uint64_t group_members = 0;
  uint32_t group_count = 0;
  uint32_t* deferred = nullptr;
  NearKey near_key{};
  uint32_t near_key_generation = 0;
  // The incoming heightfield, read whole before the near walk; the far mesh
  // compares it with the copy and the two trade places.
  uint32_t* incoming = nullptr;
  // The camera the corners were last projected for: a corner of the same
  // height projected then, under the same state, native view and X0, Z0,
  // projects alike now.
  Host3dState corner_state{};
  uint64_t corner_view = 0;
  int32_t corner_x0 = 0, corner_z0 = 0;
  uint32_t corner_generation = 0;
  Bucket buckets[4]{};
  Previous camera{};
  uint64_t attempts = 0, failures = 0, completed = 0, rebuilds = 0;
  uint64_t mesh_failures = 0, order_failures = 0, restaged = 0;
};

extern State g;

struct Capture {
  PsxCpuContext* ctx;
  const od_render_producer_proof_services* proof;
  GuestShadowProjection projection{};
  Host3dState state{};
  uint32_t h0 = 0, bank = 0, packet = 0, block = 0;
  int32_t x0 = 0, z0 = 0, margin = 0;
  bool posed = false;
  bool same_camera = false;        // the corners' camera is the capture before's
  uint32_t deferred = 0;           // triangles whose command is renewed after the walk
  uint32_t grouped = 0;            // of them, those in last capture's renewal group
  uint32_t before = 0;             // previous_generation()
  const uint32_t* field = nullptr;  // the heightfield read whole, when it was
  MotionScope scope{};
  od_render_motion_handle pose{};
  uint16_t uv[16]{};
  uint32_t bucket_words[4]{};
  GpuNativeEnvironment env{};  // the GPU's drawing environment, read once

  uint32_t cell(uint32_t c, uint32_t r) const {
    return field ? field[kCells * r + c] : ctx->load32(h0 + 4 * (kCells * r + c));
  }
  // The ordering-table entry for a screen depth, checked before the link
  // touches it: the base comes from a guest register no one vouches for.
  uint32_t order_entry(uint32_t depth) const { return ctx->gpr[4] + 4 * (depth >> 4); }
};

// The texel word of corner i of a cell's triangle (UV set and offsets).
inline uint32_t cell_uv(const uint16_t uv[16], uint32_t cell_word, uint8_t uv_corner) {
  const uint32_t attributes = cell_word >> 16;
  return (uv[4 * (attributes & 3) + uv_corner] | (attributes & 0xF0F0u)) & 0xFFFFu;
}

// Links a packet of the given words at an ordering-table entry as the
// guest's add-prim does: the entry keeps its top byte and names the packet;
// the returned tag holds the entry's old link under the packet's length.
inline uint32_t link_packet(PsxCpuContext& ctx, uint32_t entry, uint32_t packet, uint32_t words) {
  const uint32_t old = ctx.load32(entry);
  ctx.store32(entry, (old & 0xFF000000u) | (packet & 0xFFFFFFu));
  return words << 24 | (old & 0xFFFFFFu);
}
void release(ResourceSnapshotRef& ref);
// Corner (c, r) at the height given, projected at most once per capture
// generation through the corner cache (which must exist); null when its
// camera-relative x or z does not fit 16 bits or the projection fails.
// The near walk fills the cache for the far terrain, which then finds its
// span's corners projected already.
// The cache's first look is inline (each corner is asked for by up to four
// cells); a corner not yet projected this generation goes out of line.
// The generation of the capture before this one (0 is never one).
uint32_t previous_generation();
const ProjectedPosition* corner_project_miss(const Capture& k, CornerRecord& rec, uint32_t c, uint32_t r,
                                             int16_t height);
inline const ProjectedPosition* corner_project(const Capture& k, uint32_t c, uint32_t r, int16_t height) {
  CornerRecord& rec = g.corners[kCells * r + c];
  if (rec.generation != g.generation) {
    if (!(k.same_camera && rec.generation == k.before && rec.ok && rec.relative[1] == height))
      return corner_project_miss(k, rec, c, r, height);
    rec.generation = g.generation;
    rec.unchanged = 1;
  }
  return rec.ok ? &rec.projected : nullptr;
}
// battling_cell_visible and battling_previous_project on a projection
// whose host state is built already (they run per cell and per corner).
bool cell_visible(const Host3dState& s, uint16_t h, int32_t x, int32_t y, int32_t z, int32_t margin);
bool previous_project(const Host3dState& s, const GuestShadowProjection& p, int32_t x, int32_t y, int32_t z,
                      double* sx, double* sy);
// Phase 3 (the mesh exists): the buckets filled.
void far_terrain(Capture& k);
// Phase 4: one marker packet per bucket linked into the ordering table.
void markers(Capture& k);
// Phase 5: the perimeter ring segments the guest did not draw.
void native_ring(Capture& k);
// Removes the commands of both banks' ring packets in the block (each
// holds the ring pose): the arena was left.
void forget_native_ring(uint32_t block);
// The ring centre (arena units), as the guest stores it less 0x3F80.
void ring_centre(const PsxCpuContext& ctx, int32_t* x, int32_t* z);

}  // namespace battling_terrain
