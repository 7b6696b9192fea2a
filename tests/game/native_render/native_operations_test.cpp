// Native operations and temporal coverage: the append rules of every kind
// with the pins they add, the least motion services, the kept fields, the
// publications, the coverage records (create, view, compatibility) and the
// seal and digest of native-work commits.
#include <cstring>
#include <functional>
#include <memory>

#include "commit_fixture.h"
#include "game/native_render/motion_services.h"
#include "game/producers/battle/battling.h"
#include "runtime/core/cpu_context.h"

using namespace commit_test;
using namespace od_render_commits;

namespace {

using NativeOperations = CommitTest;

// The codes seen in these tests are 0 for accepted, 1 for a null operation, 3 for no room or no
// memory and 4 for an operation that breaks a rule.
uint32_t append(uint64_t h, const SourceCommitNativeOperation& op) {
  return od_render_source_commit_append_native_operation(h, &op);
}

void expect_refused(uint64_t handle, uint32_t code, const SourceCommitNativeOperation& op) {
  // The image is taken before the call and compared after it, so a refusal that left a count, a
  // reference or an operation half written would show. Resources that the operation needs are
  // created by the caller beforehand.
  const LaneImage before = lane_image(handle);
  EXPECT_EQ(append(handle, op), code);
  EXPECT_TRUE(lane_image(handle) == before);
}

// The default component's draw key matches the temporal key that semantic_op sets, so the result
// can be appended as it is. Tests then break one side of the match.
SourceCommitNativeOperation bound_to(const ResourceSnapshotRef& c, uint64_t component = kComponent) {
  SourceCommitNativeOperation op = semantic_op();
  op.temporal = TemporalBinding{c, component};
  return op;
}

// A motion reference that the repository knows: a native resource of the
// record's size under an importer capability.
ResourceSnapshotRef motion_resource() {
  // The bytes are static, so they stay valid for the whole run and no later use of the resource
  // can outlive them. Their content is only filler: these tests need a reference that resolves,
  // not a meaningful record.
  static std::vector<uint8_t> bytes(OD_RENDER_MOTION_RECORD_BYTES, 3);
  CapabilityRef cap = resources_test::registered(resources_test::importer_desc(0x3301, 4, kScene));
  ResourceImport in = resources_test::import_of(0x3300, bytes, cap, 4, kScene, 2, OD_RENDER_RESOURCE_NATIVE);
  ResourceRef r{};
  EXPECT_EQ(od_render_resource_import_native(&in, &r), 0);
  return ResourceSnapshotRef{r, in.expected_digest};
}

// One case runs against a native commit that was just begun; it may cancel the commit itself.
struct OpCase {
  const char* name;
  std::function<void(uint64_t h)> run;
};

// A case's index here is its test parameter, so inserting one in the middle renumbers the tests
// after it.
const OpCase kOpCases[] = {
    {"a semantic draw with and without a temporal binding",
     [](uint64_t h) {
       const ResourceSnapshotRef c = coverage();
       EXPECT_EQ(append(h, semantic_op()), 0u);
       EXPECT_EQ(append(h, bound_to(c)), 0u);
       // Two operations were appended but only the second names a coverage, so the commit holds
       // one reference.
       EXPECT_EQ(lane_of(h).header.temporal_coverage_count, 1u);
       EXPECT_EQ(uses_of(c), 2u);  // the creator's and the commit's
     }},
    {"a component whose draw key is not the draw's temporal key answers 4",
     [](uint64_t h) {
       const ResourceSnapshotRef c = coverage();
       SourceCommitNativeOperation op = bound_to(c);
       // Changing the draw's key breaks the match from the draw's side; the next refusal breaks it
       // from the coverage's side with a component that the coverage does not hold.
       op.semantic.interpolation_id += 1;
       expect_refused(h, 4, op);
       expect_refused(h, 4, bound_to(c, kComponent + 1));
       op = bound_to(c);
       // A coverage reference needs its digest as well as its identity: a zero digest does not
       // count as an unbound coverage.
       op.temporal.coverage.digest = 0;
       expect_refused(h, 4, op);
       op = semantic_op();
       op.temporal.component_id = kComponent;  // unbound coverage with a component
       expect_refused(h, 4, op);
     }},
    {"the same coverage bound twice is one reference; another digest answers 4",
     [](uint64_t h) {
       const ResourceSnapshotRef c = coverage();
       ASSERT_EQ(append(h, bound_to(c)), 0u);
       ASSERT_EQ(append(h, bound_to(c)), 0u);
       EXPECT_EQ(lane_of(h).header.temporal_coverage_count, 1u);
       // The identity is the one already held, so only the digest tells the two references apart.
       // It must be compared and not taken as a repeat.
       ResourceSnapshotRef other = c;
       other.digest ^= 4;
       expect_refused(h, 4, bound_to(other));
     }},
    {"a coverage of another epoch answers 4",
     [](uint64_t h) { expect_refused(h, 4, bound_to(coverage(1, kCycle, kEpoch + 1))); }},
    {"a bound motion is refused after a new coverage, which stays unbound",
     [](uint64_t h) {
       const ResourceSnapshotRef c = coverage();
       SourceCommitNativeOperation op = bound_to(c);
       // The resource exists and has the right size, so the refusal comes from the motion binding
       // itself and not from a failed lookup.
       op.motion.binding = MotionBinding{motion_resource(), 0, 1};
       expect_refused(h, 4, op);
       // The coverage was valid and new to this commit. A count of 1 shows that the refused
       // operation left no pin on it.
       EXPECT_EQ(uses_of(c), 1u);
       // Without triangles the binding still names a motion, and a semantic draw is refused for
       // that alone.
       op.motion.binding.triangle_count = 0;
       expect_refused(h, 4, op);
     }},
    {"VRAM regions within the VRAM; copies from inside it",
     [](uint64_t h) {
       // 1000 + 24 is 1024, exactly the right edge, so the region fits. At x = 1001 it would end
       // at 1025, and at y = 500 a height of 13 would end at 513, past the 512 rows.
       EXPECT_EQ(append(h, vram_op(OD_RENDER_NATIVE_VRAM_REGION, 1000, 0, 24, 16)), 0u);
       expect_refused(h, 4, vram_op(OD_RENDER_NATIVE_VRAM_REGION, 1001, 0, 24, 16));
       expect_refused(h, 4, vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 500, 8, 13));
       SourceCommitNativeOperation copy = vram_op(OD_RENDER_NATIVE_VRAM_COPY, 0, 0, 16, 16);
       // Row 512 is one past the last row. For a copy the source's start is what must lie inside:
       // 1023, 511 is accepted below although 16 by 16 pixels from there run over both edges.
       copy.source_y = 512;
       expect_refused(h, 4, copy);
       copy.source_y = 511;
       copy.source_x = 1023;
       EXPECT_EQ(append(h, copy), 0u);
       // A fill needs a non-zero size of at most the VRAM's and a start inside it, but it need not
       // end inside: the whole size starting at the last pixel is accepted.
       expect_refused(h, 4, vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 0, 16));
       expect_refused(h, 4, vram_op(OD_RENDER_NATIVE_VRAM_FILL, 1024, 0, 1, 16));
       expect_refused(h, 4, vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 1025, 16));
       EXPECT_EQ(append(h, vram_op(OD_RENDER_NATIVE_VRAM_FILL, 1023, 511, 1024, 512)), 0u);
       SourceCommitNativeOperation host = vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 4, 4);
       EXPECT_EQ(append(h, host), 0u);
       // A host operation with the value 0 is refused, so the value is a required part of this
       // kind.
       host.host_value = 0;
       expect_refused(h, 4, host);
       // The kinds end at 6, so 7 is the first unknown one.
       expect_refused(h, 4, vram_op(7, 0, 0, 4, 4));
     }},
    {"an upload pins pixels of its rectangle's size",
     [](uint64_t h) {
       const ResourceSnapshotRef px = upload_pixels(std::vector<uint16_t>(8 * 4, 0x7FFF), 8, 4);
       SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, 16, 16, 8, 4);
       op.pixels = px;
       // The pixels were made as 8 by 4; a height of 5 leaves the reference valid and breaks only
       // the match between the two sizes.
       op.height = 5;
       expect_refused(h, 4, op);
       op.height = 4;
       op.pixels.digest += 1;
       expect_refused(h, 4, op);
       op.pixels = ResourceSnapshotRef{};
       expect_refused(h, 4, op);
       op.pixels = texture(0xB7);  // 64 x 64: not the rectangle
       expect_refused(h, 4, op);
       op.pixels = px;
       EXPECT_EQ(append(h, op), 0u);
       // This single pin is the commit's, as upload_pixels leaves none of its own. It also shows
       // that the refusals before added nothing, and cancelling brings the count to 0.
       EXPECT_EQ(uses_of(px), 1u);
       od_render_source_commit_cancel(h);
       EXPECT_EQ(uses_of(px), 0u);
     }},
    {"a mesh draw pins its instance and geometry",
     [](uint64_t h) {
       const ResourceSnapshotRef g = mesh_geometry(), i = mesh_instance(g);
       SourceCommitNativeOperation op{};
       op.kind = OD_RENDER_NATIVE_MESH_DRAW;
       op.mesh_instance = i;
       op.mesh_geometry = g;
       op.semantic.texpage = 0x180;  // the material is not checked
       EXPECT_EQ(append(h, op), 0u);
       // The creator's pin and the commit's, for each of the two resources.
       EXPECT_EQ(uses_of(i), 2u);
       EXPECT_EQ(uses_of(g), 2u);
       SourceCommitNativeOperation wrong = op;
       // A second geometry that is valid in itself but not the one the instance names. Accepting
       // it would draw the instance's faces with other vertices.
       wrong.mesh_geometry = mesh_geometry();
       expect_refused(h, 4, wrong);
       wrong = op;
       // A mesh draw takes its triangles from the instance, so its semantic part must have none.
       wrong.semantic.triangle_count = 1;
       expect_refused(h, 4, wrong);
       wrong = op;
       wrong.temporal.component_id = 1;
       expect_refused(h, 4, wrong);
       wrong = op;
       // A triangle count of 0 is the form a mesh binding has, and it is refused because it names
       // a motion. With a count of 1 it is refused as well.
       wrong.motion.binding = MotionBinding{motion_resource(), 0, 0};
       expect_refused(h, 4, wrong);
       wrong.motion.binding.triangle_count = 1;
       expect_refused(h, 4, wrong);
       od_render_source_commit_cancel(h);
       EXPECT_EQ(uses_of(i), 1u);
       EXPECT_EQ(uses_of(g), 1u);
     }},
    {"the semantic draw's rules",
     [](uint64_t h) {
       // Each entry breaks a draw that is otherwise valid. Some values are only wrong together
       // with others: a wave column without a wave, a texpage and depth that agree on mode 3, or a
       // colour on one vertex of a draw that is not gouraud.
       const std::function<void(GpuSemanticDraw&)> breaks[] = {
           [](GpuSemanticDraw& d) { d.classification = 3; },
           [](GpuSemanticDraw& d) { d.field_wave_column = 4; },
           [](GpuSemanticDraw& d) { d.field_wave = 1, d.field_wave_column = 340; },
           [](GpuSemanticDraw& d) { d.kind = 2; },
           [](GpuSemanticDraw& d) { d.line_count = 1; },
           [](GpuSemanticDraw& d) { d.triangle_count = 0; },
           [](GpuSemanticDraw& d) { d.triangles[0].count = 2; },
           [](GpuSemanticDraw& d) { d.texpage = 0x180, d.depth = 3; },
           [](GpuSemanticDraw& d) { d.clut_x = 8; },
           [](GpuSemanticDraw& d) { d.dither = 2; },
           [](GpuSemanticDraw& d) { d.raw_texture = 1; },
           [](GpuSemanticDraw& d) { d.native_tag = 17 << 8; },
           [](GpuSemanticDraw& d) { d.native_tag = 3; },
           [](GpuSemanticDraw& d) { d.sprite = 2; },
           [](GpuSemanticDraw& d) { d.triangles[0].v[1].in_range = 2; },
           [](GpuSemanticDraw& d) { d.triangles[0].v[1].sz_nonzero = 1; },
           [](GpuSemanticDraw& d) { d.classification = 1, d.triangles[0].v[0].projective = 1; },
           [](GpuSemanticDraw& d) { d.triangles[0].v[2].b = 1; },
           [](GpuSemanticDraw& d) { d.kind = 1, d.triangle_count = 0, d.line_count = 1, d.textured = 1; },
       };
       for (const auto& b : breaks) {
         // The draw is built anew for each entry, since a break left in place would make the later
         // refusals prove nothing.
         GpuSemanticDraw d = semantic_triangle();
         b(d);
         expect_refused(h, 4, semantic_op(d));
       }
       // A line draw starts from a draw without triangles, because a draw may not have both
       // triangles and lines.
       GpuSemanticDraw line = semantic_triangle(0);
       line.kind = GPU_SEMANTIC_LINE;
       line.line_count = 2;
       line.gouraud = 1;
       line.lines[1].v[1].r = 0xFF;
       EXPECT_EQ(append(h, semantic_op(line)), 0u);
       GpuSemanticDraw shaded = semantic_triangle(2);
       // With gouraud set, a colour on a single vertex is allowed, in the second triangle as well
       // as in the first.
       shaded.gouraud = 1;
       shaded.triangles[1].v[2].g = 1;
       shaded.native_tag = 0x01010502;
       EXPECT_EQ(append(h, semantic_op(shaded)), 0u);
     }},
    {"the 16385th operation answers 3",
     [](uint64_t h) {
       const SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 1, 1);
       // The list is filled to its limit with the smallest valid operation. The next one is just
       // as valid, so the answer is 3 for a full list and not 4.
       for (uint32_t i = 0; i < OD_RENDER_COMMIT_NATIVE_OPERATIONS; ++i) ASSERT_EQ(append(h, op), 0u);
       expect_refused(h, 3, op);
     }},
    {"a refused operation may grow the array; a failed growth answers 3",
     [](uint64_t h) {
       const SourceCommitNativeOperation bad = vram_op(7, 0, 0, 1, 1);
       // The capacity is 256 afterwards with a count of 0: room is made before the operation is
       // checked. The append is called directly here because the lane does change.
       EXPECT_EQ(append(h, bad), 4u);
       EXPECT_EQ(lane_of(h).operation_capacity, 256u);
       EXPECT_EQ(lane_of(h).header.native_operation_count, 0u);
       const SourceCommitNativeOperation op = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 1, 1);
       // Fills the first 256 places exactly, so the next append has to grow the array.
       for (int i = 0; i < 256; ++i) ASSERT_EQ(append(h, op), 0u);
       // Makes the next allocation fail. The commit must keep its old array and its 256
       // operations, because a growth that dropped them first would lose work already appended.
       test_fail_allocation_after(0);
       expect_refused(h, 3, op);
       EXPECT_EQ(lane_of(h).operation_capacity, 256u);
       // The failure does not spoil the commit: the same operation is accepted once memory can be
       // had, and the capacity doubles to 512.
       EXPECT_EQ(append(h, op), 0u);
       EXPECT_EQ(lane_of(h).operation_capacity, 512u);
       const LaneImage before = lane_image(h);
       // A null operation answers 1 and leaves the lane alone, even though it has room.
       EXPECT_EQ(od_render_source_commit_append_native_operation(h, nullptr), 1u);
       EXPECT_TRUE(lane_image(h) == before);
     }},
    {"publications: null identity 1, a full list 3, a foreign coverage 4",
     [](uint64_t h) {
       const ResourceSnapshotRef c = coverage();
       ASSERT_EQ(append(h, semantic_op()), 0u);
       EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, c), 0u);
       TemporalPublication pub = lane_of(h).publications[0];
       // A publication records how many operations were appended before it. With one draw in the
       // list the index is 1, so the publication takes effect after that draw.
       EXPECT_EQ(pub.operation_index, 1u);
       // The publication pins its coverage through the same reference list that the bindings use.
       EXPECT_EQ(lane_of(h).header.temporal_coverage_count, 1u);
       const ResourceSnapshotRef foreign = coverage(2, kCycle, kEpoch + 1);
       // The image is taken after both coverages exist, so it covers only what the three refused
       // calls below might do to the commit.
       const LaneImage before = lane_image(h);
       EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, ResourceSnapshotRef{}), 1u);
       EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, foreign), 4u);
       ResourceSnapshotRef other = c;
       other.digest += 1;
       EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, other), 4u);
       EXPECT_TRUE(lane_image(h) == before);
       // One publication is already in the list, so 255 more fill its 256 places. Publishing the
       // same coverage again is allowed, and each repeat takes a place.
       for (int i = 1; i < 256; ++i) ASSERT_EQ(od_render_source_commit_append_temporal_coverage(h, c), 0u);
       const LaneImage full = lane_image(h);
       EXPECT_EQ(od_render_source_commit_append_temporal_coverage(h, c), 3u);
       EXPECT_TRUE(lane_image(h) == full);
     }},
};

// The parameter is an index into kOpCases, not the case, so the table's type needs no printing or
// copying by the test framework.
class NativeOperationCases : public CommitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(NativeOperationCases, Runs) {
  SCOPED_TRACE(kOpCases[GetParam()].name);
  // Each case gets a commit of its own, so pins and counts start from nothing.
  kOpCases[GetParam()].run(begin_native());
}

// The range follows the table's size, so a new case is run without a change here.
INSTANTIATE_TEST_SUITE_P(EdgeCases, NativeOperationCases, ::testing::Range<size_t>(0, std::size(kOpCases)));

TEST_F(NativeOperations, OnlyTheKindsFieldsAreKept) {
  const ResourceSnapshotRef px = upload_pixels(std::vector<uint16_t>(16, 1), 4, 4);
  const ResourceSnapshotRef g = mesh_geometry(), i = mesh_instance(g);
  const uint64_t h = begin_native();
  for (uint32_t kind = 0; kind <= 6; ++kind) {
    // Every field set to something, then the kind's own made valid.
    SourceCommitNativeOperation op = vram_op(kind, 8, 8, 4, 4);
    // These fields are set for each kind, also where they mean nothing, so that a field kept by
    // mistake shows up in the copy read back after the seal.
    op.semantic = semantic_triangle();
    op.semantic.field_wave = 1;
    op.semantic.field_wave_column = 7;
    std::memset(op.motion.model_vertices, 5, sizeof op.motion.model_vertices);
    op.motion.exact_only = 1;
    op.source_x = op.source_y = 3;
    op.fill = 0x1234;
    op.set_mask = op.check_mask = 1;
    op.pixels = px;
    op.host_value = 9;
    op.hd_texture[0] = 1;
    op.feedback_source = 2;
    op.wave_tag = 1;
    op.mesh_instance = i;
    op.mesh_geometry = g;
    // A mesh draw with semantic triangles would be refused, so both the count and the first
    // triangle are cleared for that kind.
    if (kind == OD_RENDER_NATIVE_MESH_DRAW) op.semantic.triangle_count = 0, op.semantic.triangles[0] = {};
    if (kind != OD_RENDER_NATIVE_VRAM_UPLOAD && kind != OD_RENDER_NATIVE_MESH_DRAW) {
      // Not pinned by these kinds: the references may be anything.
      op.pixels.ref.generation += 100;
      op.mesh_instance.ref.generation += 100;
    }
    ASSERT_EQ(append(h, op), 0u) << kind;
  }
  uint64_t sealed = 0;
  // The copies are read from the sealed commit, so the check covers what a consumer gets and not
  // only what the append stored.
  ASSERT_EQ(od_render_source_commit_seal(h, &sealed), 0u);
  for (uint32_t kind = 0; kind <= 6; ++kind) {
    SourceCommitNativeOperation o;
    ASSERT_EQ(od_render_source_commit_copy_native_operation(h, kind, &o), 0u);
    SCOPED_TRACE(kind);
    EXPECT_EQ(o.kind, kind);
    // Kinds 0 and 6 are the semantic and mesh draws; 1 to 5 are the upload, copy, fill, region and
    // host operations.
    const bool draw = kind == 0 || kind == 6, vram = kind >= 1 && kind <= 5;
    EXPECT_EQ(o.semantic.interpolation_scene != 0, draw);
    // A copy keeps the wave flag but not its column, which only the draws keep.
    EXPECT_EQ(o.semantic.field_wave, draw || kind == 2 ? 1 : 0);
    EXPECT_EQ(o.semantic.field_wave_column, draw ? 7 : 0);
    EXPECT_EQ(o.motion.exact_only, draw ? 1u : 0u);
    // The three values were set to 1, 2 and 1, so a semantic draw that keeps them all gives 4. A
    // mesh draw keeps none of them.
    EXPECT_EQ(o.hd_texture[0] + o.feedback_source + o.wave_tag, kind == 0 ? 4u : 0u);
    EXPECT_EQ(o.source_x, kind == 2 ? 3 : 0);
    EXPECT_EQ(o.width, vram ? 4 : 0);
    EXPECT_EQ(o.fill, kind == 3 ? 0x1234 : 0);
    // A region keeps no mask bit, unlike the other four VRAM kinds.
    EXPECT_EQ(o.set_mask, vram && kind != 4 ? 1 : 0);
    EXPECT_EQ(o.pixels.ref.identity_id != 0, kind == 1);
    EXPECT_EQ(o.host_value, kind == 5 ? 9u : 0u);
    EXPECT_EQ(o.mesh_instance.ref.identity_id != 0, kind == 6);
  }
  // The commit's pins go first; the creator's pins on the geometry and instance are separate and
  // must be released on their own.
  od_render_source_commit_retire(h);
  od_render_resource_release(g.ref.identity_id, g.ref.generation);
  od_render_resource_release(i.ref.identity_id, i.ref.generation);
}

// ---- The least motion services ---------------------------------------------------

TEST_F(NativeOperations, BoundMotionsAreRefusedAndUnboundOnesPass) {
  const ResourceSnapshotRef m = motion_resource();
  const MotionRecord* record = nullptr;
  // Viewing answers 0 although the resource exists and has the record's size, so callers must be
  // ready to go on without a motion.
  EXPECT_EQ(od_render_motion_view(&record, m), 0);
  // The second number is a triangle count: 2 for the draw's form and 0 for the mesh's. The empty
  // binding passes in both checks.
  const MotionBinding unbound{}, bound{m, 0, 2}, mesh_bound{m, 0, 0};
  EXPECT_EQ(od_render_motion_binding_valid(&unbound), 1);
  EXPECT_EQ(od_render_motion_binding_valid(&bound), 0);
  EXPECT_EQ(od_render_motion_binding_valid(nullptr), 0);
  EXPECT_EQ(od_render_motion_mesh_binding_valid(&unbound), 1);
  EXPECT_EQ(od_render_motion_mesh_binding_valid(&mesh_bound), 0);
  EXPECT_EQ(od_render_motion_mesh_binding_valid(&bound), 0);  // a triangle count on a mesh
  SourceCommitNativeOperation op = semantic_op();
  op.motion.binding = bound;
  op.motion.exact_only = 1;
  // The command is answered with 0, and the operation must come back without a binding. If the old
  // one stayed, the append that follows in normal use would refuse the whole draw with 4.
  EXPECT_EQ(od_render_motion_bind_command(0x80100000, &op), 0);
  EXPECT_EQ(op.motion.binding.motion.ref.identity_id, 0u);
  EXPECT_EQ(op.motion.exact_only, 0u);
}

// Evaluation refuses handles that name no record.
TEST_F(NativeOperations, EvaluationOfUnknownRecordsRefuses) {
  auto ev = std::make_unique<MotionEvaluation>();
  // A made-up handle whose identity was never created here, used as both ends of the evaluation.
  const od_render_motion_handle h{{1, 2}, 3};
  MotionVertexEndpoints ends[6] = {};
  // Set beforehand so that the clearing checked below is visible; an entry that was already 0
  // would prove nothing.
  ends[0].valid = 1;
  MotionCommand binding{};
  double phase[6][3], reference[6][3], offset[3], reference_offset[3];
  EXPECT_EQ(od_render_motion_evaluate(ev.get(), 0.5, h, h), 0);
  EXPECT_EQ(od_render_motion_advance(ev.get(), 0.5), 0);
  EXPECT_EQ(od_render_motion_vertex_phase(ev.get(), 0, nullptr, &ends[0], offset, reference_offset, nullptr), 0);
  EXPECT_EQ(od_render_motion_vertex_endpoints(ev.get(), 0, nullptr, &ends[0]), 0);
  EXPECT_EQ(ends[0].valid, 0u);
  EXPECT_EQ(od_render_motion_project_endpoints(ev.get(), &binding, ends), 0);
  // This call answers 3 where the others answer 0, so its result cannot be tested as a plain
  // success flag.
  EXPECT_EQ(od_render_motion_project_shared(ev.get(), &binding, nullptr, phase, reference), 3);
  EXPECT_EQ(od_render_battling_hud_packet(0x80100000), 0);
}

// ---- Temporal coverage records ----------------------------------------------------

TemporalCoverageAnchor anchor(uint64_t component, uint32_t key, uint32_t sub_key, uint32_t tag) {
  // The value and position flags stay clear, so an anchor from here carries neither until the test
  // sets a flag.
  TemporalCoverageAnchor a{};
  a.component_id = component;
  a.key = key;
  a.sub_key = sub_key;
  a.tag = tag;
  a.present = 1;
  return a;
}

TEST_F(NativeOperations, CoverageCreationSortsAndDeduplicates) {
  const SourceCommitIdentity id = identity();
  // The components are given in descending order and the second has 9 in its reserved word; the
  // record must have them ascending and the word cleared.
  const TemporalCoverageComponent comps[] = {{0x30, 1, 2, 3, 0}, {0x10, 4, 5, 6, 9}};
  // The first and last anchors are equal in every field, which makes the last one a repeat and not
  // a conflict.
  TemporalCoverageAnchor a[] = {anchor(0x30, 2, 0, 1), anchor(0x10, 7, 1, 2), anchor(0x30, 1, 5, 3),
                                anchor(0x30, 2, 0, 1)};
  // The flag is what keeps the value: with it set, 0xAB must reach the record.
  a[1].value_valid = 1;
  a[1].value[0] = 0xAB;
  a[2].position[0] = 99;  // dropped: its flag is clear
  ResourceSnapshotRef r{};
  ASSERT_TRUE(od_render_temporal_coverage_create(&id, 4, 2, comps, 2, a, 4, &r));
  TemporalCoverageView v;
  ASSERT_TRUE(od_render_temporal_coverage_view(&v, r));
  EXPECT_EQ(v.header->magic, OD_RENDER_TEMPORAL_MAGIC);
  EXPECT_EQ(v.header->coverage_kind, 2u);
  EXPECT_EQ(v.header->coverage_sequence, 4u);
  EXPECT_EQ(v.header->guest_cycle, kCycle);
  EXPECT_EQ(v.header->component_count, 2u);
  EXPECT_EQ(v.header->anchor_count, 3u);  // the repeat is kept once
  // The anchors are ordered by component and then by key, so the one for 0x10 comes first in spite
  // of its key 7, followed by keys 1 and 2 of 0x30.
  EXPECT_EQ(v.components[0].component_id, 0x10u);
  EXPECT_EQ(v.components[0].reserved, 0u);
  EXPECT_EQ(v.anchors[0].component_id, 0x10u);
  EXPECT_EQ(v.anchors[0].value[0], 0xABu);
  EXPECT_EQ(v.anchors[1].key, 1u);
  EXPECT_EQ(v.anchors[1].position[0], 0);
  EXPECT_EQ(v.anchors[2].key, 2u);
  ResourceSnapshotRef wrong = r;
  wrong.digest ^= 1;
  EXPECT_FALSE(od_render_temporal_coverage_view(&v, wrong));
  EXPECT_FALSE(od_render_temporal_coverage_view(nullptr, r));

  // The same triple with other content makes the creation fail.
  a[3].tag = 8;
  // Taken before the failing call, to show that it gives back any capability and repository entry
  // it used on the way.
  const RepositoryDiagnostics before = resources_test::diagnostics();
  EXPECT_FALSE(od_render_temporal_coverage_create(&id, 5, 2, comps, 2, a, 4, &r));
  EXPECT_EQ(resources_test::diagnostics().active_capabilities, before.active_capabilities);
  EXPECT_EQ(resources_test::diagnostics().entries_in_use, before.entries_in_use);
}

TEST_F(NativeOperations, CoverageCreationRefusals) {
  const SourceCommitIdentity id = identity();
  // The component and anchor are valid together, so each case's own change is the only reason for
  // its refusal.
  const TemporalCoverageComponent good{0x10, 1, 2, 3, 0};
  const TemporalCoverageAnchor fine = anchor(0x10, 1, 0, 0);
  struct Case {
    const char* name;
    std::function<int(const SourceCommitIdentity&, TemporalCoverageComponent*, TemporalCoverageAnchor*,
                      ResourceSnapshotRef*)>
        create;
  } cases[] = {
      {"null identity", [](auto&, auto* c, auto* a, auto* o) { return od_render_temporal_coverage_create(nullptr, 1, 1, c, 1, a, 1, o); }},
      {"epoch 0", [](auto& i, auto* c, auto* a, auto* o) { SourceCommitIdentity z = i; z.epoch = 0; return od_render_temporal_coverage_create(&z, 1, 1, c, 1, a, 1, o); }},
      {"scene 0", [](auto& i, auto* c, auto* a, auto* o) { SourceCommitIdentity z = i; z.scene_generation = 0; return od_render_temporal_coverage_create(&z, 1, 1, c, 1, a, 1, o); }},
      {"sequence 0", [](auto& i, auto* c, auto* a, auto* o) { return od_render_temporal_coverage_create(&i, 0, 1, c, 1, a, 1, o); }},
      {"kind 0", [](auto& i, auto* c, auto* a, auto* o) { return od_render_temporal_coverage_create(&i, 1, 0, c, 1, a, 1, o); }},
      {"no out", [](auto& i, auto* c, auto* a, auto*) { return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, nullptr); }},
      {"components missing", [](auto& i, auto*, auto* a, auto* o) { return od_render_temporal_coverage_create(&i, 1, 1, nullptr, 1, a, 1, o); }},
      {"too many anchors", [](auto& i, auto* c, auto* a, auto* o) { return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 65537, o); }},
      {"a component word 0", [](auto& i, auto* c, auto* a, auto* o) { c->draw_key_word = 0; return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, o); }},
      {"repeated component ids", [](auto& i, auto* c, auto* a, auto* o) { c[1] = c[0]; return od_render_temporal_coverage_create(&i, 1, 1, c, 2, a, 1, o); }},
      {"an anchor of no component", [](auto& i, auto* c, auto* a, auto* o) { a->component_id = 0x11; return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, o); }},
      {"an anchor not present", [](auto& i, auto* c, auto* a, auto* o) { a->present = 0; return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, o); }},
      {"an anchor key 0", [](auto& i, auto* c, auto* a, auto* o) { a->key = 0; return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, o); }},
      {"an anchor flag 2", [](auto& i, auto* c, auto* a, auto* o) { a->position_valid = 2; return od_render_temporal_coverage_create(&i, 1, 1, c, 1, a, 1, o); }},
  };
  const RepositoryDiagnostics before = resources_test::diagnostics();
  for (const Case& c : cases) {
    // The cases write into these arrays, so they are made again for each one. The second component
    // is there for the case of repeated ids; the others pass a count of 1 or no list.
    TemporalCoverageComponent comps[2] = {good, good};
    TemporalCoverageAnchor anchors[1] = {fine};
    ResourceSnapshotRef out{};
    EXPECT_FALSE(c.create(id, comps, anchors, &out)) << c.name;
    // The output must stay empty, so a caller that ignores the result does not go on with a
    // reference to nothing.
    EXPECT_EQ(out.ref.identity_id, 0u) << c.name;
  }
  EXPECT_EQ(resources_test::diagnostics().active_capabilities, before.active_capabilities);
  EXPECT_EQ(resources_test::diagnostics().entries_in_use, before.entries_in_use);
  ResourceSnapshotRef out{};
  // Null lists are fine when their counts are 0: a coverage without components or anchors is a
  // valid record.
  EXPECT_TRUE(od_render_temporal_coverage_create(&id, 1, 1, nullptr, 0, nullptr, 0, &out));
}

TEST_F(NativeOperations, CoverageCompatibility) {
  // The second coverage has the next sequence and is 10 cycles later, with the same components.
  const ResourceSnapshotRef a = coverage(1, kCycle), b = coverage(2, kCycle + 10);
  TemporalCoverageView va, vb;
  ASSERT_TRUE(od_render_temporal_coverage_view(&va, a));
  ASSERT_TRUE(od_render_temporal_coverage_view(&vb, b));
  EXPECT_TRUE(od_render_temporal_components_compatible(va.header, va.components, vb.header, vb.components));
  // The order of the arguments matters: the earlier coverage goes first. A coverage is not
  // compatible with itself either, since it does not come after itself.
  EXPECT_FALSE(od_render_temporal_components_compatible(vb.header, vb.components, va.header, va.components));
  EXPECT_FALSE(od_render_temporal_components_compatible(va.header, va.components, va.header, va.components));
  EXPECT_FALSE(od_render_temporal_components_compatible(nullptr, va.components, vb.header, vb.components));
  TemporalCoverageHeader other = *vb.header;
  // Only the kind differs from the compatible pair above, so the components are not enough for a
  // match.
  other.coverage_kind = 9;
  EXPECT_FALSE(od_render_temporal_components_compatible(va.header, va.components, &other, vb.components));
  TemporalCoverageComponent moved = vb.components[0];
  // One changed word in a component is enough to refuse the pair, although its id is still the
  // same.
  moved.producer_word += 1;
  EXPECT_FALSE(od_render_temporal_components_compatible(va.header, va.components, vb.header, &moved));
}

// ---- Native-work seal and digest ----------------------------------------------------

TEST_F(NativeOperations, SealChecksCoveragesAndPublications) {
  // A coverage later than the commit.
  uint64_t h = begin_native();
  // The append takes a coverage that is one cycle later than the commit, as it checks the epoch
  // but not the cycle. The seal is what refuses it, with 4.
  ASSERT_EQ(append(h, bound_to(coverage(1, kCycle + 1))), 0u);
  uint64_t out = 0;
  EXPECT_EQ(od_render_source_commit_seal(h, &out), 4u);
  // Publications out of order cannot be appended; the seal still proves it.
  h = begin_native();
  const ResourceSnapshotRef c = coverage();
  ASSERT_EQ(append(h, semantic_op()), 0u);
  ASSERT_EQ(od_render_source_commit_append_temporal_coverage(h, c), 0u);
  // One operation was appended, so valid indexes end at 1. The index is written straight into the
  // lane, since the append takes it from the operation count and could not produce a 2.
  lane_of(h).publications[0].operation_index = 2;
  // A bad publication answers 5, which tells it apart from the 4 of a bad coverage.
  EXPECT_EQ(od_render_source_commit_seal(h, &out), 5u);
  EXPECT_EQ(uses_of(c), 1u);  // only the creator's pin is left
}

// A change edits the list of operations before it is appended. It must leave each operation valid,
// since the test expects all appends and the seal to succeed.
struct NativeDigestCase {
  const char* name;
  std::function<void(std::vector<SourceCommitNativeOperation>&)> change;
};

// The index into ops is also the kind: 0 is the semantic draw, 1 to 5 the VRAM operations and 6
// the mesh draw. A new field that the digest should cover needs an entry here.
const NativeDigestCase kNativeDigestCases[] = {
    {"semantic vertex texel", [](auto& ops) { ops[0].semantic.triangles[0].v[1].u = 3; }},
    {"semantic vertex payload", [](auto& ops) { ops[0].semantic.triangles[0].v[1].ofy = 3; }},
    {"semantic material", [](auto& ops) { ops[0].semantic.window_mask_x = 1; }},
    {"semantic temporal key", [](auto& ops) { ops[0].semantic.interpolation_id += 1; }},
    {"semantic guest source", [](auto& ops) { ops[0].semantic.guest_source += 4; }},
    {"semantic HD texture", [](auto& ops) { ops[0].hd_texture[15] = 1; }},
    {"semantic carried word", [](auto& ops) { ops[0].feedback_source = 1; }},
    {"semantic wave tag", [](auto& ops) { ops[0].wave_tag = 0; }},
    {"motion words", [](auto& ops) { ops[0].motion.vertex_numbers[5] = 1; }},
    {"upload rectangle", [](auto& ops) { ops[1].x = 1; }},
    {"upload carried byte", [](auto& ops) { ops[1].check_mask = 1; }},
    {"copy source", [](auto& ops) { ops[2].source_y = 9; }},
    {"copy field wave", [](auto& ops) { ops[2].semantic.field_wave = 1; }},
    {"fill value", [](auto& ops) { ops[3].fill = 2; }},
    {"region height", [](auto& ops) { ops[4].height = 2; }},
    {"host value", [](auto& ops) { ops[5].host_value = 2; }},
    {"mesh semantic", [](auto& ops) { ops[6].semantic.set_mask = 1; }},
    {"one operation fewer", [](auto& ops) { ops.pop_back(); }},
    {"two operations swapped", [](auto& ops) { std::swap(ops[3], ops[4]); }},
};

class NativeDigestCases : public CommitTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(NativeDigestCases, OneChangeMovesTheDigest) {
  const NativeDigestCase& c = kNativeDigestCases[GetParam()];
  SCOPED_TRACE(c.name);
  const ResourceSnapshotRef px = upload_pixels(std::vector<uint16_t>(16, 1), 4, 4);
  const ResourceSnapshotRef g = mesh_geometry(), i = mesh_instance(g);
  // One operation of each kind, in the order of the kinds, so a single list serves all the cases.
  std::vector<SourceCommitNativeOperation> ops = {semantic_op(),
                                                  vram_op(OD_RENDER_NATIVE_VRAM_UPLOAD, 0, 0, 4, 4),
                                                  vram_op(OD_RENDER_NATIVE_VRAM_COPY, 0, 0, 4, 4),
                                                  vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 4, 4),
                                                  vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 4, 4),
                                                  vram_op(OD_RENDER_NATIVE_HOST_VRAM, 0, 0, 4, 4),
                                                  SourceCommitNativeOperation{}};
  ops[1].pixels = px;
  ops[6].kind = OD_RENDER_NATIVE_MESH_DRAW;
  ops[6].mesh_instance = i;
  ops[6].mesh_geometry = g;
  // Builds and seals a new commit for each list. Nothing is shared between two runs except the
  // pinned resources, which therefore keep their identities and digests.
  auto digest = [](const std::vector<SourceCommitNativeOperation>& list) {
    const uint64_t h = begin_native();
    for (const SourceCommitNativeOperation& op : list) EXPECT_EQ(append(h, op), 0u);
    uint64_t out = 0;
    EXPECT_EQ(od_render_source_commit_seal(h, &out), 0u);
    // The digest is read from the lane before the commit is retired, while the lane still belongs
    // to it.
    const uint64_t d = lane_of(h).header.semantic_digest;
    od_render_source_commit_retire(h);
    return d;
  };
  const uint64_t reference = digest(ops);
  // The same list in another commit must give the same digest. Without this check a digest that
  // took in the handle would pass the comparison below for every change.
  EXPECT_EQ(digest(ops), reference);
  c.change(ops);
  // A field that the digest left out would make the two values equal, and the trace names the
  // case.
  EXPECT_NE(digest(ops), reference);
}

INSTANTIATE_TEST_SUITE_P(Digest, NativeDigestCases, ::testing::Range<size_t>(0, std::size(kNativeDigestCases)));

}  // namespace
