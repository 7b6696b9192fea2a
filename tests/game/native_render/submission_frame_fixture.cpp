/*
 * Sets up each test with cleared frame state and one imported resource, whose identity, generation
 * and digest become the frame's binding. That resource is shared through a file-level reference,
 * since the binding callback is a plain function without access to the fixture. Teardown clears
 * the submission, source frame and compositor before the base tears down the repository.
 */
#include "submission_frame_fixture.h"

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "submission_fixture.h"

namespace submission_test {

namespace {
ResourceSnapshotRef g_binding;
}

const ResourceSnapshotRef& frame_binding() { return g_binding; }

bool bind_frame_binding(const NativeWorkDescription*, SubmissionBinding* out) {
  *out = {{g_binding.ref.identity_id, g_binding.ref.generation, g_binding.digest}};
  return true;
}

void FrameTest::SetUp() {
  od_render_fragment_runtime_invalidate();
  od_render_source_frame_reset();
  od_render_semantic_compositor_reset();
  Resources::SetUp();
  od_render_fragment_runtime_reset_diagnostics();
  install_fake_services();
  cap_ = resources_test::registered(resources_test::owner_desc(0x51, 2, 0x5C0FE));
  // The imported bytes sit in a member, so they outlive this function.
  keep_.push_back(resources_test::bytes(64, 9));
  const ResourceImport in = resources_test::import_of(0x900, keep_.back(), cap_, 2, 0x5C0FE, 2);
  ASSERT_EQ(od_render_resource_import(&in, &g_binding.ref), 0);
  g_binding.digest = in.expected_digest;
}

void FrameTest::TearDown() {
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
  od_render_source_frame_reset();
  od_render_semantic_compositor_reset();
  Resources::TearDown();
}

void FrameTest::configure(SubmissionServices s) {
  if (!s.bind_source_frame) s.bind_source_frame = bind_frame_binding;
  od_render_submission_configure(&s);
}

uint32_t FrameTest::binding_uses() {
  // A failed view gives ~0u, so a vanished resource cannot be mistaken for one with no uses.
  ResourceView v{};
  return od_render_resource_view(g_binding.ref.identity_id, g_binding.ref.generation, &v) == 0 ? v.use_count : ~0u;
}

}  // namespace submission_test
