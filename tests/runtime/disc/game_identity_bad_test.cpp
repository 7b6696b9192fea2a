// The game identity with a build text that does not decode (an upper-case
// hex digit): no identity for the whole run, nothing binds, no namespace.
#include <gtest/gtest.h>

#include "runtime/disc/game_identity.h"

namespace {

TEST(GameIdentityUnavailable, UpperCaseHexMakesItUnavailable) {
  EXPECT_EQ(psx_game_identity_runtime(), nullptr);
  EXPECT_EQ(psx_game_identity_runtime(), nullptr);  // decided once
  PsxGameIdentity r = {};
  EXPECT_EQ(psx_game_identity_bind_static(&r), 0);
  EXPECT_EQ(psx_game_identity_gate(&r), 0);
  char buf[144];
  EXPECT_EQ(psx_game_identity_cache_namespace(buf, sizeof buf), 0);
}

}  // namespace
