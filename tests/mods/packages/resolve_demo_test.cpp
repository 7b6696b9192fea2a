// Resolution on real data: a package that targets the built demo executable
// and disc and patches the executable's entry, installed under a mods root,
// scanned, selected and resolved with the demo's own digests.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/resolve/resolve.h"
#include "package_folder.h"

namespace {

using namespace mod_test;
using mod_test::edit;

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(mod_read_file(path, bytes, &error)) << error;
  return bytes;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

std::string hex_of(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return mod_hex_bytes(ModBytes(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n)));
}


TEST(ResolveDemo, APackageForTheBuiltDemo) {
  const std::vector<uint8_t> exe = read_bytes(DEMO_EXE);
  const std::vector<uint8_t> disc = read_bytes(DEMO_DISC_BIN);
  ASSERT_GE(exe.size(), 0x800u);
  ASSERT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
  const uint32_t entry = u32(exe, 0x10), text = u32(exe, 0x18);
  const size_t at = 0x800 + (entry - text);  // the entry's bytes in the file
  ASSERT_LE(at + 12, exe.size());
  const std::string exe_sha = mod_sha256_hex(exe), disc_sha = mod_sha256_hex(disc);

  std::string manifest = read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages/fixtures/demo-tune/manifest.toml");
  manifest = edit(manifest, "@EXE@", exe_sha);
  manifest = edit(manifest, "@DISC@", disc_sha);
  manifest = edit(manifest, "@ENTRY_NEXT@", std::to_string(entry + 8));
  manifest = edit(manifest, "@ENTRY@", std::to_string(entry));
  manifest = edit(manifest, "@GUARD@", hex_of(exe, at, 8));
  manifest = edit(manifest, "@NEXT@", hex_of(exe, at + 8, 4));
  TempDir dir;
  dir.write("mods/installed/demo-tune/1.0.0/manifest.toml", manifest);
  ModPackageManager m(dir / "mods");
  ASSERT_TRUE(m.scan());
  ASSERT_EQ(m.warnings, std::vector<std::string>{});
  ASSERT_TRUE(m.select_version("demo-tune", "1.0.0"));
  ASSERT_TRUE(m.set_feature_option("demo-tune", "tune", "level", "4660"));  // 0x1234

  // The sparse write keeps only the pieces that differ from the entry's
  // bytes: the level (34 12) at +8 and the literal 5a at +11.
  std::string sparse = std::to_string(entry + 8) + ":" + hex_of(exe, at + 8, 4);
  if (exe[at + 8] != 0x34 || exe[at + 9] != 0x12) sparse += " 0=3412";
  if (exe[at + 11] != 0x5a) sparse += " 3=5a";
  const ModResolution first = m.resolve("corvane-demo", exe_sha, disc_sha);
  ASSERT_TRUE(first.ok) << (first.errors.empty() ? "" : first.errors[0]);
  std::vector<std::string> writes;
  for (const auto& w : first.writes) writes.push_back(write_text(w));
  EXPECT_EQ(writes, (std::vector<std::string>{
                        std::to_string(entry) + ":" + hex_of(exe, at, 8) + ">0000000000000000", sparse}));
  EXPECT_EQ(m.resolve("corvane-demo", exe_sha, disc_sha).digest, first.digest);

  ASSERT_TRUE(m.set_feature_option("demo-tune", "tune", "level", "4661"));
  const ModResolution second = m.resolve("corvane-demo", exe_sha, disc_sha);
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.digest, first.digest);

  const ModResolution other = m.resolve("corvane-demo", std::string(64, '0'), disc_sha);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.errors, std::vector<std::string>{"package does not target this game/image: demo-tune"});
}

}  // namespace
