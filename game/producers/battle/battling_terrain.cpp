// The battling terrain capture (see battling.h and battling_terrain.h):
// the preconditions, the near terrain staged exactly in the guest's own
// walk (phase 1), the whole heightfield kept as a native mesh geometry
// (phase 2) and the previous camera (phase 6); phases 3 and 4 are in
// battling_far_terrain.cpp, phase 5 in battling_native_ring.cpp.
#include "game/producers/battle/battling_terrain.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/native_work/native_mesh.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/battling.h"
#include "game/producers/battle/family_catalogue.h"
#include "game/producers/battle/battling_terrain_state.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/motion/motion_commands.h"
#include "runtime/devices/gte/gte.h"

namespace battling_terrain {

State g;

void release(ResourceSnapshotRef& ref) {
  if (ref.ref.identity_id) od_render_resource_release(ref.ref.identity_id, ref.ref.generation);
  ref = ResourceSnapshotRef{};
}

uint32_t previous_generation() { return g.generation == 1 ? 0xFFFFFFFFu : g.generation - 1; }

const ProjectedPosition* corner_project_miss(const Capture& k, CornerRecord& rec, uint32_t c, uint32_t r,
                                             int16_t height) {
  const bool had = rec.generation == previous_generation() && rec.ok && rec.relative[1] == height;
  const ProjectedPosition before = rec.projected;
  rec.generation = g.generation;
  const int32_t x = int32_t(256 * c) - k.x0, z = int32_t(256 * r) - k.z0;
  rec.ok = fits_s16(x) && fits_s16(z);
  rec.relative[0] = int16_t(x), rec.relative[1] = height, rec.relative[2] = int16_t(z);
  rec.arena[0] = int16_t(256 * c - 0x4000), rec.arena[1] = height, rec.arena[2] = int16_t(256 * r - 0x4000);
  const Host3dVertex v{rec.relative[0], rec.relative[1], rec.relative[2], 0};
  uint32_t flags = 0;
  rec.ok = rec.ok && od_host_3d_rtps(&k.state, &v, &rec.projected, &flags);
  rec.unchanged = had && rec.ok && std::memcmp(&before, &rec.projected, sizeof before) == 0;
  return rec.ok ? &rec.projected : nullptr;
}

}  // namespace battling_terrain

namespace {

using namespace battling_terrain;

constexpr uint32_t kModuleWord = 0x8006FAF0u;
constexpr uint32_t kHeightBase = 0x800928DCu, kBankByte = 0x800928A0u, kPacketBase = 0x80092854u;
constexpr uint32_t kUvWords = 0x1F800120u, kBucketWords = 0x1F800140u;
constexpr uint32_t kCodeWords[3][2] = {{0x80072D18u, 0xAFB0FFFCu}, {0x80072E68u, 0x4A280030u}, {0x80072F38u, 0x4A280030u}};


void publish_pose(Capture& k) {
  RigidPoseRequest r{};
  r.tag = OD_RENDER_RIGID_TAG_BATTLING;
  r.camera_key = OD_RENDER_BATTLING_TERRAIN_CAMERA;
  r.source_pc = r.entity = kTerrain;
  r.identity[0] = kTerrain, r.identity[1] = k.h0, r.identity[2] = kCells, r.identity[3] = kCells;
  r.watch_address[0] = k.h0, r.watch_length[0] = 0x8000;
  r.watch_address[1] = k.h0 + 0x8000, r.watch_length[1] = 0x8000;
  r.translate = 1;
  r.translation[0] = k.x0 - 0x4000, r.translation[2] = k.z0 - 0x4000;
  k.posed = od_render_rigid_pose_publish(&r, &k.projection, &k.scope, &k.pose);
}

// The packet words of a terrain triangle: the GTE colour, texels of the
// cell's UV set with its offsets, the bucket's CLUT and page.
void triangle_words(const Capture& k, uint32_t cell, const uint8_t uv_corner[3], uint32_t gp0[7]) {
  const uint32_t texture = k.bucket_words[cell >> 18 & 3];
  gp0[0] = 0x24000000u | (k.ctx->gte_data[6] & 0xFFFFFFu);
  for (int i = 0; i < 3; ++i) {
    const uint32_t uv = cell_uv(k.uv, cell, uv_corner[i]);
    gp0[2 + 2 * i] = uv | (i == 0 ? texture & 0xFFFF0000u : i == 1 ? texture << 16 : 0u);
  }
}

// The staged draws of the near terrain, each the GPU's decode of the
// triangle's packet. Within one capture the packets of a bucket differ only
// in their texels and corners (the command, colour, CLUT, page and drawing
// environment are the capture's), so a bucket's packet is decoded once and
// each triangle's draw is that decode with its own texels and projected
// corners, written into the bucket's draw in place (every field a triangle
// sets is set again by the next, the identities put back as decoded). While
// the native stream counts its decodes every packet is decoded, so that
// each one is counted.
struct BucketDraws {
  struct Identities {
    uint64_t scene;
    uint32_t id, index;
    uint8_t set;
    uint32_t corner_id[3], corner_number[3];
    uint8_t corner_set[3];
  };
  GpuSemanticDraw draw[4];
  Identities decoded[4];
  uint32_t command[4] = {};
  bool known[4] = {};

  static Identities identities_of(const GpuSemanticDraw& d) {
    Identities n{d.interpolation_scene, d.interpolation_id, d.interpolation_index, d.interpolation_identity_set,
                 {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
      const GpuSemanticVertex& v = d.triangles[0].v[i];
      n.corner_id[i] = v.corner_id, n.corner_number[i] = v.corner_number, n.corner_set[i] = v.corner_identity_set;
    }
    return n;
  }
  static void put_back(const Identities& n, GpuSemanticDraw& d) {
    d.interpolation_scene = n.scene, d.interpolation_id = n.id, d.interpolation_index = n.index;
    d.interpolation_identity_set = n.set;
    for (int i = 0; i < 3; ++i) {
      GpuSemanticVertex& v = d.triangles[0].v[i];
      v.corner_id = n.corner_id[i], v.corner_number = n.corner_number[i], v.corner_identity_set = n.corner_set[i];
    }
  }

  // The triangle's draw (the bucket's own, or out), or null.
  GpuSemanticDraw* triangle(const Capture& k, uint32_t cell, const uint8_t uv_corner[3],
                            const ProjectedPosition* const tp[3], GpuSemanticDraw& out) {
    uint32_t gp0[7] = {};
    triangle_words(k, cell, uv_corner, gp0);
    const uint32_t b = cell >> 18 & 3;
    const bool stream = guest_render_native_stream_enabled();
    if (stream || !known[b] || command[b] != gp0[0]) {
      const ProjectedPosition corners[3] = {*tp[0], *tp[1], *tp[2]};
      GpuSemanticDraw& into = stream ? out : draw[b];
      if (!od_render_battle_words_draw_in(&k.env, gp0, 7, corners, 3, &into)) return nullptr;
      if (stream) return &out;
      known[b] = true;
      command[b] = gp0[0];
      decoded[b] = identities_of(draw[b]);
      return &draw[b];
    }
    GpuSemanticDraw& d = draw[b];
    put_back(decoded[b], d);
    GpuSemanticVertex* v = d.triangles[0].v;
    for (int i = 0; i < 3; ++i) {
      const uint32_t uv = gp0[2 + 2 * i];
      v[i].u = int32_t(uv & 0xFF) << 16;
      v[i].v = int32_t((uv >> 8) & 0xFF) << 16;
      rigid_pose::projected_vertex(v[i], *tp[i]);
    }
    return &d;
  }
};

// The motion commands of a row's triangles, registered together in runs of
// at most 64 (about 7 KiB, read back while still in the first-level cache)
// after their triangles are staged, at the row's end, and before the walk
// stops: the command table and the staged draws are apart, so each address
// still gets its command after its draw, and a run of one pose resolves its
// binding once. A command the capture before registered alike (only the
// pose is newer) is renewed by its stamp; each triangle's record keeps the
// stamp its command has afterwards, and whether it was renewed (its
// command is then in the pose's renewal group).
struct RowCommands {
  static constexpr uint32_t kChunk = 64;
  MotionCommandRegistration items[kChunk];
  uint64_t stamps[kChunk];
  StagedTriangle* owners[kChunk];
  uint32_t count = 0;
  // Every field of an added registration, its stamp and owner are written
  // by the walk.
  MotionCommandRegistration& add() { return items[count++]; }
  void flush() {
    uint64_t given[kChunk];
    std::memcpy(given, stamps, count * sizeof *stamps);
    od_render_motion_register_commands(items, count, nullptr, stamps);
    for (uint32_t i = 0; i < count; ++i)
      if (StagedTriangle* s = owners[i]) {
        s->motion_stamp = stamps[i];
        s->grouped = given[i] && stamps[i] == given[i];
      }
    count = 0;
  }
};
RowCommands g_row;

// The binding of every bound triangle's command.
MotionBinding pose_binding(const Capture& k) {
  MotionBinding binding{};
  binding.motion = k.pose;
  binding.triangle_count = OD_RENDER_MOTION_BINDING_TRIANGLE;
  return binding;
}

// Triangle t of cell (c, r): its motion command, bound to the pose, as the
// walk builds it (arena corners and vertex ids).
void triangle_command(const Capture& k, uint32_t c, uint32_t r, uint32_t t, MotionCommand& command) {
  command = MotionCommand{};
  command.binding = pose_binding(k);
  command.exact_only = 1;
  for (int i = 0; i < 3; ++i) {
    const uint32_t offset = kCornerOffset[kTriangleCorners[t][i]];
    const uint32_t cc = c + offset % kCells, rr = r + offset / kCells;
    command.model_vertices[i][0] = int16_t(256 * cc - 0x4000);
    command.model_vertices[i][1] = int16_t(k.cell(cc, rr));
    command.model_vertices[i][2] = int16_t(256 * rr - 0x4000);
    command.vertex_numbers[i] = vertex_id(cc, rr);
  }
}

// The commands the walk renews, staged again as they lie: when every one
// of last capture's renewal group is among them, the group is renewed to
// the newer pose at once and the others join it one by one; otherwise each
// is renewed by its stamp. Then the pose's group is kept for the next
// capture.
void renew_commands(Capture& k, RowCommands& row) {
  const MotionBinding binding = pose_binding(k);
  const bool together = k.grouped && k.grouped == g.group_count &&
                        od_render_motion_renew_group(g.group_members, g.group_count, &binding);
  // Nothing is left when the group was all of them.
  if (k.deferred && !(together && k.grouped == k.deferred)) {
    for (uint32_t n = 0; n < k.deferred; ++n) {
      StagedTriangle& staged = g.staged[g.deferred[n]];
      if (together && staged.grouped) continue;
      const uint32_t i = g.deferred[n], r = i / 254, c = i % 254 / 2, t = i & 1;
      if (row.count == RowCommands::kChunk) row.flush();
      MotionCommandRegistration& registration = row.add();
      triangle_command(k, c, r, t, registration.command);
      registration.guest_address = staged.address;
      registration.has_command = 1;
      registration.source_address = kTerrain;
      registration.primitive_id = r << 10 | c << 1 | t;
      row.stamps[row.count - 1] = staged.motion_stamp;
      row.owners[row.count - 1] = &staged;
    }
    row.flush();
  }
  uint64_t members = 0;
  uint32_t count = 0;
  if (!k.posed || !od_render_motion_renewal_group(&binding, &members, &count)) members = 0, count = 0;
  g.group_members = members, g.group_count = count;
}

// Phase 1: one staged triangle per front-facing triangle the guest writes.
bool near_walk(Capture& k, RowCommands& row);
bool near_terrain(Capture& k) {
  g_row.count = 0;
  const bool walked = near_walk(k, g_row);
  g_row.flush();
  renew_commands(k, g_row);
  return walked;
}

// The key of the walk's draws besides their corners and cells (the GP0
// words' colour, texels and pages, the drawing environment the packets are
// decoded under, and the pose's interpolation identity).
NearKey near_key_of(const Capture& k) {
  NearKey n;
  std::memset(&n, 0, sizeof n);  // compared whole, padding too
  std::memcpy(n.uv, k.uv, sizeof n.uv);
  std::memcpy(n.bucket_words, k.bucket_words, sizeof n.bucket_words);
  n.colour = k.ctx->gte_data[6] & 0xFFFFFFu;
  const GpuNativeEnvironment& e = k.env;
  n.draw_area[0] = e.draw_left, n.draw_area[1] = e.draw_top, n.draw_area[2] = e.draw_right,
  n.draw_area[3] = e.draw_bottom;
  n.offset[0] = e.offset_x, n.offset[1] = e.offset_y;
  n.window[0] = e.window_mask_x, n.window[1] = e.window_mask_y, n.window[2] = e.window_offset_x,
  n.window[3] = e.window_offset_y;
  n.dither = e.dither, n.set_mask = e.set_mask, n.check_mask = e.check_mask;
  n.texpage = e.texpage;
  n.interpolation = k.posed ? k.scope.words[2] : 0;
  return n;
}

// One corner of the near walk: its projection (the cache's record, or its
// own when its camera-relative position wraps 16 bits, as the guest's
// does), its height, and whether it is projected as the capture before.
struct WalkCorner {
  const ProjectedPosition* p;
  ProjectedPosition own;
  int16_t arena[3];  // x, height, z
  uint32_t id;       // vertex id
  bool fits, cached, unchanged;
};

// Corner (c, r) into w; false when its projection fails.
[[gnu::always_inline]] inline bool walk_corner(const Capture& k, uint32_t c, uint32_t r, WalkCorner& w) {
  const int16_t height = int16_t(k.cell(c, r));
  w.arena[0] = int16_t(256 * c - 0x4000), w.arena[1] = height, w.arena[2] = int16_t(256 * r - 0x4000);
  w.id = vertex_id(c, r);
  const int32_t x = int32_t(256 * c) - k.x0, z = int32_t(256 * r) - k.z0;
  w.fits = fits_s16(x) && fits_s16(z);
  w.cached = g.corners && w.fits;
  if (w.cached) {
    w.p = corner_project(k, c, r, height);
    w.unchanged = w.p && g.corners[kCells * r + c].unchanged;
    return w.p != nullptr;
  }
  w.unchanged = false;
  const Host3dVertex relative{int16_t(x), height, int16_t(z), 0};
  uint32_t flags = 0;
  if (!od_host_3d_rtps(&k.state, &relative, &w.own, &flags)) return false;
  w.p = &w.own;
  return true;
}

bool near_walk(Capture& k, RowCommands& row) {
  BucketDraws decoded;
  BattlingNearList* near = battling_near_list(k.bank);
  const bool block = od_render_battling_draw_distance() != 0;
  // A triangle staged by the last walk at the same address, from the same
  // cell word, corners projected alike and this walk's key, is the draw
  // this walk would make: it is staged again as it lies, unless the
  // submission's entry is no longer that registration. While the native
  // stream counts its decodes every draw is made.
  const bool records = g.staged != nullptr;
  const uint32_t before = k.before;
  const NearKey walk_key = records ? near_key_of(k) : NearKey{};
  const bool reuse = records && !guest_render_native_stream_enabled() && g.near_key_generation == before &&
                     std::memcmp(&walk_key, &g.near_key, sizeof walk_key) == 0;
  if (records) std::memcpy(&g.near_key, &walk_key, sizeof walk_key), g.near_key_generation = g.generation;
  const MotionBinding binding = pose_binding(k);
  for (uint32_t r = 0; r + 1 < kCells; ++r) {
    row.flush();
    const uint32_t start = k.ctx->load8(kSpanStart + r), end = k.ctx->load8(kSpanEnd + r);
    if (start == 0xFF || start >= end) continue;
    // Two columns of corners, rows r and r + 1: a cell's right column is
    // the next cell's left one, so each corner is looked up once in the row.
    WalkCorner column[2][2];
    if (start + 1 < kCells &&
        (!walk_corner(k, start, r, column[start & 1][0]) || !walk_corner(k, start, r + 1, column[start & 1][1])))
      return false;
    for (uint32_t c = start; c < end && c + 1 < kCells; ++c) {
      WalkCorner* left = column[c & 1];
      WalkCorner* right = column[(c + 1) & 1];
      if (!walk_corner(k, c + 1, r, right[0]) || !walk_corner(k, c + 1, r + 1, right[1])) return false;
      // The cell's order: 0 = (c, r), 1 = (c+1, r+1), 2 = (c+1, r), 3 = (c, r+1).
      const WalkCorner* const w[4] = {&left[0], &right[1], &right[0], &left[1]};
      const ProjectedPosition* const p[4] = {w[0]->p, w[1]->p, w[2]->p, w[3]->p};
      const bool bindable = k.posed && w[0]->fits && w[1]->fits && w[2]->fits && w[3]->fits;
      const bool cached = w[0]->cached && w[1]->cached && w[2]->cached && w[3]->cached;
      const bool unchanged = reuse && w[0]->unchanged && w[1]->unchanged && w[2]->unchanged && w[3]->unchanged;
      const uint32_t word = k.cell(c, r);
      uint32_t owned = 0;
      for (uint32_t t = 0; t < 2; ++t) {
        const uint8_t* tc = kTriangleCorners[t];
        const ProjectedPosition* const tp[3] = {p[tc[0]], p[tc[1]], p[tc[2]]};
        StagedTriangle* staged = records ? &g.staged[254 * r + 2 * c + t] : nullptr;
        // Staged by the capture before from corners projected alike: it
        // faces the screen still.
        const bool kept = unchanged && staged->generation == before;
        if (!kept && guest_nclip(*tp[0], *tp[1], *tp[2]) <= 0) continue;
        if (!k.proof->guest_range_valid(k.packet, 32, 4, false)) return false;
        const uint32_t key = r << 10 | c << 1 | t;
        const uint32_t address = (k.packet & kPhysical) + 4;
        const bool again = kept && staged->address == address &&
                           staged->cell_word == word && staged->bindable == bindable &&
                           od_render_submission_native_work_restage(address, &staged->stamp);
        g.restaged += again;
        // Its command is last capture's under the newer pose: renewed at
        // the walk's end, with the renewal group when it was in it.
        if (again && bindable && staged->motion_stamp && g.deferred) {
          g.deferred[k.deferred++] = 254 * r + 2 * c + t;
          k.grouped += staged->grouped;
        } else {
          GpuSemanticDraw decode;
          GpuSemanticDraw* draw = nullptr;
          if (!again) {
            draw = decoded.triangle(k, word, kUvCorners[t], tp, decode);
            if (!draw) return false;
            od_render_producer_write_depth_word(draw, OD_RENDER_FAMILY_BATTLING_ARENA);
          }
          if (row.count == RowCommands::kChunk) row.flush();
          MotionCommandRegistration& registration = row.add();
          MotionCommand& command = registration.command;
          if (bindable) {
            if (draw) od_render_semantic_set_interpolation_identity(draw, k.scope.words[2], kTerrain, key);
            // The second triangle's words stay zero: only a command made
            // zero below or this one's first triangle is ever written here.
            command.binding = binding;
            command.exact_only = 1;
            for (int i = 0; i < 3; ++i) {
              const WalkCorner& n = *w[tc[i]];
              std::memcpy(command.model_vertices[i], n.arena, sizeof n.arena);
              command.vertex_numbers[i] = n.id;
              if (!draw) continue;
              GpuSemanticVertex& v = draw->triangles[0].v[i];
              v.corner_id = kTerrain;
              v.corner_number = command.vertex_numbers[i];
              v.corner_identity_set = 1;
            }
          } else {
            command = MotionCommand{};
          }
          if (draw) {
            if (od_render_submission_stage_exact(0, 0, address, draw) != 0) {
              --row.count;  // not staged: nothing to register
              return false;
            }
            if (staged) staged->stamp = od_render_submission_command_draw_stamp(address);
          }
          row.stamps[row.count - 1] = 0;
          row.owners[row.count - 1] = staged;
          registration.guest_address = address;
          registration.has_command = bindable;
          registration.source_address = bindable ? kTerrain : 0;
          registration.primitive_id = bindable ? key : 0;
        }
        if (staged) {
          staged->address = address, staged->cell_word = word, staged->bindable = bindable;
          staged->generation = g.generation;
        }
        bool near_plane = false;
        for (int i = 0; i < 3; ++i) near_plane = near_plane || 2u * tp[i]->screen_z <= k.projection.projection_distance;
        if (block && near_plane && near->count < OD_RENDER_BATTLING_NEAR_CAPACITY) near->commands[near->count++] = address;
        if (!near_plane) owned |= 1u << t;
        k.packet += 32;
      }
      // Both triangles staged here beyond the near plane: the far terrain
      // would leave both to this walk.
      if (cached && owned == 3 && g.owned) g.owned[kCells * r + c] = g.generation;
    }
  }
  return true;
}

template <typename T>
bool allocate(T*& p, size_t n) {
  if (!p) p = static_cast<T*>(std::calloc(n, sizeof(T)));
  return p != nullptr;
}

// The copy and the build buffers, once (the corner cache is allocated
// before the near walk).
bool allocate() {
  return g.corners && allocate(g.heights, kCorners) && allocate(g.vertices, kCorners) &&
         allocate(g.triangles, kTriangles);
}

// Geometry vertex i: corner (i % 128, i / 128) at the copy's height.
void build_vertex(uint32_t i) {
  const uint32_t c = i % kCells, r = i / kCells;
  NativeMeshVertex& v = g.vertices[i];
  v = NativeMeshVertex{int16_t(256 * c - 0x4000), int16_t(g.heights[i]), int16_t(256 * r - 0x4000), {}};
  const uint32_t id = vertex_id(c, r);
  std::memcpy(&v.carried[2], &id, sizeof id);
}

// The two geometry triangles of cell (c, r), both below 127, in row order:
// its corners, its UV set and offsets.
void build_cell(const uint16_t uv[16], uint32_t c, uint32_t r) {
  const uint32_t cellw = g.heights[kCells * r + c];
  const uint16_t k0 = uint16_t(kCells * r + c);
  for (int n = 0; n < 2; ++n) {
    NativeMeshTriangle& tri = g.triangles[2 * ((kCells - 1) * r + c) + n];
    for (int i = 0; i < 3; ++i) {
      const uint32_t texel = cell_uv(uv, cellw, kUvCorners[n][i]);
      tri.indices[i] = uint16_t(k0 + kCornerOffset[kTriangleCorners[n][i]]);
      tri.u[i] = uint8_t(texel);
      tri.v[i] = uint8_t(texel >> 8);
    }
  }
}

// What heightfield word i gives the geometry: its vertex and, for a cell,
// that cell's triangles (a word names no other triangle's texels).
void build_word(const uint16_t uv[16], uint32_t i) {
  build_vertex(i);
  const uint32_t c = i % kCells, r = i / kCells;
  if (c + 1 < kCells && r + 1 < kCells) build_cell(uv, c, r);
}

// Phase 2: the whole heightfield as one geometry, rebuilt only when a
// height, H0 or a UV word changed. Under the same H0 and UV words the build
// buffers still hold the build of the kept copy (a failed creation forgets
// the key), so only the words that changed are built again. False when
// there is no mesh for this capture.
bool far_mesh(Capture& k) {
  const bool keyed = g.key.valid && g.key.h0 == k.h0 && std::memcmp(g.key.uv, k.uv, sizeof k.uv) == 0;
  bool words = false;
  if (k.field == g.incoming && g.incoming) {
    words = std::memcmp(g.incoming, g.heights, kCorners * sizeof *g.heights) != 0;
    std::swap(g.incoming, g.heights);
    k.field = g.heights;
    if (words && keyed)
      for (uint32_t i = 0; i < kCorners; ++i)
        if (g.heights[i] != g.incoming[i]) build_word(k.uv, i);
  } else {
    for (uint32_t i = 0; i < kCorners; ++i) {
      const uint32_t w = k.ctx->load32(k.h0 + 4 * i);
      if (w == g.heights[i]) continue;
      words = true;
      g.heights[i] = w;
      if (keyed) build_word(k.uv, i);
    }
  }
  if (keyed && !words) return g.current.ref.identity_id != 0;
  if (!keyed) {
    for (uint32_t i = 0; i < kCorners; ++i) build_vertex(i);
    for (uint32_t r = 0; r + 1 < kCells; ++r)
      for (uint32_t c = 0; c + 1 < kCells; ++c) build_cell(k.uv, c, r);
  }
  ResourceSnapshotRef made{};
  g.key.valid = false;
  if (!od_render_native_mesh_geometry_create(kMeshOwner, g.vertices, kCorners, g.triangles, kTriangles, &made))
    return false;
  release(g.previous);
  g.previous = g.current;
  g.current = made;
  g.key = Key{true, k.h0, {}};
  std::memcpy(g.key.uv, k.uv, sizeof k.uv);
  ++g.rebuilds;
  return true;
}

// Phases 2 to 5, with the draw-distance block.
void extended(Capture& k) {
  if (allocate()) {
    const bool mesh = far_mesh(k);
    for (Bucket& b : g.buckets) b.index_count = b.clipped_count = 0, b.largest_depth = 0;
    if (mesh) far_terrain(k);
    markers(k);
  }
  native_ring(k);
}

int fail() {
  ++g.failures;
  return 0;
}

}  // namespace

int64_t battling_triangle_winding(const ProjectedPosition* a, const ProjectedPosition* b, const ProjectedPosition* c) {
  if (!a || !b || !c) return 0;
  const int64_t coarse = (int64_t(b->screen_x) - a->screen_x) * (int64_t(c->screen_y) - a->screen_y) -
                         (int64_t(c->screen_x) - a->screen_x) * (int64_t(b->screen_y) - a->screen_y);
  const int64_t dx1 = int64_t(b->screen_x_fixed) - a->screen_x_fixed, dy1 = int64_t(b->screen_y_fixed) - a->screen_y_fixed;
  const int64_t dx2 = int64_t(c->screen_x_fixed) - a->screen_x_fixed, dy2 = int64_t(c->screen_y_fixed) - a->screen_y_fixed;
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(dx1) || !fits(dy1) || !fits(dx2) || !fits(dy2)) return coarse;
  const __int128 precise = __int128(dx1) * dy2 - __int128(dx2) * dy1;
  if (precise < 0) return coarse < 0 ? coarse : -1;
  if (precise == 0) return 0;
  return coarse > 0 ? coarse : 1;
}

namespace battling_terrain {

bool cell_visible(const Host3dState& s, uint16_t h, int32_t x, int32_t y, int32_t z, int32_t margin) {
  if (h == 0) return false;
  auto row = [&](int i) {
    return (int64_t(s.rotation[i][0]) * x + int64_t(s.rotation[i][1]) * y + int64_t(s.rotation[i][2]) * z) / 4096 +
           s.translation[i];
  };
  const int64_t d = row(2) + 768;
  if (d <= 0) return false;
  const int64_t vx = row(0), vy = row(1);
  return (vx < 0 ? -vx : vx) - 768 <= d * (margin + 336) / h && (vy < 0 ? -vy : vy) - 768 <= d * 256 / h;
}

bool previous_project(const Host3dState& s, const GuestShadowProjection& p, int32_t x, int32_t y, int32_t z,
                      double* sx, double* sy) {
  auto row = [&](int i) {
    return double((int64_t(s.rotation[i][0]) * x + int64_t(s.rotation[i][1]) * y + int64_t(s.rotation[i][2]) * z) /
                  4096) +
           s.translation[i];
  };
  const double depth = row(2), h = p.projection_distance;
  if (h >= 2 * depth) return false;
  *sx = h * row(0) / depth + p.screen_offset_x / 65536.0;
  *sy = h * row(1) / depth + p.screen_offset_y / 65536.0;
  return true;
}

}  // namespace battling_terrain

bool battling_cell_visible(const GuestShadowProjection* p, int32_t x, int32_t y, int32_t z, int32_t margin) {
  return p && cell_visible(od_render_rigid_projection_state(p), p->projection_distance, x, y, z, margin);
}

bool battling_previous_project(const GuestShadowProjection* p, int32_t x, int32_t y, int32_t z, double* sx,
                               double* sy) {
  return p && sx && sy && previous_project(od_render_rigid_projection_state(p), *p, x, y, z, sx, sy);
}

bool battling_screen_bounds_test(double min_x, double max_x, double min_y, double max_y, int32_t margin) {
  return max_x >= -margin && min_x < margin + 320 && max_y >= -120 && min_y < 376;
}

int od_render_battling_terrain_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof, uint32_t,
                                       void*) {
  ++g.attempts;
  if (!ctx || !ctx->load32 || !ctx->load8) return fail();
  // The bank's near list names last capture's triangles; a refused capture
  // stages none, so it must not keep suppressing the guest's own draws.
  battling_near_list(ctx->load8(kBankByte) & 1)->count = 0;
  if (!proof || !proof->guest_range_valid || ctx->load32(kModuleWord) != 7 ||
      !od_render_submission_native_work_mode())
    return fail();
  for (const auto& w : kCodeWords)
    if (ctx->load32(w[0]) != w[1]) return fail();
  battling_tap_enter();
  gte_native_projection_tap_advance();
  Capture k{ctx, proof};
  k.h0 = ctx->load32(kHeightBase);
  k.bank = ctx->load8(kBankByte) & 1;
  k.packet = ctx->load32(kPacketBase + 4 * k.bank);
  if (!proof->guest_range_valid(k.h0, 0x10000, 4, false)) return fail();
  k.x0 = int32_t(ctx->gpr[5]), k.z0 = int32_t(ctx->gpr[6]);
  od_render_runtime_capture_shadow_projection(ctx, &k.projection);
  k.state = od_render_rigid_projection_state(&k.projection);
  publish_pose(k);
  for (uint32_t i = 0; i < 16; ++i) k.uv[i] = uint16_t(ctx->load32((kUvWords + 2 * i) & ~3u) >> (16 * (i & 1)));
  for (uint32_t j = 0; j < 4; ++j) k.bucket_words[j] = ctx->load32(kBucketWords + 4 * j);
  k.block = od_render_battling_draw_distance();
  k.margin = od_host_3d_native_view_margin();
  gpu_native_environment_get(&k.env);
  // One capture generation for the near walk and the far terrain: each
  // corner is projected once for both.
  if (allocate(g.corners, kCorners)) {
    g.generation = g.generation == 0xFFFFFFFFu ? 1 : g.generation + 1;
    allocate(g.staged, kTriangles);
    allocate(g.owned, kCorners);
    allocate(g.deferred, kTriangles);
    k.before = previous_generation();
    const uint64_t view = od_host_3d_native_view_key();
    k.same_camera = g.corner_generation == k.before && g.corner_view == view && g.corner_x0 == k.x0 &&
                    g.corner_z0 == k.z0 && std::memcmp(&g.corner_state, &k.state, sizeof k.state) == 0;
    g.corner_state = k.state, g.corner_view = view, g.corner_x0 = k.x0, g.corner_z0 = k.z0;
    g.corner_generation = g.generation;
  }
  // With the far mesh to come, the heightfield is read whole now, and the
  // near walk reads its cells from the copy.
  if (k.block && ctx->store32 && k.projection.projection_distance && allocate(g.incoming, kCorners)) {
    for (uint32_t i = 0; i < kCorners; ++i) g.incoming[i] = ctx->load32(k.h0 + 4 * i);
    k.field = g.incoming;
  }

  if (!near_terrain(k)) return fail();
  if (k.block && ctx->store32 && k.projection.projection_distance) extended(k);
  Previous camera{true, k.projection, k.state, k.x0, k.z0, 0, 0};
  ring_centre(*ctx, &camera.ring_x, &camera.ring_z);
  g.camera = camera;
  ++g.completed;
  return 1;
}

void battling_terrain_diagnostics(BattlingTerrainDiagnostics* out) {
  if (!out) return;
  *out = BattlingTerrainDiagnostics{g.attempts,      g.failures,       g.completed, g.rebuilds, g.mesh_failures,
                                    g.order_failures, g.restaged,       g.current,   g.previous, {}, {}};
  for (uint32_t j = 0; j < 4; ++j) {
    out->indexed[j] = g.buckets[j].index_count;
    out->clipped[j] = g.buckets[j].clipped_count;
  }
}

void battling_terrain_release(void) {
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t j = 0; j < OD_RENDER_BATTLING_BUCKETS; ++j) {
      BattlingMarkerRecord* m = battling_marker_record(b, j);
      release(m->mesh_instance);
      *m = BattlingMarkerRecord{};
    }
  release(g.current);
  release(g.previous);
  g.key = Key{};
  forget_native_ring(od_render_battling_draw_distance());
}

void battling_terrain_reset(void) {
  battling_terrain_release();
  g.camera = Previous{};
  g.near_key_generation = g.corner_generation = 0;
  g.group_members = 0, g.group_count = 0;
  g.attempts = g.failures = g.completed = g.rebuilds = g.mesh_failures = g.order_failures = g.restaged = 0;
}
