// The game identity with well-formed build texts: decoding, binding order,
// the gate, hex formatting and the cache namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/disc/game_identity.h"

namespace {

// The build texts of this program (game_identity_texts.cpp): digest bytes
// 0x00, 0x01, ... 0x1F for the game and 0x20 ... 0x3F for the manifest.
PsxGameIdentity build_record() {
  PsxGameIdentity r;
  for (int i = 0; i < 32; ++i) {
    r.game_sha256[i] = uint8_t(i);
    r.manifest_sha256[i] = uint8_t(0x20 + i);
  }
  return r;
}

TEST(GameIdentity, DecodesTheBuildTexts) {
  const PsxGameIdentity* id = psx_game_identity_runtime();
  ASSERT_NE(id, nullptr);
  const PsxGameIdentity want = build_record();
  EXPECT_EQ(psx_game_identity_equal(id, &want), 1);
  EXPECT_EQ(psx_game_identity_equal(id, nullptr), 0);
}

TEST(GameIdentity, GateOpensOnlyForTheBoundRecord) {
  const PsxGameIdentity right = build_record();
  PsxGameIdentity wrong = right;
  wrong.manifest_sha256[31] ^= 1;  // the last byte differs
  EXPECT_EQ(psx_game_identity_gate(&right), 0);  // nothing bound yet
  EXPECT_EQ(psx_game_identity_equal(&right, &wrong), 0);
  EXPECT_EQ(psx_game_identity_bind_static(&wrong), 0);
  EXPECT_EQ(psx_game_identity_gate(&wrong), 0);
  EXPECT_EQ(psx_game_identity_gate(&right), 0);  // the wrong one bound nothing
  EXPECT_EQ(psx_game_identity_bind_static(&right), 1);
  EXPECT_EQ(psx_game_identity_gate(&right), 1);
  EXPECT_EQ(psx_game_identity_gate(&wrong), 0);
  EXPECT_EQ(psx_game_identity_bind_static(&wrong), 0);
  EXPECT_EQ(psx_game_identity_bind_static(nullptr), 0);
  EXPECT_EQ(psx_game_identity_gate(nullptr), 0);
}

TEST(GameIdentity, FormatsDigestsAndTheCacheNamespace) {
  const PsxGameIdentity r = build_record();
  char game[65], manifest[65];
  EXPECT_EQ(psx_game_identity_format_hex(&r, game, nullptr), 0);
  ASSERT_EQ(psx_game_identity_format_hex(&r, game, manifest), 1);
  EXPECT_STREQ(game, GAME_TEXT);
  EXPECT_STREQ(manifest, MANIFEST_TEXT);

  char buf[160];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(psx_game_identity_cache_namespace(buf, 143), 0);
  EXPECT_EQ(buf[0], 'x');  // untouched
  ASSERT_EQ(psx_game_identity_cache_namespace(buf, 144), 1);
  EXPECT_EQ(std::string(buf), std::string("game_") + GAME_TEXT + "/manifest_" + MANIFEST_TEXT);
  EXPECT_EQ(std::strlen(buf), 143u);
  EXPECT_EQ(buf[144], 'x');
}

}  // namespace
