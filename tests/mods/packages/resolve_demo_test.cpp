// Resolution on real data: a package that targets the built demo executable
// and disc, patches the executable's entry and lays a payload over the
// sectors of STREAM.BIN, with a plugin, a resource and a dependency, both
// packages zipped by Info-ZIP, installed from the archives and resolved with
// the demo's own digests.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/resolve/resolve.h"
#include "mods/packages/mod_registries.h"
#include "package_folder.h"

namespace {

using namespace mod_test;
using mod_test::edit;

// A failed read is recorded with EXPECT, so the test runs on with whatever bytes arrived. The
// caller's own ASSERTs on the sizes are what stop it before an empty or short vector is indexed.
std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(mod_read_file(path, bytes, &error)) << error;
  return bytes;
}

// Reads a little-endian word: bytes 78 56 34 12 give 0x12345678. The top byte is cast before its
// shift because a uint8_t promotes to int, where a shift by 24 could reach the sign bit. at()
// throws if the four bytes run past the end.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Does not check the range itself, so the caller must know that at + n lies within `b`.
std::string hex_of(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return mod_hex_bytes(ModBytes(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n)));
}


// Info-ZIP's zip of everything in `folder`, run from an argument vector.
bool zip_folder(const fs::path& folder, const fs::path& archive) {
  // A failed fork gives -1, which the `pid > 0` test at the end turns into false.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Changing the folder in the child leaves the test's own working directory alone and makes the
    // stored names relative to `folder`. `archive` is resolved after this step, so it has to be an
    // absolute path. _exit ends the child without running the exit handlers or flushing the
    // buffers it copied from the test process.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    // -X leaves out extra file attributes and -r descends into subfolders. The null pointer ends
    // the vector for execv, which returns only when it fails.
    const char* argv[] = {"zip", "-q", "-X", "-r", archive.c_str(), ".", nullptr};
    ::execv(ZIP_PROGRAM, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  // A signal can interrupt the wait without the child having ended, so EINTR repeats it; any other
  // failure leaves the loop.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The body is empty because the test looks for the registered id in the plan and never needs the
// call to do anything.
void demo_plugin() {}

TEST(ResolveDemo, AWholePlanForTheBuiltDemo) {
  const std::vector<uint8_t> exe = read_bytes(DEMO_EXE);
  const std::vector<uint8_t> disc = read_bytes(DEMO_DISC_BIN);
  const std::vector<uint8_t> stream = read_bytes(DEMO_STREAM);
  // The header of a PS-X EXE takes 0x800 bytes, so the fixed offsets read below are in range after
  // this check.
  ASSERT_GE(exe.size(), 0x800u);
  ASSERT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
  // In the PS-X EXE header, 0x10 holds the initial program counter and 0x18 the address at which
  // the text is loaded.
  const uint32_t entry = u32(exe, 0x10), text = u32(exe, 0x18);
  // Turns a memory address into a file offset: entry 0x80010100 with text at 0x80010000 gives
  // 0x800 + 0x100 = 0x900.
  const size_t at = 0x800 + (entry - text);  // the entry's bytes in the file
  // Twelve bytes cover the eight of the guard at the entry and the four after them, which hex_of
  // reads unchecked.
  ASSERT_LE(at + 12, exe.size());
  const std::string exe_sha = mod_sha256_hex(exe), disc_sha = mod_sha256_hex(disc);

  // STREAM.BIN's first sector among the disc's Mode 2 Form 1 sectors (user
  // data after 24 bytes of sync, header and subheader), and the stock user
  // bytes the overlay covers.
  constexpr size_t kRaw = 2352, kUser = 2048, kUserAt = 24;
  // The search compares a whole user sector, so a shorter stream would be read past its end.
  ASSERT_GE(stream.size(), kUser);
  size_t lba = 0;
  // The size test comes first, so a sector is compared only if all its 2352 bytes are on the disc.
  // The first sector that equals the stream's first 2048 bytes wins.
  while ((lba + 1) * kRaw <= disc.size() &&
         !std::equal(stream.begin(), stream.begin() + kUser, disc.begin() + static_cast<ptrdiff_t>(lba * kRaw + kUserAt)))
    ++lba;
  ASSERT_LE((lba + 1) * kRaw, disc.size()) << "STREAM.BIN is not on the disc";
  ModBytes stock;
  // Gathers the user bytes of consecutive sectors and cuts the last one to the stream's length:
  // 5000 bytes would be taken as 2048, 2048 and 904.
  for (size_t s = lba; stock.size() < stream.size(); ++s) {
    ASSERT_LE((s + 1) * kRaw, disc.size());
    const auto user = disc.begin() + static_cast<ptrdiff_t>(s * kRaw + kUserAt);
    stock.insert(stock.end(), user, user + static_cast<ptrdiff_t>(std::min(kUser, stream.size() - stock.size())));
  }
  ModBytes payload = stock;
  // XOR with a nonzero value changes each byte it touches, so the payload keeps the stock length
  // but differs from index 0 on, then at 997, 1994 and so forth. Its digest therefore cannot be
  // mistaken for that of the stock bytes.
  for (size_t i = 0; i < payload.size(); i += 997) payload[i] ^= 0x5a;

  TempDir dir;
  std::string manifest = read_file(fixture_folder("demo-tune") / "manifest.toml");
  manifest = edit(manifest, "@EXE@", exe_sha);
  manifest = edit(manifest, "@DISC@", disc_sha);
  // The second patch starts right behind the eight bytes guarded at the entry. Addresses go into
  // the manifest as decimal text.
  manifest = edit(manifest, "@ENTRY_NEXT@", std::to_string(entry + 8));
  manifest = edit(manifest, "@ENTRY@", std::to_string(entry));
  manifest = edit(manifest, "@GUARD@", hex_of(exe, at, 8));
  manifest = edit(manifest, "@NEXT@", hex_of(exe, at + 8, 4));
  // The offset counts user data alone, so a sector is worth 2048 bytes here and not 2352: sector
  // 100 gives 204800.
  manifest = edit(manifest, "@STREAM_OFFSET@", std::to_string(lba * kUser));
  manifest = edit(manifest, "@STREAM_SHA@", mod_sha256_hex(payload));
  manifest = edit(manifest, "@STOCK_SHA@", mod_sha256_hex(stock));
  dir.write("src/demo-tune/manifest.toml", manifest);
  dir.write("src/demo-tune/payload/stream.bin", std::string(payload.begin(), payload.end()));
  fs::copy(fixture_folder("demo-base"), dir / "src/demo-base", fs::copy_options::recursive);
  const fs::path font = dir.write("font.sf2", "a sound font");
  // Each package is zipped from inside its own folder, which puts manifest.toml at the root of the
  // archive.
  for (const char* name : {"demo-base", "demo-tune"})
    ASSERT_TRUE(zip_folder(dir / "src" / name, dir / (std::string(name) + ".zip"))) << name;

  ModPackageManager m(dir / "mods");
  std::string error;
  // demo-tune goes in first, while the plan below must list demo-base first: the order of
  // installation does not decide the order of the plan.
  for (const char* name : {"demo-tune", "demo-base"}) {
    std::string id;
    ASSERT_TRUE(m.install_archive(dir / (std::string(name) + ".zip"), &id, nullptr, &error)) << error;
    EXPECT_EQ(id, name);
  }
  mod_register_activation_plugin("demo.test-plugin", demo_plugin);
  ASSERT_TRUE(m.set_feature_option("demo-tune", "tune", "level", "4660", &error)) << error;  // 0x1234
  // The font exists on disk but has not been selected yet. Comparing the whole list shows that
  // this is the sole complaint about the two packages.
  ModResolution plan = m.resolve("corvane-demo", exe_sha, disc_sha);
  EXPECT_EQ(plan.errors, std::vector<std::string>{"demo-tune/tune: required resource not selected: soundfont"});
  ASSERT_TRUE(m.set_feature_resource_path("demo-tune", "tune", "soundfont", font, &error)) << error;

  // The sparse write keeps only the pieces that differ from the entry's
  // bytes: the level (34 12) at +8 and the literal 5a at +11.
  std::string sparse = std::to_string(entry + 8) + ":" + hex_of(exe, at + 8, 4);
  // Piece offsets count from entry + 8. The two level bytes form one piece, kept if either
  // differs, and the byte at +10 is guarded but never replaced.
  if (exe[at + 8] != 0x34 || exe[at + 9] != 0x12) sparse += " 0=3412";
  if (exe[at + 11] != 0x5a) sparse += " 3=5a";
  plan = m.resolve("corvane-demo", exe_sha, disc_sha);
  ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
  std::vector<std::string> packages, writes;
  for (const ModPackage* p : plan.packages) packages.push_back(p->id + "@" + p->version);
  EXPECT_EQ(packages, (std::vector<std::string>{"demo-base@1.1.0", "demo-tune@1.0.0"}));
  for (const auto& w : plan.writes) writes.push_back(w.package_id + "/" + w.feature_id + " " + write_text(w));
  // The first write clears the eight guarded bytes at the entry, which makes two MIPS nops; the
  // sparse one follows it.
  EXPECT_EQ(writes, (std::vector<std::string>{"demo-tune/tune " + std::to_string(entry) + ":" + hex_of(exe, at, 8) +
                                                  ">0000000000000000",
                                              "demo-tune/tune " + sparse}));
  ASSERT_EQ(plan.overlays.size(), 1u);
  const ModResolution::Overlay& o = plan.overlays[0];
  EXPECT_EQ(o.target, ModPatchTarget::DiscUser);
  EXPECT_EQ(o.offset, lba * kUser);
  EXPECT_TRUE(o.payload == payload);
  EXPECT_EQ(o.sha256, mod_sha256_hex(payload));
  EXPECT_EQ(o.expected_sha256, mod_sha256_hex(stock));
  EXPECT_EQ(o.package_id + "/" + o.feature_id, "demo-tune/tune");
  ASSERT_EQ(plan.plugins.size(), 1u);
  EXPECT_EQ(plan.plugins[0].plugin_id + " " + plan.plugins[0].package_id + "/" + plan.plugins[0].feature_id,
            "demo.test-plugin demo-base/base");
  ASSERT_EQ(plan.resources.size(), 1u);
  EXPECT_EQ(plan.resources[0].package_id + "/" + plan.resources[0].feature_id + " " + plan.resources[0].resource_id,
            "demo-tune/tune soundfont");
  EXPECT_EQ(plan.resources[0].path, font);
  EXPECT_TRUE(plan.native_modules.empty() && plan.indexed_files.empty() && plan.derived_discs.empty());
  // The same selections must give the same digest when resolved again.
  EXPECT_EQ(m.resolve("corvane-demo", exe_sha, disc_sha).digest, plan.digest);

  // One step of a single option, 0x1234 to 0x1235, is enough to change the digest.
  ASSERT_TRUE(m.set_feature_option("demo-tune", "tune", "level", "4661"));
  const ModResolution second = m.resolve("corvane-demo", exe_sha, disc_sha);
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.digest, plan.digest);

  // A well-formed digest that is not the built executable's: the target check has to refuse the
  // package that names the real one.
  const ModResolution other = m.resolve("corvane-demo", std::string(64, '0'), disc_sha);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.errors, std::vector<std::string>{"package does not target this game/image: demo-tune"});
}

}  // namespace
