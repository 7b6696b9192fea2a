// The completed-proof record under a reader thread while the guest thread
// proves.
#include <atomic>
#include <thread>

#include "proof_fixture.h"

namespace {

using namespace proof_fixture;

// The completed-proof record read on another thread while the guest thread
// proves, frame after frame, is always a whole record.
TEST_F(Proofs, TheCompletedProofIsReadWholeFromAnotherThread) {
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const OdRenderCompletedProof p = completed();
      if (p.present && (p.events[1] != p.events[0] + 1 || p.events[2] != p.events[1] + 1)) ++torn;
    }
  });
  for (int frame = 0; frame < 200; ++frame) {
    pend_field_image();
    prove(kWarm);
    ++od_render_auth_state().epoch;
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(completed().present, 1);
}

}  // namespace
