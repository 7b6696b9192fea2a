// Motion records for the evaluation, command and binding tests: a scope
// under a registered capability, small posed models (a rigid root with a
// child, a rooted mode-2 pair, a wrapped mode-3 chain) whose guest matrices
// are the records' own poses rounded as a guest would draw them, and the
// screen vertices the guest's own projection of a model vertex gives (what
// a bound draw must carry).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace motion_test {

// Scope words: the presentation epoch (kEpoch while presentation is not
// open), the authority epoch (the commit's scene generation in its low 32
// bits), the interpolation identity.
constexpr uint64_t kEpoch = 0xE90C;
constexpr uint64_t kAuthority = 0x5C;
constexpr uint64_t kInterpolation = 0x1D;
constexpr double kOffsetX = 160, kOffsetY = 120, kH = 300;

// The scope as the authority's motion grant fills it, with the frame serial
// as word 3, under a capability granting lifetime class 3 for kAuthority
// (registered on first use after each repository reset: call
// forget_capability then).
MotionScope scope(uint64_t frame_serial);
void forget_capability();

// Publishes; the handle (all zero when refused).
od_render_motion_handle publish(const MotionRecord& record, uint64_t frame_serial);
// Publishes (expecting success) and takes a snapshot reference on the record
// for the test, as a consumer holds it past its replacement (the
// repository's reset drops it).
od_render_motion_handle publish_held(const MotionRecord& record, uint64_t frame_serial);

// A model in one mode at animation time t (frame serial), entity entity,
// under a camera that backs off along z and turns slowly about y.
MotionRecord model(uint32_t mode, double t, uint64_t entity = 0xE17);
// Sets every bindable entry's guest matrix to the record's own evaluated
// view-space matrix, rounded to 4.12 and whole units.
void capture_guest_matrices(MotionRecord* record);

// A part: a rotation about y and a translation relative to its parent (-1
// for a root).
struct Part {
  double degrees;
  double translation[3];
  int32_t parent;
};
// A record of the parts under an identity camera, every part bindable, each
// part's guest matrix its world transform rounded as the guest's 4.12
// matrices are. pose_nudge moves every local pose's x translation away from
// what the guest matrix says. Modes 1 and 2 flag the translations as s16.
MotionRecord rigid_record(uint64_t entity, const std::vector<Part>& parts, uint32_t mode = 0, double pose_nudge = 0);
// A mode-3 chain of two entries: a root at (root_x, 0, 0), wrapped on x with
// the period (anchor 0), and the bindable last entry 1000 deeper turned by
// degrees.
MotionRecord chain_record(uint64_t entity, double root_x, double period, double degrees);
// The guest matrix of a record's entry.
Host3dMatrix entry_matrix(const MotionRecord& record, uint32_t entry);

// The guest's screen vertex of a model vertex under a part's guest matrix
// (RTPS, 16.16 in a semantic vertex).
GpuSemanticVertex guest_vertex(const Host3dMatrix& m, const int16_t v[3]);
// A draw of the model vertices' guest projections (3 or 4 vertices: one
// triangle or a quad as P, Q, R and R, Q, S) carrying the identity of a
// command registered with group and index.
GpuSemanticDraw guest_draw(const Host3dMatrix& m, const int16_t (*v)[3], uint32_t vertices, uint32_t group,
                           uint32_t index);
// The command binding the entry's one triangle or quad to those vertices.
MotionCommand command(const od_render_motion_handle& h, uint32_t entry, const int16_t (*v)[3], uint32_t vertices);
// A square of side 2 * half about the entry's origin as a quad command.
MotionCommand quad_command(const od_render_motion_handle& handle, uint32_t entry, int16_t half = 40);

// Uses held on the record's resource.
uint32_t uses(const od_render_motion_handle& h);

// A clean repository, capability store and motion registry per test.
class MotionRecords : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace motion_test
