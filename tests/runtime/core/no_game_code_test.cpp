// A build whose generated code carries no game: its identity texts are empty,
// so there is no build identity, its compiled record binds to nothing, and
// neither the main-executable table nor the static overlay dispatch runs
// anything, whatever the address.
#include <gtest/gtest.h>

#include "runtime/core/game_compiled.h"
#include "runtime/core/overlay_static.h"
#include "runtime/disc/game_identity.h"

namespace {

TEST(NoGameCode, EmptyIdentityRefusesCompiledGameCode) {
  EXPECT_STREQ(psx_game_identity_game_text, "");
  EXPECT_STREQ(psx_game_identity_manifest_text, "");
  EXPECT_EQ(psx_game_identity_runtime(), nullptr);
  EXPECT_EQ(psx_game_identity_bind_static(&psx_game_compiled_identity), 0);
  EXPECT_EQ(psx_game_identity_gate(&psx_game_compiled_identity), 0);
  EXPECT_EQ(psx_game_identity_bind_static(&psx_overlay_static_identity), 0);
  char ns[PSX_GAME_IDENTITY_NAMESPACE_BYTES];
  EXPECT_EQ(psx_game_identity_cache_namespace(ns, sizeof ns), 0);
  EXPECT_EQ(psx_game_compiled_text_size, 0u);

  PsxCpuContext ctx{};
  for (uint32_t address : {0x80010000u, 0x80100000u, 0x00010000u, 0xBFC00000u}) {
    EXPECT_EQ(psx_game_address_in_text(address), 0) << std::hex << address;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, address), 0) << std::hex << address;
    EXPECT_EQ(psx_overlay_dispatch(&ctx, address), 0) << std::hex << address;
    EXPECT_EQ(psx_overlay_static_can_dispatch(address), 0) << std::hex << address;
  }
  EXPECT_EQ(ctx.pending_pc, 0u);
}

}  // namespace
