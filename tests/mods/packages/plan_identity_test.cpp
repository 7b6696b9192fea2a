// The identity text of a plan and its digest.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/resolve/resolve.h"
#include "runtime/core/util/checksum.h"

namespace {

using namespace mod_test;

std::string sha256_of(const std::string& text) {
  uint8_t digest[32];
  psx_sha256_compute(text.data(), text.size(), digest);
  return mod_hex_bytes(ModBytes(digest, digest + 32));
}

TEST(PlanIdentity, TheEmptyPlan) {
  const std::string disc(64, 'd');
  const ModPackageManager m;
  const ModResolution plan = m.resolve("orvandale", "", disc);
  ASSERT_TRUE(plan.ok);
  EXPECT_EQ(mod_plan_identity_text(plan, disc, m.selections), "source_disc=" + disc + "\n");
  EXPECT_EQ(plan.digest, sha256_of("source_disc=" + disc + "\n"));
  EXPECT_EQ(mod_hex_bytes({}), "");
  EXPECT_EQ(mod_hex_bytes(ModBytes{0x00, 0x0a, 0xff}), "000aff");
}

TEST(PlanIdentity, EverySection) {
  ModPackage legacy = package("leg", "1.2.0");
  legacy.options = {integer_option("legacy", "speed", "Speed", 0, 9, "3")};
  ModPackage feats = package("feat", "2.0.0", {feature("on", "On", true), feature("off", "Off")});
  feats.options = {integer_option("off", "m", "M", 0, 9, "0"), integer_option("on", "n", "N", 0, 9, "1")};
  std::map<std::string, ModSelection> selections;
  selections["leg"] = ModSelection{true, "", {{"speed", "7"}}, {}};
  selections["feat"].features["off"].values["m"] = "4";

  ModResolution plan;
  plan.packages = {&legacy, &feats};
  ModResolution::Write full;
  full.address = 0x80010000;
  full.expected = {0, 0, 0, 0};
  full.replacement = {0x01, 0x00, 0x02, 0x24};
  full.package_id = "p";
  full.feature_id = "f";
  ModResolution::Write sparse;
  sparse.target = ModPatchTarget::DiscUser;
  sparse.address = 4096;
  sparse.expected = {0x0a, 0x0b, 0x0c, 0x0d};
  sparse.fields = {{2, {0xff}}};
  sparse.package_id = "p";
  sparse.feature_id = "f";
  ModResolution::Write raw = full;
  raw.target = ModPatchTarget::DiscRaw;
  raw.address = 0;
  plan.writes = {full, sparse, raw};
  plan.overlays = {{ModPatchTarget::DiscRaw, 2352, {1, 2}, "aa", "", "p", "f"},
                   {ModPatchTarget::DiscUser, 16, {}, "bb", "cc", "q", "g"}};
  plan.derived_discs = {{"vcdiff", "/x/d.vcdiff", "dd", 1234, "ee", "p"}};
  plan.plugins = {{"camera", "p", "f"}};
  ModResolution::NativeModule native;
  native.module.feature = "f";
  native.module.id = "hooks";
  native.module.platform = "linux-x86_64";
  native.module.sha256 = "ff";
  native.module.hooks = {{0x80010000, {0x08, 0x00, 0xe0, 0x03}, 0}, {0x80020000, {}, 0x80020008}};
  native.package_id = "p";
  plan.native_modules = {native};
  ModResolution::IndexedFile indexed;
  indexed.format = "orvandale";
  indexed.index = 12;
  indexed.payload = {1, 2, 3};
  indexed.sha256 = "11";
  indexed.expected_sha256 = "22";
  indexed.package_id = "p";
  indexed.feature_id = "f";
  indexed.supersedes = {"z", "b"};
  indexed.compose = "c";
  plan.indexed_files = {indexed};
  plan.resources = {{"p", "f", "font", "/home/player/font.bin"}};

  EXPECT_EQ(mod_plan_identity_text(plan, "disc", selections),
            "source_disc=disc\n"
            "leg@1.2.0\n"
            "feature:legacy=enabled\n"
            "feature:legacy:speed=7\n"
            "feat@2.0.0\n"
            "feature:on=enabled\n"
            "feature:on:n=1\n"
            "feature:off=disabled\n"
            "feature:off:m=4\n"
            "main_exe@80010000:00000000>01000224:p:f\n"
            "sparse_disc_user@1000:guard=0a0b0c0d:owned=2=ff,:p:f\n"
            "disc_raw@0:00000000>01000224:p:f\n"
            "disc_raw_overlay@930:aa::p:f\n"
            "disc_user_overlay@10:bb:cc:q:g\n"
            "derived_disc:vcdiff:dd:1234:ee:p\n"
            "plugin:camera:p:f\n"
            "native-v1:p:f:hooks:linux-x86_64:ff\n"
            "hook:2147549184:0800e003:0\n"
            "hook:2147614720::2147614728\n"
            "indexed-file-v2:orvandale:12:11:3:22:p:f:c:supersedes=b,z,\n"
            "resource:p:f:font=/home/player/font.bin\n");

  // Without a stored selection: the defaults, and no values.
  ModResolution defaults;
  defaults.packages = {&legacy};
  EXPECT_EQ(mod_plan_identity_text(defaults, "", {}),
            "source_disc=\nleg@1.2.0\nfeature:legacy=disabled\nfeature:legacy:speed=3\n");

  ModResolution swapped = plan;
  std::swap(swapped.overlays[0], swapped.overlays[1]);
  EXPECT_NE(mod_plan_identity_text(swapped, "disc", selections), mod_plan_identity_text(plan, "disc", selections));
}

TEST(PlanIdentity, AnOptionOfADisabledFeatureChangesTheDigest) {
  ModPackageManager m;
  ModPackage p = package("p", "1.0.0", {feature("on", "On", true), feature("off", "Off")});
  p.options = {integer_option("off", "m", "M", 0, 9, "0")};
  p.patches = {ModPatch{}};
  p.patches[0].feature = "on";
  p.patches[0].expected = {0};
  p.patches[0].replace = {1};
  add(m, p);
  const ModResolution first = m.resolve("orvandale", "", "");
  m.selections["p"].features["off"].values["m"] = "4";
  const ModResolution second = m.resolve("orvandale", "", "");
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_EQ(first.writes.size(), 1u);
  ASSERT_EQ(second.writes.size(), 1u);
  EXPECT_NE(first.digest, second.digest);
  EXPECT_EQ(second.digest, sha256_of(mod_plan_identity_text(second, "", m.selections)));
  EXPECT_EQ(m.resolve("orvandale", "", "").digest, second.digest) << "the same state, the same digest";
}

}  // namespace
