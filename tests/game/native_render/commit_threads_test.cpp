// Commit lanes and mesh expansion under threads; also run under
// ThreadSanitizer (scripts/build tsan).
//
// The builder (this thread) begins, fills, seals, queues and retires
// compositor and native-work commits over real repository resources, which
// it re-imports now and then, while two readers take read references on the
// newest sealed commit, copy every part, compare the copies with what the
// builder recorded for that commit, view the pinned bytes and release. At
// the end no lane is in use and the repository holds no uses.
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "commit_fixture.h"

using namespace commit_test;

namespace {

// What the builder appended to one commit, in the order the seal leaves it.
struct Recorded : CommitLists {
  // Selects the begin call in build and the native_work value that matches expects in the header.
  bool native = false;
  std::vector<SourceCommitNativeOperation> operations;
  std::vector<ResourceSnapshotRef> coverages;
  std::vector<TemporalPublication> publications;
};

// Clears the whole object, padding included, because same_list compares records with memcmp. T
// must be a plain struct that may be overwritten bytewise.
template <typename T>
T zeroed() {
  T v;
  std::memset(&v, 0, sizeof v);
  return v;
}

// References the builder reuses from round to round; the test replaces only texture, at every
// fiftieth round.
struct Pool {
  ResourceSnapshotRef target, side, texture, palette, font;
};

// Everything is appended in ascending key order, so the record can be compared index by index with
// the sealed commit. The round number is worked into the draws, edge, nodes and placements so that
// content from another round shows up as a difference.
Recorded compositor_content(uint32_t round, const Pool& pool) {
  Recorded r;
  r.resources = {pool.target, pool.side, pool.texture, pool.palette, pool.font};
  r.passes = {pass(0, pool.side.ref, false), pass(1, pool.target.ref, true)};
  r.passes[0].width = r.passes[0].height = 64;
  // Bit 0 stands for pass 0: the display pass depends on the side surface's pass.
  r.passes[1].dependency_mask = 1;
  for (uint32_t i = 0; i < 16; ++i) {
    SourceCommitDraw d = i % 2 ? textured_draw(pool.texture.ref, pool.palette.ref) : flat_draw(1);
    d.order = SourceCommitOrderKey{1, 0, int32_t(i), round, 0};
    // Distinct for every draw of every round, since i stays below 16: round 3, draw 5 gives 53.
    d.primitive.triangles[0].vertices[0].view_z = int32_t(round * 16 + i);
    r.draws.push_back(d);
  }
  SurfaceEdge e = edge(pool.side.ref, pool.target.ref);
  e.pass_id = 1;
  e.destination_x = int32_t(round % 200);
  r.edges = {e};
  for (uint64_t n = 1; n <= 4; ++n) {
    // Node 1 is the root with parent 0; nodes 2 to 4 hang under it.
    UiNode node = ui_node(n, n == 1 ? 0 : 1, int32_t(n));
    node.palette = pool.palette.ref;
    node.order.pass_id = 1;
    node.tint = round;
    r.nodes.push_back(node);
  }
  for (uint64_t k = 0; k < 2; ++k) {
    // Run 10 belongs to node 1 and covers placements 0 to 3, run 11 belongs to node 2 and covers 4
    // to 7. The inner loop has to push four placements per run in this order to keep those ranges
    // true.
    UiGlyphRun run = glyph_run(10 + k, 1 + k, pool.font.ref, uint32_t(4 * k), 4);
    run.order.pass_id = 1;
    run.order.layer = int32_t(k);
    r.runs.push_back(run);
    for (uint32_t g = 0; g < 4; ++g) {
      SourceCommitUiGlyphPlacement p = placement(10 + k, g);
      p.tint = round;
      r.placements.push_back(p);
    }
  }
  return r;
}

// A native-work commit: semantic draws (two bound to a coverage made for
// the commit), two uploads, a mesh draw, a fill and a publication. Once the
// commit holds its own pins, the builder releases its pins on what it made
// (made) and retires the uploads' current references (uploaded), as native
// work does.
Recorded native_content(uint32_t round, const SourceCommitIdentity& id, std::vector<ResourceSnapshotRef>& made,
                        std::vector<ResourceSnapshotRef>& uploaded) {
  Recorded r;
  r.native = true;
  const TemporalCoverageComponent c{kComponent, 1, 0x51, 0x52, 0};
  ResourceSnapshotRef cov{};
  EXPECT_TRUE(od_render_temporal_coverage_create(&id, round + 1, 1, &c, 1, nullptr, 0, &cov));
  made.push_back(cov);
  for (uint32_t i = 0; i < 8; ++i) {
    // Fields are assigned one at a time onto zeroed storage, so members this kind of operation
    // does not set stay zero in the record.
    SourceCommitNativeOperation op = zeroed<SourceCommitNativeOperation>();
    const SourceCommitNativeOperation base = semantic_op(semantic_triangle(uint8_t(1 + i % 2)));
    op.kind = base.kind;
    op.semantic = base.semantic;
    op.semantic.guest_source = round * 8 + i;
    op.wave_tag = round;
    if (i < 2) op.temporal = TemporalBinding{cov, kComponent};
    r.operations.push_back(op);
  }
  r.coverages = {cov};
  // The 8 is the number of operations build appends before the coverage. It has to change together
  // with the count of semantic draws above and the index tested in build.
  r.publications = {TemporalPublication{cov, 8}};
  for (uint16_t k = 0; k < 2; ++k) {
    std::vector<uint16_t> texels(64);
    // The largest value is 600 * 64 + 63 + 1 = 38464, so nothing wraps at 16 bits. Adding k shifts
    // the second upload by one, which gives the two uploads of a round different bytes.
    for (size_t t = 0; t < texels.size(); ++t) texels[t] = uint16_t(round * 64 + t + k);
    const ResourceSnapshotRef px = upload_pixels(texels, 8, 8);
    uploaded.push_back(px);
    SourceCommitNativeOperation op = zeroed<SourceCommitNativeOperation>();
    op.kind = OD_RENDER_NATIVE_VRAM_UPLOAD;
    op.x = uint16_t(8 * k);
    op.width = op.height = 8;
    op.pixels = px;
    r.operations.push_back(op);
  }
  const ResourceSnapshotRef g = mesh_geometry(), inst = mesh_instance(g);
  made.push_back(g);
  made.push_back(inst);
  SourceCommitNativeOperation mesh = zeroed<SourceCommitNativeOperation>();
  mesh.kind = OD_RENDER_NATIVE_MESH_DRAW;
  mesh.mesh_instance = inst;
  mesh.mesh_geometry = g;
  r.operations.push_back(mesh);
  SourceCommitNativeOperation fill = zeroed<SourceCommitNativeOperation>();
  fill.kind = OD_RENDER_NATIVE_VRAM_FILL;
  fill.width = fill.height = 16;
  fill.fill = uint16_t(round);
  r.operations.push_back(fill);
  return r;
}

// Returns the commit still unsealed. The caller must keep its own pins on the coverage, mesh and
// upload resources until this returns, because the appends name them.
uint64_t build(const SourceCommitIdentity& id, const Recorded& r) {
  const uint64_t h = r.native ? begin_native(id) : begin_compositor(id);
  append_lists(h, r);
  for (size_t i = 0; i < r.operations.size(); ++i) {
    // Puts the coverage after the eight semantic draws and before the first upload, the position
    // the recorded publication names.
    if (r.native && i == 8) {
      EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, r.coverages[0]), 0u);
    }
    EXPECT_EQ(od_render_source_commit_append_native_operation(h, &r.operations[i]), 0u);
  }
  return h;
}

// Copies list n of a commit and compares it with the record; false on any
// difference or failed copy.
template <typename T>
bool same_list(uint64_t h, const std::vector<T>& expected, uint32_t count,
               uint32_t (*copy)(uint64_t, uint64_t, T*)) {
  // Checked first, so the loop never indexes past the end of expected.
  if (count != expected.size()) return false;
  for (uint64_t i = 0; i < count; ++i) {
    T got = zeroed<T>();
    if (copy(h, i, &got) != 0 || std::memcmp(&got, &expected[i], sizeof got) != 0) return false;
  }
  // One past the end must be refused with the index error. For an empty list this probes index 0,
  // so lists a commit does not use are tested too.
  T extra = zeroed<T>();
  return copy(h, count, &extra) == OD_RENDER_COMMIT_INDEX;
}

// The pinned bytes are still there and still what their digest says.
bool bytes_intact(const ResourceSnapshotRef& r) {
  // Left unset on purpose of the check below: v is read only when the view call returned 0.
  ResourceView v;
  return od_render_resource_view(r.ref.identity_id, r.ref.generation, &v) == 0 &&
         od_render_resource_digest(v.data, v.size) == r.digest;
}

// Must run while the caller holds its read reference, since it copies from the commit and views
// bytes the commit pins. The first difference ends the comparison, and later checks are skipped.
bool matches(uint64_t h, const SourceCommitHeader& hdr, const Recorded& r) {
  bool ok = hdr.native_work == (r.native ? 1 : 0) &&
            same_list(h, r.passes, hdr.pass_count, od_render_source_commit_pass_copy) &&
            same_list(h, r.resources, hdr.resource_count, od_render_source_commit_resource_copy) &&
            same_list(h, r.draws, hdr.draw_count, od_render_source_commit_draw_copy) &&
            same_list(h, r.edges, hdr.surface_edge_count, od_render_source_commit_surface_edge_copy) &&
            same_list(h, r.nodes, hdr.ui_node_count, od_render_source_commit_ui_node_copy) &&
            same_list(h, r.runs, hdr.ui_glyph_run_count, od_render_source_commit_ui_glyph_run_copy) &&
            same_list(h, r.placements, hdr.ui_glyph_placement_count, od_render_source_commit_ui_glyph_placement_copy) &&
            same_list(h, r.operations, hdr.native_operation_count, od_render_source_commit_copy_native_operation) &&
            same_list(h, r.coverages, hdr.temporal_coverage_count, od_render_source_commit_temporal_coverage_copy) &&
            same_list(h, r.publications, hdr.temporal_publication_count,
                      od_render_source_commit_temporal_publication_copy) &&
            same_list(h, std::vector<ResourceSnapshotRef>{}, hdr.motion_resource_count,
                      od_render_source_commit_motion_resource_copy);
  for (const ResourceSnapshotRef& x : r.resources) ok = ok && bytes_intact(x);
  // Upload pixels are named only by their operations and not in the resource list, which
  // native_content leaves empty, so they need their own pass.
  for (const SourceCommitNativeOperation& op : r.operations)
    if (op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) ok = ok && bytes_intact(op.pixels);
  return ok;
}

using CommitThreads = CommitTest;

TEST_F(CommitThreads, ReadersCopyWhileTheGuestBuildsSealsAndRetires) {
  std::mutex recorded_lock;
  std::map<uint64_t, Recorded> recorded;  // by source sequence
  // Handle of the newest sealed commit; 0 means there is none to read.
  std::atomic<uint64_t> latest{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> compared{0}, mismatches{0}, release_failures{0};

  auto reader = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      // Pairs with the release store in the builder loop, so a reader that sees a handle also sees
      // the work done before it was published.
      const uint64_t h = latest.load(std::memory_order_acquire);
      // The builder may retire the commit between the load and this call. A refusal is therefore
      // no mismatch; the reader just loads the handle again.
      if (!h || od_render_source_commit_acquire_read(h) != 0) continue;
      SourceCommitHeader hdr{};
      if (od_render_source_commit_header_copy(h, &hdr) == 0) {
        const Recorded* r = nullptr;
        {
          std::lock_guard<std::mutex> g(recorded_lock);
          auto it = recorded.find(hdr.identity.source_sequence);
          // The pointer is used after the lock is dropped. That holds because inserting into a
          // std::map does not move its other entries, and each round's entry is written once,
          // before its commit is published.
          if (it != recorded.end()) r = &it->second;
        }
        if (!r || !matches(h, hdr, *r)) ++mismatches;
        ++compared;
      } else {
        ++mismatches;
      }
      if (od_render_source_commit_release_read(h) != 0) ++release_failures;
    }
  };
  std::thread readers[2] = {std::thread(reader), std::thread(reader)};

  Pool pool{surface(0xA1), surface(0xA2, 64, 64), texture(0xB1), palette(0xB2), font(0xF1)};
  std::deque<uint64_t> live;
  for (uint32_t round = 1; round <= 600; ++round) {
    // Imports under the same identity while up to six live commits still name the earlier texture;
    // their recorded digests must go on matching. These rounds are even, so the next compositor
    // round, such as 51, is the first to use the new one.
    if (round % 50 == 0) pool.texture = import_resource(0xB1, OD_RENDER_RESOURCE_VRAM_IMAGE, descriptor(4, 64, 64, 128),
                                                        128 * 64, uint8_t(round));
    const SourceCommitIdentity id = identity(round, kCycle + round);
    std::vector<ResourceSnapshotRef> made, uploaded;
    Recorded r = round % 2 ? compositor_content(round, pool) : native_content(round, id, made, uploaded);
    {
      std::lock_guard<std::mutex> g(recorded_lock);
      // Recorded before the commit is sealed and published, otherwise a reader could find no entry
      // and count a mismatch.
      recorded[round] = r;
    }
    const uint64_t h = build(id, r);
    // Only after build, when the commit holds its own pins. From here on the readers' byte checks
    // depend on those pins.
    for (const ResourceSnapshotRef& m : made) od_render_resource_release(m.ref.identity_id, m.ref.generation);
    for (const ResourceSnapshotRef& u : uploaded) od_render_resource_retire_current(u.ref.identity_id, u.ref.generation);
    uint64_t sealed = 0;
    ASSERT_EQ(od_render_source_commit_seal(h, &sealed), 0u) << round;
    if (round % 3 == 0) {
      ASSERT_EQ(od_render_source_commit_mark_queued(sealed), 0u);
    }
    latest.store(sealed, std::memory_order_release);
    live.push_back(sealed);
    // Keeps six commits live: round 7 retires round 1 and leaves rounds 2 to 7.
    if (live.size() > 6) {
      ASSERT_EQ(od_render_source_commit_retire(live.front()), 0u);
      live.pop_front();
    }
  }
  // Let the readers see the last commits, then end everything.
  while (compared.load() < 50) std::this_thread::yield();
  // Cleared before the retirements so that readers stop picking up new work. One that already
  // holds a read reference can finish its comparison while the commit is being retired.
  latest.store(0);
  for (uint64_t h : live) EXPECT_EQ(od_render_source_commit_retire(h), 0u);
  stop = true;
  // Joined before the final checks, because a reader in its last pass may still hold a reference
  // or be about to count a failure.
  for (std::thread& t : readers) t.join();

  EXPECT_GT(compared.load(), 0u);
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_EQ(release_failures.load(), 0u);
  expect_all_released();
  EXPECT_EQ(resources_test::diagnostics().over_releases, 0u);
}

TEST_F(CommitThreads, TwoThreadsExpandDifferentMeshesAsOneDoes) {
  const SeededMesh meshes[2] = {seeded_mesh(21, 300, 500, 20), seeded_mesh(22, 900, 300, 3)};
  std::vector<NativeMeshExpandedTriangle> alone[2];
  for (int k = 0; k < 2; ++k) {
    // The expansion writes into a buffer the caller sizes, with one triangle for each face and
    // each extra. resize also zeroes the entries, matching the memset in the threads.
    alone[k].resize(meshes[k].faces.size() + meshes[k].extras.size());
    ASSERT_TRUE(od_render_native_mesh_expand(meshes[k].instance_content, meshes[k].geometry_content, alone[k].data()));
  }
  std::atomic<int> differences{0};
  auto expand_many = [&](int k) {
    // Each thread writes to its own buffer; the meshes and the single-threaded results are shared
    // but only read.
    std::vector<NativeMeshExpandedTriangle> out(alone[k].size());
    for (int i = 0; i < 60; ++i) {
      // Wiped before each run so that a result left from the previous one cannot pass for a new
      // one.
      std::memset(out.data(), 0, out.size() * sizeof out[0]);
      if (!od_render_native_mesh_expand(meshes[k].instance_content, meshes[k].geometry_content, out.data()) ||
          std::memcmp(out.data(), alone[k].data(), out.size() * sizeof out[0]) != 0)
        ++differences;
    }
  };
  std::thread a(expand_many, 0), b(expand_many, 1);
  a.join();
  b.join();
  EXPECT_EQ(differences.load(), 0);
}

}  // namespace
