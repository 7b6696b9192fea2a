// The battling terrain beyond the guest's span: per material bucket, the
// mesh triangles the native view sees (phase 3), near-plane crossings
// clipped into triangles of their own, triangles only the previous camera
// saw kept for the frame between, and one marker packet per bucket linked
// into the guest's ordering table where the mesh is to be drawn (phase 4).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/producers/battle/battling.h"
#include "game/producers/battle/battling_terrain_state.h"
#include "game/producers/battle/rigid_pose.h"
#include "runtime/core/memory/mod_memory.h"

namespace battling_terrain {

namespace {

// One byte per row in each table; the two tables are 128 bytes apart.
constexpr uint32_t kFirstColumn = 0x80091834u, kLastColumn = 0x800918B4u;
constexpr uint32_t kLastCell = kCells - 2;  // 126: the last column with a right corner

// One triangle of the far terrain: arena corners, vertex ids and texels.
struct Far {
  int16_t arena[3][3];
  uint32_t ids[3];
  uint8_t u[3], v[3];
};

// Buffers are kept between calls and only missing ones are allocated, so after a failure the next
// call retries just those. A false return makes far_terrain skip the whole walk.
bool allocate_buckets() {
  for (Bucket& b : g.buckets) {
    if (!b.indices) b.indices = static_cast<uint16_t*>(std::calloc(kTriangles, sizeof(uint16_t)));
    if (!b.clipped) b.clipped = static_cast<NativeMeshExtraTriangle*>(std::calloc(kClippedCapacity, sizeof(NativeMeshExtraTriangle)));
    if (!b.indices || !b.clipped) return false;
  }
  return true;
}

Box screen_box(const ProjectedPosition* const p[3]) {
  Box b;
  for (int i = 0; i < 3; ++i) b.add(p[i]->screen_x, p[i]->screen_y);
  return b;
}

bool off_screen(const Box& b, int32_t margin) {
  // The limits reach beyond the view on every side, and a box that only touches one stays in. With
  // a margin of 53, x from -213 to 532 is kept.
  return b.max_x < -margin - 160 || b.min_x > margin + 479 || b.max_y < -120 || b.min_y > 375;
}

// The previous camera's screen of three arena points: false when one is not
// beyond its near limit.
bool previous_screen(const int16_t arena[3][3], double sx[3], double sy[3]) {
  const Previous& p = g.camera;
  for (int i = 0; i < 3; ++i)
    if (!previous_project(p.state, p.projection, arena[i][0] + 0x4000 - p.x0, arena[i][1],
                          arena[i][2] + 0x4000 - p.z0, &sx[i], &sy[i]))
      return false;
  return true;
}

bool previous_visible(const Capture& k, const int16_t arena[3][3], bool need_winding) {
  if (!g.camera.saved) return false;
  double sx[3], sy[3];
  if (!previous_screen(arena, sx, sy)) return false;
  // The cross product is positive for a front-facing triangle: (0,0), (10,0), (0,10) gives 100,
  // and swapping the last two gives -100. Zero area is refused too.
  if (need_winding && (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]) <= 0) return false;
  Box b;
  for (int i = 0; i < 3; ++i) b.add(sx[i], sy[i]);
  return battling_screen_bounds_test(b.min_x, b.max_x, b.min_y, b.max_y, k.margin);
}

// Kept on screen, or rescued by the previous camera.
bool kept(const Capture& k, const Box& box, const int16_t arena[3][3]) {
  // No winding test is asked of the previous camera, because callers come here only with triangles
  // already front-facing for the current one.
  return !off_screen(box, k.margin) || previous_visible(k, arena, false);
}

bool append(Bucket& b, const Far& t, uint16_t depth, uint16_t flag) {
  // A full list drops the triangle and says so, letting the caller leave the bucket's depth alone.
  if (b.clipped_count >= kClippedCapacity) return false;
  NativeMeshExtraTriangle& e = b.clipped[b.clipped_count++];
  e = NativeMeshExtraTriangle{};
  for (int i = 0; i < 3; ++i) {
    e.vertices[i] = NativeMeshExtraVertex{t.arena[i][0], t.arena[i][1], t.arena[i][2], {0, 0}};
    e.carried[i] = t.ids[i];
    e.u[i] = t.u[i], e.v[i] = t.v[i];
  }
  e.depth = depth;
  e.flags = flag;
  return true;
}

// The largest depth decides where markers() links the bucket's packet. Triangles kept only for the
// previous camera do not raise it.
void raise_depth(Bucket& b, uint16_t depth) {
  if (depth > b.largest_depth) b.largest_depth = depth;
}

// A triangle the current camera does not take, recorded when the previous
// camera saw it front-facing on its screen (flag 1).
void battling_previous_triangle_append(const Capture& k, Bucket& b, const Far& t, uint16_t depth) {
  if (previous_visible(k, t.arena, true)) append(b, t, depth, 1);
}

int64_t view_depth(const Capture& k, double x, double y, double z) {
  const Host3dState& s = k.state;
  // The rotation's third row has 12 fraction bits, hence the division by 4096. With row (0, 0,
  // 4096), z 1000 and translation 200 the depth is 1200. 64-bit products keep large positions from
  // overflowing.
  return (int64_t(s.rotation[2][0]) * int64_t(x) + int64_t(s.rotation[2][1]) * int64_t(y) +
          int64_t(s.rotation[2][2]) * int64_t(z)) / 4096 +
         s.translation[2];
}

struct Corner {
  double x, y, z, u, v;  // arena position and texels
  int64_t depth;
};

// A triangle crossing the near plane: clipped at view depth H / 2 + 8 and
// fanned into triangles of the bucket's own list.
void clip(const Capture& k, Bucket& b, const Far& t, uint32_t index, uint16_t third_depth) {
  // With H 320 the cut is at 168. far_terrain asks for h < 2 * z, which first holds at 161, so the
  // extra 8 leaves room for rounding the cut corners to whole units.
  const int64_t near = k.projection.projection_distance / 2 + 8;
  Corner in[3];
  for (int i = 0; i < 3; ++i) {
    in[i] = Corner{double(t.arena[i][0]), double(t.arena[i][1]), double(t.arena[i][2]), double(t.u[i]),
                   double(t.v[i]), 0};
    in[i].depth = view_depth(k, in[i].x + 0x4000 - k.x0, in[i].y, in[i].z + 0x4000 - k.z0);
  }
  // Cutting a triangle with one plane leaves four corners at most: four when one corner is behind
  // it, three when two are, none when all are.
  Corner out[4];
  int n = 0;
  for (int e = 0; e < 3; ++e) {
    const Corner& a = in[e];
    const Corner& c = in[(e + 1) % 3];
    if (a.depth >= near) out[n++] = a;
    if ((a.depth >= near) != (c.depth >= near)) {
      // The two depths lie on opposite sides of the plane, so the divisor cannot be zero. From
      // depth 100 to 300 with the plane at 168, f is 0.34.
      const double f = double(near - a.depth) / double(c.depth - a.depth);
      auto mix = [f](double p, double q) { return p + (q - p) * f; };
      out[n++] = Corner{mix(a.x, c.x), mix(a.y, c.y), mix(a.z, c.z), mix(a.u, c.u), mix(a.v, c.v), near};
    }
  }
  bool appended = false;
  // Three corners give one piece; four give (0, 1, 2) and (0, 2, 3). Fewer than three skip the
  // loop.
  for (int f = 2; n >= 3 && f < n; ++f) {
    const int fan[3] = {0, f - 1, f};
    Far piece{};
    ProjectedPosition p[3];
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      const Corner& v = out[fan[i]];
      const long ax = std::lround(v.x), ay = std::lround(v.y), az = std::lround(v.z);
      const long rx = ax + 0x4000 - k.x0, rz = az + 0x4000 - k.z0;
      // Both the arena and the camera-relative positions must fit 16 bits before the casts below,
      // which would otherwise wrap a far corner to a wrong place.
      ok = fits_s16(ax) && fits_s16(ay) && fits_s16(az) && fits_s16(rx) && fits_s16(rz);
      if (!ok) break;
      piece.arena[i][0] = int16_t(ax), piece.arena[i][1] = int16_t(ay), piece.arena[i][2] = int16_t(az);
      piece.u[i] = uint8_t(std::lround(std::fmin(std::fmax(v.u, 0.0), 255.0)));
      piece.v[i] = uint8_t(std::lround(std::fmin(std::fmax(v.v, 0.0), 255.0)));
      // Built from the source triangle and the clipped corner, so two pieces of one fan carry the
      // same id for a corner they share: triangle 5, corner 3 gives 0x80000017.
      piece.ids[i] = 0x80000000u | index << 2 | uint32_t(fan[i]);
      const Host3dVertex relative{int16_t(rx), int16_t(ay), int16_t(rz), 0};
      uint32_t flags = 0;
      ok = od_host_3d_rtps(&k.state, &relative, &p[i], &flags) != 0;
    }
    if (!ok || battling_triangle_winding(&p[0], &p[1], &p[2]) <= 0) continue;
    const ProjectedPosition* pp[3] = {&p[0], &p[1], &p[2]};
    if (!kept(k, screen_box(pp), piece.arena)) continue;
    if (!append(b, piece, p[2].screen_z, 0)) continue;
    raise_depth(b, p[2].screen_z);
    appended = true;
  }
  // If no piece was taken, the whole unclipped triangle is offered to the previous camera, which
  // may have seen it in full.
  if (!appended) battling_previous_triangle_append(k, b, t, third_depth);
}

}  // namespace

void far_terrain(Capture& k) {
  if (!allocate_buckets()) return;
  const uint16_t h = k.projection.projection_distance;
  // The last row of corners has no cells beyond it, so the walk stops one short.
  for (uint32_t r = 0; r + 1 < kCells; ++r) {
    const uint32_t start = k.ctx->load8(kSpanStart + r), end = k.ctx->load8(kSpanEnd + r);
    // A start of 0xFF marks an empty row, and the end is exclusive: 10 and 12 cover columns 10 and
    // 11.
    const bool span = start != 0xFF && start < end;
    const uint32_t first = k.ctx->load8(kFirstColumn + r);
    uint32_t last = k.ctx->load8(kLastColumn + r);
    last = last > kLastCell ? kLastCell : last;
    for (uint32_t c = first; c <= last; ++c) {
      if (g.owned && g.owned[kCells * r + c] == g.generation) continue;  // both staged by the near walk
      const bool inside = span && start <= c && c < end;
      // The low half of the word is the signed height, and bits 18 and 19 choose one of the four
      // material buckets.
      const uint32_t word = g.heights[kCells * r + c];
      const int32_t height = int16_t(word);
      // The centre of a cell 256 units wide: column 3 gives 896. The cell is dropped only if
      // neither the current nor the saved previous camera can see it.
      const int32_t cx = int32_t(256 * c + 128), cz = int32_t(256 * r + 128);
      if (!cell_visible(k.state, h, cx - k.x0, height, cz - k.z0, k.margin) &&
          !(g.camera.saved && cell_visible(g.camera.state, g.camera.projection.projection_distance,
                                           cx - g.camera.x0, height, cz - g.camera.z0, k.margin)))
        continue;
      const ProjectedPosition* p[4];
      bool missing = false;
      for (int i = 0; i < 4 && !missing; ++i) {
        const uint32_t at = kCells * r + c + kCornerOffset[i];
        p[i] = corner_project(k, at % kCells, at / kCells, int16_t(g.heights[at]));
        missing = p[i] == nullptr;
      }
      // One corner without a projection drops both triangles of the cell.
      if (missing) continue;
      Bucket& b = g.buckets[word >> 18 & 3];
      for (uint32_t t = 0; t < 2; ++t) {
        const uint8_t* tc = kTriangleCorners[t];
        const ProjectedPosition* tp[3] = {p[tc[0]], p[tc[1]], p[tc[2]]};
        bool beyond = true;
        // All three corners must be past half the projection distance; with h 320 a depth of 160
        // fails and 161 passes. A triangle that fails is sent to clip().
        for (const ProjectedPosition* q : tp) beyond = beyond && h < 2u * q->screen_z;
        // The guest's own winding test is used here, so that what is skipped matches what the
        // guest draws; a looser test would leave holes and a stricter one would draw triangles
        // twice.
        if (beyond && inside && guest_nclip(*tp[0], *tp[1], *tp[2]) > 0) continue;  // phase 1 staged it
        Far tri{};
        for (int i = 0; i < 3; ++i) {
          const uint32_t at = kCells * r + c + kCornerOffset[tc[i]];
          const CornerRecord& rec = g.corners[at];
          std::memcpy(tri.arena[i], rec.arena, sizeof tri.arena[i]);
          tri.ids[i] = vertex_id(at % kCells, at / kCells);
          const uint32_t uv = cell_uv(k.uv, word, kUvCorners[t][i]);
          tri.u[i] = uint8_t(uv), tri.v[i] = uint8_t(uv >> 8);
        }
        // 127 cells of two triangles make 254 per row: row 2, column 3, second triangle is 515.
        // The highest, 32257, still fits the 16-bit index list.
        const uint32_t index = 254 * r + 2 * c + t;
        const uint16_t depth = tp[2]->screen_z;
        if (!beyond) {
          clip(k, b, tri, index, depth);
          continue;
        }
        const bool front = battling_triangle_winding(tp[0], tp[1], tp[2]) > 0;
        // A front-facing triangle neither camera keeps is one the previous
        // camera's stricter test (winding too) refuses as well.
        const Box box = screen_box(tp);
        // Back-facing or oversized triangles are not for the current camera, but the previous one
        // may have seen them from the front.
        if (!front || box.too_large()) {
          battling_previous_triangle_append(k, b, tri, depth);
        } else if (kept(k, box, tri.arena)) {
          b.indices[b.index_count++] = uint16_t(index);
          raise_depth(b, depth);
        }
      }
    }
  }
}

void markers(Capture& k) {
  const bool mesh = g.current.ref.identity_id != 0;
  for (uint32_t j = 0; j < OD_RENDER_BATTLING_BUCKETS; ++j) {
    BattlingMarkerRecord* m = battling_marker_record(k.bank, j);
    // The record owns its mesh instance, so the one from this bank's last use is released before
    // the record is cleared. This happens even when there is no mesh to draw, which leaves no
    // stale marker to match.
    release(m->mesh_instance);
    *m = BattlingMarkerRecord{};
    const Bucket& b = g.buckets[j];
    if (!mesh || b.index_count + b.clipped_count == 0) continue;
    NativeMeshInstanceHeader h{};
    h.face_count = b.index_count;
    h.geometry = g.current;
    h.state = k.state;
    // The same shift from arena to camera-relative positions as in the walk, given to the instance
    // because its vertices stay in arena coordinates.
    h.translation[0] = 0x4000 - k.x0, h.translation[2] = 0x4000 - k.z0;
    h.colour = k.ctx->gte_data[6];
    for (int i = 0; i < 3; ++i) h.far_colour[i] = int32_t(k.ctx->gte_ctrl[21 + i]);
    h.extra_count = b.clipped_count;
    ResourceSnapshotRef instance{};
    if (!od_render_native_mesh_instance_create(kMeshOwner, &h, b.indices, b.clipped, &instance)) {
      ++g.mesh_failures;
      continue;
    }
    const uint32_t entry = k.order_entry(b.largest_depth);
    // Bank 1, bucket 2 lands at block + 192.
    const uint32_t marker = k.block + 128 * k.bank + 32 * j;
    if (!od_render_runtime_word_address_is_valid(entry)) {
      ++g.order_failures;
      release(instance);
      continue;
    }
    uint8_t* host = psx_mod_gpu_dma_host(marker, 32);
    // The host address is resolved before link_packet runs, so a failure here leaves the ordering
    // table without a link to an unwritten packet.
    if (!host) {
      release(instance);
      continue;
    }
    const uint32_t texture = k.bucket_words[j];
    // Seven words follow the tag, forming a textured triangle at (0,0), (1,0), (0,1) in neutral
    // grey. The palette goes in the high half of word 3 and the texture page in the high half of
    // word 5, so the packet carries the bucket's texture state.
    const uint32_t packet[8] = {link_packet(*k.ctx, entry, marker, 7),
                                (k.ctx->gte_data[6] & 0xFF000000u) | 0x808080u,
                                0,
                                texture & 0xFFFF0000u,
                                1,
                                texture << 16,
                                0x10000u,
                                0};
    std::memcpy(host, packet, sizeof packet);
    // Ownership passes to the record here; the earlier exits release the instance themselves.
    m->mesh_instance = instance;
    m->terrain_geometry = g.current;
    if (k.posed) m->terrain_pose = k.pose;
    m->interpolation_identity = k.scope.words[2];
    // The command word follows the 4-byte tag. This is the address that
    // od_render_battling_accept_mesh_marker compares with a draw's source.
    m->command = (marker & kPhysical) + 4;
  }
}

}  // namespace battling_terrain
