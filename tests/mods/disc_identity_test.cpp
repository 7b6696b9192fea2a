// Disc image identity: the digest of the image file, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/runtime/disc_identity.h"

namespace {

namespace fs = std::filesystem;

TEST(DiscIdentity, DigestOfTheImageFile) {
  const fs::path dir = fs::temp_directory_path() / ("corvane_disc_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "abc.iso", std::ios::binary) << "abc";
  // Exactly one read block: the end of the file falls on a block boundary.
  std::ofstream(dir / "block.bin", std::ios::binary) << std::string(1 << 20, 'a');

  struct Case {
    fs::path path;
    bool ok;
    std::string digest_or_error;
  } cases[] = {
      {dir / "abc.iso", true, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {dir / "block.bin", true, "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
      {"", false, "disc path is empty"},
      {dir / "missing.bin", false, "cannot fingerprint image: " + (dir / "missing.bin").string()},
      {dir, false, "cannot fingerprint image: " + dir.string()},
  };
  for (const Case& c : cases) {
    std::string digest = "stale", error;
    EXPECT_EQ(CorvaneV4::mod_runtime_compute_disc_sha256(c.path, digest, &error), c.ok) << c.path;
    EXPECT_EQ(c.ok ? digest : error, c.digest_or_error) << c.path;
    if (!c.ok) {
      EXPECT_EQ(digest, "") << c.path;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
