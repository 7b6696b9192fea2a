// Native work as native render mode runs it, for the motion tests that bind
// the native draws native work builds: presentation open, native work on
// with a host that describes every frame under the authority epoch of the
// motion records' scope, and the native view's positions.
#pragma once

#include <cstdint>
#include <vector>

#include "commit_fixture.h"
#include "game/native_render/commits/source_commit.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace motion_test {

class NativeWorkMotion : public commit_test::CommitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One guest frame: each draw handed to native work as the packet at the
  // same index draws it, then flushed. The queued commit (0 when none).
  uint64_t frame(std::vector<GpuSemanticDraw> draws, const std::vector<uint32_t>& packets,
                 uint64_t cycle = commit_test::kCycle);
  // The operation native work appends for one draw of a packet.
  SourceCommitNativeOperation drawn(const GpuSemanticDraw& draw, uint32_t packet);

 private:
  uint32_t queued_ = 0;
};

}  // namespace motion_test
