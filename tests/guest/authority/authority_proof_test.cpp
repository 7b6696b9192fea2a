// The proof end to end: the authority fixture's main program translated as
// the game with the static field image as its overlay, the authority set up
// by start-up's own function. The image is placed in its window as the
// game's loader would; each frame calls the producer.
// The static overlay dispatch notes the field image as the pending
// candidate, and the translated producer's warm hooks complete one proof
// per frame while the guest's own code runs to the end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/authority/authority_build.h"
#include "game/authority/proof_sequence.h"
#include "game/authority/render_authority.h"
#include "guest_harness.h"
#include "host/startup/native_authority.h"
#include "runtime/core/memory.h"
#include "runtime/disc/game_identity.h"

// The running game is the fixture's translation.
extern "C" const PsxGameIdentity* __wrap_psx_game_identity_runtime(void) {
  static const PsxGameIdentity id = [] {
    PsxGameIdentity i;
    std::memcpy(i.game_sha256, od_render_game_identity, 32);
    std::memcpy(i.manifest_sha256, od_render_manifest_identity, 32);
    return i;
  }();
  return &id;
}

namespace {

constexpr uint32_t kProducer = 0x80075B44, kWindow = 0x6F000;

std::vector<uint8_t> field_image() {
  std::ifstream in(AUTHORITY_FIELD_IMAGE, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GuestAuthorityProof, TheTranslatedProducerCompletesOneProofPerFrame) {
  std::string error;
  PsxCpuContext ctx;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  uint32_t entry = 0;
  ASSERT_TRUE(guest::load_exe(GUEST_EXE, entry, error)) << error;
  const std::vector<uint8_t> image = field_image();
  ASSERT_EQ(image.size(), 0x45000u);
  std::memcpy(g_psx_ram + kWindow, image.data(), image.size());
  // Start-up's own setup in shadow mode: host services, the mode-control
  // observer, the code watches and the GPU's hooks.
  ASSERT_EQ(host_native_authority_setup(1), -1);

  uint64_t last_event = 0;
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    guest::run_function(ctx, kProducer);
    OdRenderCompletedProof p{};
    psx_od_render_auth_completed_proof_snapshot(&p);
    ASSERT_EQ(p.present, 1);
    EXPECT_EQ(p.rejection_noted, 0);
    EXPECT_EQ(p.hook_source, 2u);
    EXPECT_EQ(p.events[1], p.events[0] + 1);
    EXPECT_EQ(p.events[2], p.events[1] + 1);
    EXPECT_GT(p.events[0], last_event) << "a proof of its own each frame";
    last_event = p.events[2];
    uint32_t authenticated = 0;
    ASSERT_TRUE(psx_od_render_auth_authenticated_producer_entry(&authenticated));
    EXPECT_EQ(authenticated, kProducer);
  }
}

}  // namespace
