// The seal of source commits at full capacity and native mesh expansion.
// The seal holds the busy-waiting commit lock that the compile threads wait
// on: the goal is at most 1 ms for a compositor commit with every list full
// (32 passes, 4,096 draws, 256 resources, 64 edges, 256 UI nodes and glyph
// runs, 4,096 placements) and for a native-work commit of 4,096 semantic
// draws. Mesh expansion of 16,384 faces over 8,192 vertices: at most 100 ns
// per face.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/native_work/native_mesh.h"

namespace {

// Holds each import's bytes until the process ends. Growing the outer vector moves the inner ones,
// which keep their heap buffers, so a pointer passed as `in.data` stays valid after later imports.
std::vector<std::vector<uint8_t>> g_bytes;

ResourceSnapshotRef import(uint64_t id, uint32_t kind, uint32_t format, uint32_t w, uint32_t h, uint32_t pitch) {
  // The pitch is in bytes and sets the payload size: a 64 by 64 surface at pitch 128 takes 8,192
  // bytes (two per pixel), a 128 by 32 font at pitch 64 takes 2,048 (half a byte per pixel).
  g_bytes.emplace_back(size_t(pitch) * h);
  std::vector<uint8_t>& b = g_bytes.back();
  // Adding the id makes byte 0 the id's low byte. The 256 ids from 0x100 to 0x1FF therefore all
  // get different content, even where the sizes match.
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + id);
  ResourceImport in{};
  in.identity_id = id;
  in.kind = kind;
  in.lifetime_class = 2;
  in.owner_scope = 1;
  in.mode = 2;
  in.capability = CapabilityRef{0, 0, 0, 1};
  // The digest is taken over the same bytes that are handed in, and it is returned beside the
  // reference, so the commit later names exactly the content imported here.
  in.expected_digest = od_render_resource_digest(b.data(), b.size());
  in.data = b.data();
  in.size = b.size();
  in.descriptor = ResourceDescriptor{1, format, w, h, pitch, 0, 0, 0, 0, 1, 1, 1, 0};
  ResourceRef r{};
  od_render_resource_import(&in, &r);
  return ResourceSnapshotRef{r, in.expected_digest};
}

// Coordinates are 16.16 fixed point. Masking with 63 wraps u and v inside the 64 by 64 textures: x
// = 70 gives u = 6 << 16. The colour sums wrap at 256.
RenderVertex vertex(int32_t x, int32_t y, uint8_t c) {
  RenderVertex v{};
  v.x = x << 16;
  v.y = y << 16;
  v.u = (x & 63) << 16;
  v.v = (y & 63) << 16;
  v.r = c;
  v.g = uint8_t(c + 1);
  v.b = uint8_t(c + 2);
  v.view_z = x + y;
  return v;
}

// The records of one full commit, made once and then replayed by `build` for every iteration, so
// importing and hashing resources stays out of the loop.
struct Compositor {
  ResourceSnapshotRef resources[256];
  std::vector<SourceCommitPass> passes;
  std::vector<SourceCommitDraw> draws;
  std::vector<SurfaceEdge> edges;
  std::vector<UiNode> nodes;
  std::vector<UiGlyphRun> runs;
  std::vector<SourceCommitUiGlyphPlacement> placements;
};

// Slots of `resources` are split by role, and the later loops rely on the split: 0 to 31 are pass
// targets, 32 to 231 textures, 232 to 251 palettes, 252 to 255 fonts. Moving a boundary means
// changing the offsets and the moduli (200, 20, 4) below as well.
Compositor full_compositor() {
  Compositor c;
  for (uint32_t i = 0; i < 32; ++i) c.resources[i] = import(0x100 + i, 4, 4, 64, 64, 128);
  for (uint32_t i = 32; i < 232; ++i) c.resources[i] = import(0x100 + i, 0, 4, 64, 64, 128);
  for (uint32_t i = 232; i < 252; ++i) c.resources[i] = import(0x100 + i, 1, 7, 16, 1, 32);
  for (uint32_t i = 252; i < 256; ++i) c.resources[i] = import(0x100 + i, 3, 5, 128, 32, 64);
  for (uint32_t i = 0; i < 32; ++i) {
    SourceCommitPass p{};
    p.pass_id = i;
    p.target = c.resources[i].ref;
    // Chains the passes, each depending on the one before: pass 5 gets 1 << 4 = 0x10. Pass 0 needs
    // its own case, since i - 1 would wrap and the shift would be undefined.
    p.dependency_mask = i ? 1u << (i - 1) : 0;
    p.width = p.height = 64;
    p.stored_target = 1;
    p.final_pass = i == 31;
    c.passes.push_back(p);
  }
  for (uint32_t i = 0; i < 4096; ++i) {
    SourceCommitDraw d{};
    // 4,096 draws at 128 to a pass fill all 32 passes; draw 300 belongs to pass 2. The first field
    // never falls and the third always rises, so no two keys are equal.
    d.order = SourceCommitOrderKey{i / 128, 0, int32_t(i), 0, 0};
    RenderMaterial& m = d.primitive.material;
    m.area_right = 319;
    m.area_bottom = 239;
    m.shading = 1;
    // Every second draw is textured. As i is odd here and both moduli are even, only odd offsets
    // are reached: 100 of the 200 textures and 10 of the 20 palettes.
    if (i % 2) {
      m.texture_page = 0x05, m.page_x = 5, m.textured = 1, m.clut_y = 480;
      d.texture = c.resources[32 + i % 200].ref;
      d.palette = c.resources[232 + i % 20].ref;
    }
    d.primitive.triangle_count = 2;
    for (uint8_t t = 0; t < 2; ++t) {
      d.primitive.triangles[t].index = t;
      d.primitive.triangles[t].count = 2;
      // The largest x is 299 + 20 = 319 and the largest y is 199 + 7 = 206, so every vertex stays
      // inside the drawing area set above.
      for (int k = 0; k < 3; ++k)
        d.primitive.triangles[t].vertices[k] = vertex(int32_t(i % 300 + 10 * k), int32_t(i % 200 + 7 * t), uint8_t(i));
    }
    c.draws.push_back(d);
  }
  // Each pass gets two edges, i and i + 32, from its own target to the next one. Edges 31 and 63
  // wrap round from target 31 to target 0.
  for (uint32_t i = 0; i < 64; ++i) {
    SurfaceEdge e{};
    e.source = c.resources[i % 32].ref;
    e.destination = c.resources[(i + 1) % 32].ref;
    e.mode = 1;
    e.pass_id = i % 32;
    e.source_width = e.destination_width = 32;
    e.source_height = e.destination_height = 16;
    e.layout[0] = e.layout[1] = e.layout[2] = 1;
    c.edges.push_back(e);
  }
  for (uint32_t i = 0; i < 256; ++i) {
    UiNode n{};
    // Ids start at 1 and each parent is the id before, so the nodes form a single chain 256 deep.
    // The first node's parent is 0, an id no node has.
    n.id = i + 1;
    n.parent_id = i;
    n.owner = 1;
    n.owner_word = 7;
    n.owner_key = 9;
    n.order = SourceCommitOrderKey{0, int32_t(i), 0, 0, 0};
    n.mode = 1;
    n.palette = c.resources[232 + i % 20].ref;
    c.nodes.push_back(n);
  }
  for (uint32_t k = 0; k < 256; ++k) {
    UiGlyphRun r{};
    r.id = 1000 + k;
    // Run k belongs to node k + 1 and repeats that node's owner fields and order key. Keep the two
    // loops in step.
    r.node_id = k + 1;
    r.owner = 1;
    r.owner_word = 7;
    r.owner_key = 9;
    r.order = SourceCommitOrderKey{0, int32_t(k), 0, 0, 0};
    r.font = c.resources[252 + k % 4].ref;
    // Placements are stored run after run, 16 each, so this equals `placements.size()` at this
    // point: run 3 starts at 48. The 256 runs fill the 4,096 placements exactly.
    r.first_placement = 16 * k;
    r.placement_count = r.glyph_floor = r.glyph_count = 16;
    c.runs.push_back(r);
    for (uint32_t g = 0; g < 16; ++g) {
      SourceCommitUiGlyphPlacement p{};
      p.run_id = r.id;
      p.glyph_key = g;
      p.x = int32_t(8 * g);
      p.width = 8;
      p.height = 12;
      p.atlas_x = uint16_t(8 * g);
      // Atlas spans are 16.16 too: glyph 3 runs from 24 << 16 to 32 << 16. The last glyph ends at
      // 128, the width of the font resource.
      p.u_start = uint64_t(8 * g) << 16;
      p.u_end = p.u_start + (8 << 16);
      p.v_end = 12 << 16;
      p.glyph_index = g;
      c.placements.push_back(p);
    }
  }
  return c;
}

// The sequence fills two identity fields, so successive commits differ in identity while their
// content stays the same.
uint64_t begin(uint32_t sequence) {
  const SourceCommitIdentity id{1, sequence, sequence, 1000, 5};
  const SourceCommitSourceKey key{};
  SemanticDisplayDescriptor display{};
  display.width = 320;
  display.height = 240;
  uint64_t h = 0;
  od_render_source_commit_begin(&id, &key, &display, 1, 0, 0, &h);
  return h;
}

// Replays 9,056 appends into a fresh commit. Resources go in ahead of the records that refer to
// them, nodes ahead of their runs, and runs ahead of their placements.
uint64_t build(const Compositor& c, uint32_t sequence) {
  const uint64_t h = begin(sequence);
  for (const ResourceSnapshotRef& r : c.resources) od_render_source_commit_append_resource(h, &r);
  for (const SourceCommitPass& x : c.passes) od_render_source_commit_append_pass(h, &x);
  for (const SourceCommitDraw& x : c.draws) od_render_source_commit_append_draw(h, &x);
  for (const SurfaceEdge& x : c.edges) od_render_source_commit_append_surface_edge(h, &x);
  for (const UiNode& x : c.nodes) od_render_source_commit_append_ui_node(h, &x);
  for (const UiGlyphRun& x : c.runs) od_render_source_commit_append_ui_glyph_run(h, &x);
  for (const SourceCommitUiGlyphPlacement& x : c.placements) od_render_source_commit_append_ui_glyph_placement(h, &x);
  return h;
}

// `build_one` takes a sequence number and returns an open commit's handle. Building and retiring
// run with the clock paused, so only the seal call is measured.
template <typename Build>
void seal_loop(benchmark::State& state, Build build_one) {
  uint32_t sequence = 1;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t h = build_one(sequence++);
    uint64_t out = 0;
    state.ResumeTiming();
    const uint32_t code = od_render_source_commit_seal(h, &out);
    state.PauseTiming();
    if (code) state.SkipWithError("seal refused");
    // Retiring inside the loop keeps sealed commits from piling up over the iterations. It takes
    // the handle that the seal wrote, not the builder's.
    od_render_source_commit_retire(out);
    state.ResumeTiming();
  }
}

void BM_SealFullCompositor(benchmark::State& state) {
  // The reset has to come before the imports, because the references in `c` point into the
  // repository.
  od_render_resource_repository_reset();
  const Compositor c = full_compositor();
  seal_loop(state, [&](uint32_t s) { return build(c, s); });
  od_render_source_commit_reset();
}

void BM_SealNativeWork4096(benchmark::State& state) {
  od_render_resource_repository_reset();
  std::vector<SourceCommitNativeOperation> ops(4096);
  for (uint32_t i = 0; i < ops.size(); ++i) {
    SourceCommitNativeOperation& op = ops[i];
    // Zeroes the whole record, padding included, which the field assignments below would leave
    // untouched.
    std::memset(&op, 0, sizeof op);
    GpuSemanticDraw& d = op.semantic;
    d.draw_right = 319;
    d.draw_bottom = 239;
    d.gouraud = 1;
    d.triangle_count = 2;
    for (uint8_t t = 0; t < 2; ++t) {
      d.triangles[t].index = t;
      d.triangles[t].count = 2;
      for (int k = 0; k < 3; ++k) {
        GpuSemanticVertex& v = d.triangles[t].v[k];
        v.x = int32_t(i % 300 + 10 * k) << 16;
        v.y = int32_t(i % 200 + 7 * t) << 16;
        // The colour changes from vertex to vertex, to go with `gouraud`.
        v.r = uint8_t(i + k);
        v.view_z = int32_t(i);
      }
    }
    d.interpolation_scene = i;
    // Gives each draw its own source address, 4 bytes apart, from 0x80100000 to 0x80103FFC.
    d.guest_source = 0x80100000 + 4 * i;
  }
  seal_loop(state, [&](uint32_t s) {
    const uint64_t h = begin(s);
    // The commit is switched to native work before its first operation is appended.
    od_render_source_commit_set_native_work(h, 1);
    for (const SourceCommitNativeOperation& op : ops) od_render_source_commit_append_native_operation(h, &op);
    return h;
  });
  od_render_source_commit_reset();
}

void BM_MeshExpand16384Faces(benchmark::State& state) {
  od_render_resource_repository_reset();
  std::vector<NativeMeshVertex> vertices;
  // A grid of 128 by 64 vertices, 16 units apart: x runs from -1024 to 1008, y from -512 to 496, z
  // from 0 to 96.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) vertices.push_back(NativeMeshVertex{int16_t(16 * x - 1024), int16_t(16 * y - 512), int16_t((x * y) % 97), {}});
  std::vector<NativeMeshTriangle> triangles;
  for (int y = 0; y + 1 < 64; ++y)
    for (int x = 0; x + 1 < 128; ++x) {
      // Corners of one cell: a, b to its right, c and d in the row below. For y = 1, x = 2 they
      // are 130, 131, 258 and 259. The largest index, 8,191, fits 16 bits. Both triangles have the
      // same winding.
      const uint16_t a = uint16_t(y * 128 + x), b = uint16_t(a + 1), c = uint16_t(a + 128), d = uint16_t(c + 1);
      triangles.push_back(NativeMeshTriangle{{a, b, c}, {0, 16, 0}, {0, 0, 16}});
      triangles.push_back(NativeMeshTriangle{{c, b, d}, {0, 16, 16}, {16, 0, 16}});
    }
  std::vector<uint16_t> faces(16384);
  // The grid has 127 * 63 * 2 = 16,002 triangles, so the last 382 faces repeat the first ones.
  for (size_t i = 0; i < faces.size(); ++i) faces[i] = uint16_t(i % triangles.size());
  ResourceSnapshotRef g{}, inst{};
  od_render_native_mesh_geometry_create(1, vertices.data(), uint32_t(vertices.size()), triangles.data(),
                                        uint32_t(triangles.size()), &g);
  NativeMeshInstanceHeader h{};
  h.face_count = uint32_t(faces.size());
  h.geometry = g;
  const double a = 0.3;
  // A turn of 0.3 radians about y, with 4096 standing for 1.0. The casts truncate: the cosine
  // becomes 3913 and the sine 1210.
  h.state.rotation[0][0] = h.state.rotation[2][2] = int16_t(4096 * std::cos(a));
  h.state.rotation[0][2] = int16_t(4096 * std::sin(a));
  h.state.rotation[2][0] = int16_t(-4096 * std::sin(a));
  h.state.rotation[1][1] = 4096;
  // After the turn, z stays roughly between 2,700 and 3,400, so no vertex comes near zero depth.
  h.state.translation[2] = 3000;
  h.state.screen_offset_x = 160 << 16;
  h.state.screen_offset_y = 120 << 16;
  h.state.projection_distance = 300;
  h.state.depth_cue_slope = -200;
  h.state.depth_cue_base = 0x1400000;
  h.colour = 0x00808080;
  h.far_colour[0] = h.far_colour[1] = h.far_colour[2] = 0x800;
  od_render_native_mesh_instance_create(1, &h, faces.data(), nullptr, &inst);
  const uint8_t *gc = nullptr, *ic = nullptr;
  // The loop uses both views directly. An error set before the loop gives it zero iterations, so a
  // refused view is never expanded.
  if (!od_render_native_mesh_geometry_view(&gc, g) || !od_render_native_mesh_instance_view(&ic, inst))
    state.SkipWithError("mesh refused");
  // One output slot per face, because the expander gets a bare pointer without a size.
  std::vector<NativeMeshExpandedTriangle> out(faces.size());
  for (auto _ : state) benchmark::DoNotOptimize(od_render_native_mesh_expand(ic, gc, out.data()));
  // Items are faces, so the goal of 100 ns each comes to about 1,638 us per iteration in the
  // report.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(faces.size()));
  od_render_resource_repository_reset();
}

BENCHMARK(BM_SealFullCompositor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealNativeWork4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshExpand16384Faces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
