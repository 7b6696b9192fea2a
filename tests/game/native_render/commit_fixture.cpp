/*
 * Builds the inputs that commit tests append: resources, passes, draws, UI records, native
 * operations and meshes, each valid on its own so that a test can spoil one field. Resources are
 * imported first, and the references they return go into the records that name them. A commit is
 * begun with one of the begin helpers and filled through its handle. The lane and use-count
 * helpers then look at the commit store and the resource repository directly, and the fixture
 * resets the commits around each test.
 */
#include "commit_fixture.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace resources_test;

namespace commit_test {

namespace {

// Imported bytes by resource id. The function-local static outlives the helpers that fill it, and
// a std::map does not move its elements when others are added. Importing under an id already used
// overwrites its earlier bytes.
std::map<uint64_t, std::vector<uint8_t>>& keep() {
  static std::map<uint64_t, std::vector<uint8_t>> bytes;
  return bytes;
}

RenderMaterial flat_material() {
  RenderMaterial m{};
  // The bounds are inclusive: 0 to 319 and 0 to 239 make a 320 by 240 area.
  m.area_right = 319;
  m.area_bottom = 239;
  return m;
}

void flat_vertex(RenderVertex& v, int32_t x, int32_t y) {
  v = RenderVertex{};
  // Positions are 16.16 fixed point, so pixel 10 is stored as 655360.
  v.x = x << 16;
  v.y = y << 16;
  v.r = v.g = v.b = 0x40;
}

void semantic_vertex(GpuSemanticVertex& v, int32_t x, int32_t y) {
  v = GpuSemanticVertex{};
  v.x = x << 16;
  v.y = y << 16;
  // Three different channel values, so exchanged channels would be visible; flat_vertex uses one
  // grey instead.
  v.r = 0x20;
  v.g = 0x40;
  v.b = 0x60;
}

}  // namespace

// The third member follows the sequence at a distance of 50: sequence 3 gives 53. Consecutive
// sequences therefore differ in both numbers.
SourceCommitIdentity identity(uint64_t sequence, uint64_t cycle) {
  return SourceCommitIdentity{kEpoch, sequence, 50 + sequence, cycle, kScene};
}

SourceCommitSourceKey source_key() { return SourceCommitSourceKey{7, {0x11, 0x22}, {0x33, 0x44}, 3}; }

SemanticDisplayDescriptor display() {
  SemanticDisplayDescriptor d{};
  d.width = 320;
  d.height = 240;
  d.aspect_x = 4;
  d.aspect_y = 3;
  d.resolution_scale = 2;
  return d;
}

ResourceDescriptor descriptor(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch) {
  ResourceDescriptor d{};
  d.version = 1;
  d.kind = format;
  d.width = width;
  d.height = height;
  d.pitch = pitch;
  d.depth = 1;
  d.code_a = d.code_b = 1;
  return d;
}

// Generates the bytes from the seed, imports them and returns the reference together with the
// digest the import declared. A failed import is reported with the id, and the returned reference
// then stays zero.
ResourceSnapshotRef import_resource(uint64_t id, uint32_t kind, const ResourceDescriptor& d, size_t size,
                                    uint8_t seed) {
  std::vector<uint8_t>& data = keep()[id];
  data = bytes(size, seed);
  ResourceImport in = import_of(id, data, ambient(), 2, 0x5C0FE, 2, kind);
  in.descriptor = d;
  ResourceRef r{};
  EXPECT_EQ(od_render_resource_import(&in, &r), 0) << "import of " << id;
  return ResourceSnapshotRef{r, in.expected_digest};
}

ResourceSnapshotRef surface(uint64_t id, uint32_t width, uint32_t height) {
  // Two bytes per pixel: 320 by 240 gives a pitch of 640 and 153600 bytes. The 2ull makes the size
  // a 64-bit product.
  return import_resource(id, OD_RENDER_RESOURCE_SURFACE, descriptor(4, width, height, 2 * width), 2ull * width * height);
}

ResourceSnapshotRef texture(uint64_t id) {
  // The size is pitch times height, 128 * 64 = 8192 bytes, and must follow any change to the
  // descriptor.
  return import_resource(id, OD_RENDER_RESOURCE_VRAM_IMAGE, descriptor(4, 64, 64, 128), 128 * 64);
}

ResourceSnapshotRef palette(uint64_t id) {
  // Sixteen entries of two bytes in a single row, hence a pitch and size of 32.
  return import_resource(id, OD_RENDER_RESOURCE_VRAM_PALETTE, descriptor(7, 16, 1, 32), 32);
}

ResourceSnapshotRef font(uint64_t id) {
  // 64 pixels in a pitch of 32 bytes is half a byte per pixel; 32 rows make 1024 bytes.
  return import_resource(id, OD_RENDER_RESOURCE_UI_FONT, descriptor(5, 64, 32, 32), 32 * 32);
}

ResourceSnapshotRef upload_pixels(const std::vector<uint16_t>& texels, uint16_t w, uint16_t h) {
  // Counts on across tests, so uploads get new ids from 0xD001 upwards and do not overwrite each
  // other's kept bytes.
  static uint64_t next = 0x0D000;
  const uint64_t id = ++next;
  std::vector<uint8_t>& data = keep()[id];
  // Sized in bytes, two per texel. w and h are not checked against the number of texels, so the
  // caller has to keep w * h equal to it.
  data.resize(texels.size() * 2);
  std::memcpy(data.data(), texels.data(), data.size());
  ResourceImport in = import_of(id, data, ambient(), 4, kScene, 2, OD_RENDER_RESOURCE_VRAM_IMAGE);
  in.descriptor = descriptor(4, w, h, 2u * w);
  ResourceRef r{};
  EXPECT_EQ(od_render_resource_import(&in, &r), 0);
  return ResourceSnapshotRef{r, in.expected_digest};
}

// Resources go in first and the records that refer to them afterwards; nodes precede runs, and
// runs precede their placements. A refused append is reported, and the rest are still tried.
void append_lists(uint64_t h, const CommitLists& l) {
  for (const ResourceSnapshotRef& r : l.resources) EXPECT_EQ(od_render_source_commit_append_resource(h, &r), 0u);
  for (const SourceCommitPass& x : l.passes) EXPECT_EQ(od_render_source_commit_append_pass(h, &x), 0u);
  for (const SourceCommitDraw& x : l.draws) EXPECT_EQ(od_render_source_commit_append_draw(h, &x), 0u);
  for (const SurfaceEdge& x : l.edges) EXPECT_EQ(od_render_source_commit_append_surface_edge(h, &x), 0u);
  for (const UiNode& x : l.nodes) EXPECT_EQ(od_render_source_commit_append_ui_node(h, &x), 0u);
  for (const UiGlyphRun& x : l.runs) EXPECT_EQ(od_render_source_commit_append_ui_glyph_run(h, &x), 0u);
  for (const SourceCommitUiGlyphPlacement& x : l.placements)
    EXPECT_EQ(od_render_source_commit_append_ui_glyph_placement(h, &x), 0u);
}

uint64_t begin_compositor(const SourceCommitIdentity& id) {
  const SourceCommitSourceKey key = source_key();
  const SemanticDisplayDescriptor d = display();
  uint64_t h = 0;
  EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h), 0u);
  return h;
}

// The same start as a compositor commit, with the native work flag set before anything is
// appended.
uint64_t begin_native(const SourceCommitIdentity& id) {
  const uint64_t h = begin_compositor(id);
  EXPECT_EQ(od_render_source_commit_set_native_work(h, 1), 0u);
  return h;
}

// The smallest commit with a target: surface 0xA1 and one final pass drawing to it, the resource
// appended before the pass. The target is handed back only if the caller passes somewhere to put
// it.
uint64_t begin_with_pass(ResourceSnapshotRef* target) {
  const ResourceSnapshotRef t = surface(0xA1);
  if (target) *target = t;
  const uint64_t h = begin_compositor();
  const SourceCommitPass p = pass(0, t.ref, true);
  EXPECT_EQ(od_render_source_commit_append_resource(h, &t), 0u);
  EXPECT_EQ(od_render_source_commit_append_pass(h, &p), 0u);
  return h;
}

SourceCommitPass pass(uint32_t id, const ResourceRef& target, bool final_pass) {
  SourceCommitPass p{};
  p.pass_id = id;
  p.target = target;
  p.width = 320;
  p.height = 240;
  p.load_op = 1;
  p.stored_target = 1;
  p.final_pass = final_pass;
  return p;
}

// One triangle with corners (10, 10), (60, 10) and (10, 60), inside the material's area. The
// vertices share one colour, as a flat primitive requires.
SourceCommitDraw flat_draw(uint32_t pass_id, int32_t order) {
  SourceCommitDraw d{};
  d.order = SourceCommitOrderKey{pass_id, 0, order, 0, 0};
  d.primitive.material = flat_material();
  d.primitive.triangle_count = 1;
  RenderTriangle& t = d.primitive.triangles[0];
  t.index = 0;
  // Has to equal triangle_count, here 1.
  t.count = 1;
  flat_vertex(t.vertices[0], 10, 10);
  flat_vertex(t.vertices[1], 60, 10);
  flat_vertex(t.vertices[2], 10, 60);
  d.primitive_index = 9;
  return d;
}

SourceCommitDraw textured_draw(const ResourceRef& tex, const ResourceRef& pal) {
  SourceCommitDraw d = flat_draw();
  RenderMaterial& m = d.primitive.material;
  // The page is stated twice, in the low bits of the page word and in page_x; a test that changes
  // one has to change the other.
  m.texture_page = 0x05;  // page 5, 4-bit
  m.page_x = 5;
  m.clut_x = 256;
  m.clut_y = 480;
  m.textured = 1;
  d.texture = tex;
  d.palette = pal;
  return d;
}

SurfaceEdge edge(const ResourceRef& source, const ResourceRef& destination) {
  SurfaceEdge e{};
  e.source = source;
  e.destination = destination;
  e.mode = 1;
  e.source_width = e.destination_width = 32;
  e.source_height = e.destination_height = 16;
  // Three different values, so a reordered layout does not compare equal.
  e.layout[0] = 1;
  e.layout[1] = 2;
  e.layout[2] = 3;
  return e;
}

UiNode ui_node(uint64_t id, uint64_t parent, int32_t layer) {
  UiNode n{};
  n.id = id;
  n.parent_id = parent;
  // The owner, its word and its key repeat those in glyph_run, so a run and the node it hangs on
  // name the same owner.
  n.owner = 1;
  n.owner_word = 0x80033558;
  n.owner_key = 0xAB;
  n.order = SourceCommitOrderKey{0, layer, 0, 0, 0};
  n.mode = 1;
  n.width = 40;
  n.height = 12;
  n.sized = 1;
  return n;
}

UiGlyphRun glyph_run(uint64_t id, uint64_t node, const ResourceRef& f, uint32_t first, uint32_t count) {
  UiGlyphRun r{};
  r.id = id;
  r.node_id = node;
  r.owner = 1;
  r.owner_word = 0x80033558;
  r.owner_key = 0xAB;
  r.font = f;
  r.width = 40;
  r.height = 12;
  // The run covers placements from first up to but not including first + count; its floor and
  // glyph count are set to the same count.
  r.first_placement = first;
  r.placement_count = count;
  r.glyph_floor = count;
  r.glyph_count = count;
  return r;
}

SourceCommitUiGlyphPlacement placement(uint64_t run, uint32_t glyph_index) {
  SourceCommitUiGlyphPlacement p{};
  p.run_id = run;
  // Glyph 2, for example, has key 'C', x 16 and u from 16.0 to 24.0 in 16.16. At 8 pixels a glyph,
  // the 64 pixel wide font has room for indices 0 to 7 in a row.
  p.glyph_key = 'A' + glyph_index;
  p.x = int32_t(8 * glyph_index);
  p.width = 8;
  p.height = 12;
  p.atlas_x = uint16_t(8 * glyph_index);
  p.u_start = uint64_t(8 * glyph_index) << 16;
  p.u_end = p.u_start + (8 << 16);
  p.v_end = 12 << 16;
  p.glyph_index = glyph_index;
  return p;
}

GpuSemanticDraw semantic_triangle(uint8_t triangles) {
  GpuSemanticDraw d{};
  d.draw_right = 319;
  d.draw_bottom = 239;
  d.kind = GPU_SEMANTIC_POLYGON;
  d.triangle_count = triangles;
  // The two triangles share the edge from (50, 10) to (10, 50) and form a 40 by 40 square. The
  // table has two rows, so triangles may be at most 2.
  const int32_t xy[2][3][2] = {{{10, 10}, {50, 10}, {10, 50}}, {{10, 50}, {50, 10}, {50, 50}}};
  for (uint8_t t = 0; t < triangles; ++t) {
    d.triangles[t].index = t;
    d.triangles[t].count = triangles;
    for (int k = 0; k < 3; ++k) semantic_vertex(d.triangles[t].v[k], xy[t][k][0], xy[t][k][1]);
  }
  // The pair 0x51 and 0x52 also appears in the component that coverage() creates; they have to
  // change together.
  d.interpolation_scene = 0x51;
  d.interpolation_id = 0x52;
  d.interpolation_identity_set = 1;
  d.guest_source = 0x80100000;
  return d;
}

SourceCommitNativeOperation semantic_op(const GpuSemanticDraw& draw) {
  SourceCommitNativeOperation op{};
  op.kind = OD_RENDER_NATIVE_SEMANTIC_DRAW;
  op.semantic = draw;
  op.hd_texture[3] = 9;
  op.wave_tag = 1;
  return op;
}

SourceCommitNativeOperation vram_op(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  SourceCommitNativeOperation op{};
  op.kind = kind;
  op.x = x;
  op.y = y;
  op.width = w;
  op.height = h;
  // Set for this kind alone; other kinds leave the field zero.
  if (kind == OD_RENDER_NATIVE_HOST_VRAM) op.host_value = 0x4E;
  return op;
}

ResourceSnapshotRef coverage(uint64_t sequence, uint64_t cycle, uint64_t epoch) {
  SourceCommitIdentity id = identity(sequence, cycle);
  // identity() fills in kEpoch, which is replaced here by the caller's epoch.
  id.epoch = epoch;
  const TemporalCoverageComponent c{kComponent, 1, 0x51, 0x52, 0};
  ResourceSnapshotRef r{};
  EXPECT_TRUE(od_render_temporal_coverage_create(&id, sequence, 1, &c, 1, nullptr, 0, &r));
  return r;
}

ResourceSnapshotRef mesh_geometry(uint64_t scope) {
  // A square of side 200 in the plane z = 0. Its triangles share vertices 1 and 2, and both give
  // these the same texture coordinates, (63, 0) and (0, 63).
  const NativeMeshVertex v[4] = {{-100, -100, 0, {1}}, {100, -100, 0, {2}}, {-100, 100, 0, {3}}, {100, 100, 0, {4}}};
  const NativeMeshTriangle t[2] = {{{0, 1, 2}, {0, 63, 0}, {0, 0, 63}}, {{2, 1, 3}, {0, 63, 63}, {63, 0, 63}}};
  ResourceSnapshotRef r{};
  EXPECT_TRUE(od_render_native_mesh_geometry_create(scope, v, 4, t, 2, &r));
  return r;
}

NativeMeshInstanceHeader mesh_header(const ResourceSnapshotRef& geometry, uint32_t faces, uint32_t extras) {
  NativeMeshInstanceHeader h{};
  h.face_count = faces;
  h.extra_count = extras;
  h.geometry = geometry;
  // 4096 is 1.0 in 4.12, so this is the identity rotation. The translation below moves the mesh
  // 1000 along z, and the screen offset is the centre of 320 by 240.
  for (int k = 0; k < 3; ++k) h.state.rotation[k][k] = 4096;
  h.state.translation[2] = 1000;
  h.state.screen_offset_x = 160 << 16;
  h.state.screen_offset_y = 120 << 16;
  h.state.projection_distance = 256;
  h.state.depth_cue_slope = -200;
  h.state.depth_cue_base = 0x1400000;
  h.colour = 0x7F806040;
  h.far_colour[0] = 0x400;
  h.far_colour[1] = 0x800;
  h.far_colour[2] = 0xC00;
  return h;
}

ResourceSnapshotRef mesh_instance(const ResourceSnapshotRef& geometry, uint64_t scope) {
  const NativeMeshInstanceHeader h = mesh_header(geometry, 2, 0);
  // Two entries, to match the face count of 2 in the header; with an extra count of 0 the extras
  // may be null.
  const uint16_t faces[2] = {0, 1};
  ResourceSnapshotRef r{};
  EXPECT_TRUE(od_render_native_mesh_instance_create(scope, &h, faces, nullptr, &r));
  return r;
}

// Derives a whole mesh from the seed, so a failure can be repeated from that number. The values
// depend on the order of the next() calls: adding or moving one changes everything generated after
// it. nv must not be zero, because indices are taken modulo nv.
SeededMesh seeded_mesh(uint32_t seed, uint32_t nv, uint32_t nf, uint32_t ne) {
  // Adding 1 keeps seed 0 from giving a zero state, which a xorshift generator cannot leave.
  uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
  auto next = [&x](uint32_t n) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return uint32_t(x >> 16) % n;
  };
  // For a range of 400 this draws 0 to 800 and subtracts 400, so both ends are included.
  auto coord = [&](int32_t range) { return int16_t(int32_t(next(2 * range + 1)) - range); };
  SeededMesh m{};
  for (uint32_t i = 0; i < nv; ++i) {
    // Braced initializers are evaluated from left to right, so x, y and z take their numbers in
    // the same order with every compiler.
    NativeMeshVertex v{coord(400), coord(400), coord(400), {}};
    for (uint8_t& b : v.carried) b = uint8_t(next(256));
    m.vertices.push_back(v);
  }
  // About half as many triangles as faces, so faces repeat some: 10 faces choose among 6. The + 1
  // keeps nt above zero, which next(nt) needs.
  const uint32_t nt = nf / 2 + 1;
  for (uint32_t i = 0; i < nt; ++i) {
    NativeMeshTriangle t{};
    for (int k = 0; k < 3; ++k) {
      t.indices[k] = uint16_t(next(nv));
      t.u[k] = uint8_t(next(256));
      t.v[k] = uint8_t(next(256));
    }
    m.triangles.push_back(t);
  }
  for (uint32_t i = 0; i < nf; ++i) m.faces.push_back(uint16_t(next(nt)));
  for (uint32_t i = 0; i < ne; ++i) {
    NativeMeshExtraTriangle e{};
    for (NativeMeshExtraVertex& v : e.vertices) v = NativeMeshExtraVertex{coord(300), coord(300), coord(300), {uint8_t(next(256)), 7}};
    for (uint32_t& w : e.carried) w = next(1u << 30);
    for (int k = 0; k < 3; ++k) e.u[k] = uint8_t(next(256)), e.v[k] = uint8_t(next(256));
    e.depth = uint16_t(next(0x8000));
    e.flags = uint16_t(next(4));
    m.extras.push_back(e);
  }
  NativeMeshInstanceHeader& h = m.header;
  h = NativeMeshInstanceHeader{};
  // Created before the instance, whose header has to carry the geometry's reference.
  EXPECT_TRUE(od_render_native_mesh_geometry_create(kScene, m.vertices.data(), nv, m.triangles.data(), nt, &m.geometry));
  h.face_count = nf;
  h.extra_count = ne;
  h.geometry = m.geometry;
  // A rotation about y by a seeded angle, 4.12.
  const double a = double(next(628)) / 100.0;
  const int16_t c = int16_t(4096 * std::cos(a)), s = int16_t(4096 * std::sin(a));
  const int16_t rot[3][3] = {{c, 0, s}, {0, 4096, 0}, {int16_t(-s), 0, c}};
  std::memcpy(h.state.rotation, rot, sizeof rot);
  h.state.translation[0] = int32_t(next(200)) - 100;
  // z runs from 1200 to 3199. Rotation about y brings a vertex at most about 566 towards the
  // viewer, so this translation alone keeps z positive.
  h.state.translation[2] = 1200 + int32_t(next(2000));
  h.state.screen_offset_x = 160 << 16;
  h.state.screen_offset_y = 120 << 16;
  h.state.projection_distance = uint16_t(200 + next(200));
  h.state.depth_cue_slope = int16_t(-int32_t(next(600)));
  h.state.depth_cue_base = int32_t(next(0x1800000));
  for (int k = 0; k < 3; ++k) h.translation[k] = int32_t(next(600)) - 300;
  h.colour = next(1u << 24) | 0x2C000000u;
  // From -0x100 to 0x10FF, so negative values occur too.
  for (int32_t& f : h.far_colour) f = int32_t(next(0x1200)) - 0x100;
  EXPECT_TRUE(od_render_native_mesh_instance_create(kScene, &h, m.faces.data(), m.extras.data(), &m.instance));
  EXPECT_TRUE(od_render_native_mesh_geometry_view(&m.geometry_content, m.geometry));
  EXPECT_TRUE(od_render_native_mesh_instance_view(&m.instance_content, m.instance));
  return m;
}

// The low 32 bits of a handle are the lane's index. Nothing is checked here, so the handle must
// come from a commit that was begun.
od_render_commits::Lane& lane_of(uint64_t handle) { return *od_render_commits::g_commits.lanes[uint32_t(handle)]; }

uint64_t uses_of(const ResourceSnapshotRef& r) {
  ResourceView v;
  // 0 means either that the resource can no longer be viewed or that nothing uses it.
  return od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) ? 0 : v.use_count;
}

LaneImage lane_image(uint64_t handle) {
  const od_render_commits::Lane& l = lane_of(handle);
  LaneImage m{};
  m.header = l.header;
  m.generation = l.generation;
  m.readers = l.readers;
  m.operation_capacity = l.operation_capacity;
  m.in_use = l.in_use;
  m.retire_pending = l.retire_pending;
  // Computed from the lane's present content, so a change that leaves the counts alone still
  // shows.
  m.content = od_render_commits::commit_digest(l);
  m.repository = resources_test::diagnostics();
  return m;
}

bool LaneImage::operator==(const LaneImage& o) const {
  const SourceCommitHeader &a = header, &b = o.header;
  // ca and cb must list the same fields in the same order. A count added to the header is compared
  // only once it stands in both.
  const uint32_t ca[] = {a.pass_count, a.draw_count, a.resource_count, a.surface_edge_count, a.ui_node_count,
                         a.ui_glyph_run_count, a.ui_glyph_placement_count, a.native_operation_count,
                         a.motion_resource_count, a.temporal_coverage_count, a.temporal_publication_count, a.state};
  const uint32_t cb[] = {b.pass_count, b.draw_count, b.resource_count, b.surface_edge_count, b.ui_node_count,
                         b.ui_glyph_run_count, b.ui_glyph_placement_count, b.native_operation_count,
                         b.motion_resource_count, b.temporal_coverage_count, b.temporal_publication_count, b.state};
  // operation_capacity is recorded but left out, so images that differ in reserved space alone are
  // equal.
  return std::memcmp(ca, cb, sizeof ca) == 0 && a.semantic_digest == b.semantic_digest && generation == o.generation &&
         readers == o.readers && in_use == o.in_use && retire_pending == o.retire_pending && content == o.content &&
         repository.entries_in_use == o.repository.entries_in_use &&
         repository.entries_with_uses == o.repository.entries_with_uses &&
         repository.capabilities_in_use == o.repository.capabilities_in_use;
}

void expect_all_released() {
  // Lanes that were not allocated are null and pass.
  for (const od_render_commits::Lane* l : od_render_commits::g_commits.lanes) EXPECT_FALSE(l && l->in_use);
  EXPECT_EQ(resources_test::diagnostics().entries_with_uses, 0u);
}

void CommitTest::SetUp() {
  // The repository is set up before the commits are reset, and TearDown goes the other way round:
  // commits let go of their resources while the repository still stands.
  Resources::SetUp();
  od_render_commits::test_fail_allocation_after(-1);
  od_render_source_commit_reset();
}

void CommitTest::TearDown() {
  // Put back to -1 first, so a failure a test armed does not reach the next one.
  od_render_commits::test_fail_allocation_after(-1);
  od_render_source_commit_reset();
  Resources::TearDown();
}

}  // namespace commit_test
