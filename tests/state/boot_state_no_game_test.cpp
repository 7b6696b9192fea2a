// Savestates in a build without game code (a program of its own, linked
// with the glue of such a build): there is no game identity, so nothing
// can be saved and every image is refused for it.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/disc/game_identity.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

TEST(NoGameState, NothingIsSavedAndEveryImageLacksItsIdentity) {
  PsxCpuContext ctx;
  machine_init(ctx);
  ASSERT_EQ(psx_game_identity_runtime(), nullptr);
  EXPECT_TRUE(save(ctx).empty());

  std::vector<uint8_t> image(BOOT_STATE_HEADER_BYTES + 64, 0);
  BootStateHeader h{};
  h.magic = BOOT_STATE_MAGIC;
  h.version = BOOT_STATE_VERSION;
  h.bios_id = bios_id();
  h.entry_pc = kEntry;
  h.codegen_hash = boot_state_codegen_hash();
  h.abi_tag = BOOT_STATE_ABI_TAG;
  h.codegen_version = BOOT_STATE_CODEGEN_VERSION;
  h.ram_size = 2 * 1024 * 1024;
  memcpy(image.data(), &h, sizeof h);
  char reason[64];
  EXPECT_EQ(boot_state_check_buffer(image.data(), image.size(), bios_id(), kEntry, reason, sizeof reason), 0);
  EXPECT_STREQ(reason, "game_identity_missing");
  EXPECT_EQ(load(image, ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "game_identity_missing");
}
