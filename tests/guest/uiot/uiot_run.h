// What the uiot program's tests share: its frame and node counts, its PASS
// line, the capture of its texture into the VRAM resources, and what the
// GPU's walk of one table did.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu_hooks.h"
#include "tests/game/native_render/submission_frame_fixture.h"

namespace uiot_test {

constexpr uint32_t kFrames = 3;
// Eight table entries and eleven packets.
constexpr uint32_t kNodes = 8 + 11;
// A table's drawing packets: the window, the shaded and the textured quad,
// the sprite, the 8 x 8 sprite, the tile, the dot, the line and the two
// polylines (the E1 to E6 packet draws nothing).
constexpr uint32_t kPrimitives = 10;

// True when the program printed its PASS line and no FAIL line.
bool passed();
// The image-load capture of the texture at (rect, texels) in guest RAM,
// read through context's load functions: one image group, committed. The
// VRAM resources' result (0 done).
int capture_texture(const PsxCpuContext& context, uint32_t rect, uint32_t texels);

// What one table's walk did, from walk_begin (at the ordering-table
// submission hook, before the table is prepared) to walk_end (at the
// completion hook, before it is completed) and complete_end (after).
struct Walk {
  uint64_t staged_after_prepare = 0;
  uint64_t staged_after_walk = 0;  // staged draws nothing took
  uint64_t consumed = 0;           // staged draws the walk took
  size_t drawn = 0;                // semantic draws the backend received
  uint64_t fragments = 0;          // production fragments accepted
};
void walk_begin();
void walk_prepared(Walk& w);
void walk_end(Walk& w);
void complete_end(Walk& w);

// A fresh machine with the test ROM, the GPU on the recording backend, the
// frame test's repository and binding resource, the VRAM resources and the
// UI ordering-table adapter reset, and the game's native stream on.
class GuestMachine : public submission_test::FrameTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the program with the two hooks on the GPU's ordering-table slots
  // and the texture captured at its upload; true when it passed.
  bool run(GpuOrderingTableSubmissionHook prepare, GpuOrderingTableCompletionHook complete);
  // The same with the ordering-table hooks the GPU has (the VRAM event hook
  // becomes the texture's capture); they are cleared afterwards.
  bool run_as_installed();
  // The texture capture's result (-1 before the upload).
  int texture_capture() const;

  PsxCpuContext ctx_;
};

}  // namespace uiot_test
