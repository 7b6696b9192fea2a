// Render submission tests that reach the compositor: a clean frame,
// compositor and resource repository per test, the fake services, and a
// real resource that bind_source_frame hands out as the frame's binding.
#pragma once

#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "resources_fixture.h"

namespace submission_test {

// The binding bind_source_frame gives in a FrameTest.
const ResourceSnapshotRef& frame_binding();
// Fills out with frame_binding().
bool bind_frame_binding(const NativeWorkDescription* description, SubmissionBinding* out);

class FrameTest : public resources_test::Resources {
 protected:
  // Before the base: the frame's intake, the source frame and the compositor
  // are cleared; then the repository, the fake services and the binding.
  void SetUp() override;
  void TearDown() override;
  // Installs services (bind_source_frame defaults to the binding).
  void configure(SubmissionServices services);
  uint32_t binding_uses();

 private:
  CapabilityRef cap_{};
  std::vector<std::vector<uint8_t>> keep_;
};

}  // namespace submission_test
