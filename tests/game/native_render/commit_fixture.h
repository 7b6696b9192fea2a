// Shared set-up of the source commit tests: identities and displays, pinned
// repository resources of every kind a commit names, valid passes, draws,
// UI records and native operations built from a few fields, and the image of
// a lane that a refusal must leave as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/commits/source_commit_internal.h"
#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/native_work/native_mesh.h"
#include "resources_fixture.h"

namespace commit_test {

constexpr uint64_t kEpoch = 0xE90C;
constexpr uint32_t kScene = 0x5C;
constexpr uint64_t kCycle = 100000;

SourceCommitIdentity identity(uint64_t sequence = 1, uint64_t cycle = kCycle);
SourceCommitSourceKey source_key();
SemanticDisplayDescriptor display();

ResourceDescriptor descriptor(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch);
// A published resource of the kind holding size bytes made from seed, under
// the ambient capability.
ResourceSnapshotRef import_resource(uint64_t id, uint32_t kind, const ResourceDescriptor& d, size_t size,
                                    uint8_t seed = 1);
ResourceSnapshotRef surface(uint64_t id, uint32_t width = 320, uint32_t height = 240);
ResourceSnapshotRef texture(uint64_t id);  // a 16-bit VRAM image, 64 x 64
ResourceSnapshotRef palette(uint64_t id);  // a 16-entry CLUT
// A 16-bit image of w x h holding the texels, as VRAM uploads are imported
// (native, lifetime class 4).
ResourceSnapshotRef upload_pixels(const std::vector<uint16_t>& texels, uint16_t w, uint16_t h);

// The compositor's parts of a commit and resources, appended in the source
// frame's order (resources, passes, draws, edges, nodes, runs, placements);
// every append must succeed.
struct CommitLists {
  std::vector<SourceCommitPass> passes;
  std::vector<ResourceSnapshotRef> resources;
  std::vector<SourceCommitDraw> draws;
  std::vector<SurfaceEdge> edges;
  std::vector<UiNode> nodes;
  std::vector<UiGlyphRun> runs;
  std::vector<SourceCommitUiGlyphPlacement> placements;
};
void append_lists(uint64_t handle, const CommitLists& lists);

uint64_t begin_compositor(const SourceCommitIdentity& id = identity());
uint64_t begin_native(const SourceCommitIdentity& id = identity());
// A compositor commit with surface 0xA1 as the target of its one pass
// (final, stored, 320 x 240).
uint64_t begin_with_pass(ResourceSnapshotRef* target = nullptr);

SourceCommitPass pass(uint32_t id, const ResourceRef& target, bool final_pass);
// An untextured flat triangle draw in pass 0 (or another).
SourceCommitDraw flat_draw(uint32_t pass_id = 0, int32_t order = 0);
// A 4-bit textured draw naming texture and palette.
SourceCommitDraw textured_draw(const ResourceRef& texture, const ResourceRef& palette);
SurfaceEdge edge(const ResourceRef& source, const ResourceRef& destination);

// UI: a node with the semantics key of owner 1, a run of n placements of
// the node over a 4-bit font 64 x 32, and those placements.
UiNode ui_node(uint64_t id, uint64_t parent = 0, int32_t layer = 0);
ResourceSnapshotRef font(uint64_t id);
UiGlyphRun glyph_run(uint64_t id, uint64_t node, const ResourceRef& font, uint32_t first, uint32_t count);
SourceCommitUiGlyphPlacement placement(uint64_t run, uint32_t glyph_index);

// Native operations.
GpuSemanticDraw semantic_triangle(uint8_t triangles = 1);
SourceCommitNativeOperation semantic_op(const GpuSemanticDraw& draw = semantic_triangle());
SourceCommitNativeOperation vram_op(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h);

// A temporal coverage of one component whose draw key is the semantic
// triangle's temporal key.
ResourceSnapshotRef coverage(uint64_t sequence = 1, uint64_t cycle = kCycle, uint64_t epoch = kEpoch);
constexpr uint64_t kComponent = 0xC0;

// A geometry of a square (four vertices, two triangles) and an instance of
// both faces.
ResourceSnapshotRef mesh_geometry(uint64_t scope = kScene);
ResourceSnapshotRef mesh_instance(const ResourceSnapshotRef& geometry, uint64_t scope = kScene);
NativeMeshInstanceHeader mesh_header(const ResourceSnapshotRef& geometry, uint32_t faces, uint32_t extras);

// A seeded mesh: random vertices within a box, random triangles, a random
// rotation and translation in front of the camera, random colours; with
// extra triangles. Created and pinned in the repository.
struct SeededMesh {
  std::vector<NativeMeshVertex> vertices;
  std::vector<NativeMeshTriangle> triangles;
  std::vector<uint16_t> faces;
  std::vector<NativeMeshExtraTriangle> extras;
  NativeMeshInstanceHeader header;
  ResourceSnapshotRef geometry, instance;
  const uint8_t* geometry_content;
  const uint8_t* instance_content;
};
SeededMesh seeded_mesh(uint32_t seed, uint32_t vertices, uint32_t faces, uint32_t extras);

// What a refusal must leave alone: the lane's state, flags, counts and
// content (by its digest), and the uses of everything it pins.
struct LaneImage {
  SourceCommitHeader header;
  uint32_t generation, readers, operation_capacity;
  bool in_use, retire_pending;
  uint64_t content;
  RepositoryDiagnostics repository;
  bool operator==(const LaneImage& o) const;
};
LaneImage lane_image(uint64_t handle);
od_render_commits::Lane& lane_of(uint64_t handle);

uint64_t uses_of(const ResourceSnapshotRef& r);
// Every repository use released and no lane in use.
void expect_all_released();

class CommitTest : public resources_test::Resources {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace commit_test
