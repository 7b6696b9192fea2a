// Mounted-disc identities over the build's small disc in its three forms
// (cue sheet and .bin, ISO9660 image, CHD) and images the tests write; image
// digests; the stock image source of cue sheets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/disc_identity.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using CorvaneV4::mod_runtime_compute_disc_sha256;

const fs::path kCue = MOD_IDENTITY_CUE, kBin = MOD_IDENTITY_BIN, kIso = MOD_IDENTITY_ISO, kChd = MOD_IDENTITY_CHD;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha_of(const std::string& bytes) {
  return CorvaneV4::mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string identity(const fs::path& disc) {
  std::string digest, error;
  EXPECT_TRUE(mod_runtime_compute_disc_sha256(disc, digest, &error)) << disc << ": " << error;
  EXPECT_EQ(digest.size(), 64u) << disc;
  return digest;
}

// The build's cue sheet and .bin copied into `dir` (the cue names the .bin
// by its file name), with an optional SBI file beside them.
fs::path copy_disc(const TempDir& dir, const std::string& sbi = "") {
  fs::copy_file(kBin, dir / kBin.filename().string());
  fs::copy_file(kCue, dir / "disc.cue");
  if (!sbi.empty()) dir.write("disc.sbi", sbi);
  return dir / "disc.cue";
}

TEST(MountedDiscIdentity, OneDiscInEveryForm) {
  const std::string cue = identity(kCue);
  EXPECT_EQ(identity(kChd), cue) << "a CHD of the same raw sectors";
  EXPECT_EQ(identity(kBin), cue) << "the .bin named alone mounts through its cue sheet";
  EXPECT_NE(identity(kIso), cue) << "user data only";

  TempDir plain, with_sbi;
  EXPECT_EQ(identity(copy_disc(plain)), cue);
  // One row: absolute time 00:02:16 (LBA 16), a full Q record.
  std::string sbi("SBI\0", 4);
  sbi += std::string("\x00\x02\x16\x01\x41\x01\x01\x00\x00\x14\x00\x00\x02\x16", 14);
  EXPECT_NE(identity(copy_disc(with_sbi, sbi)), cue) << "an SBI file beside the image";
}

TEST(MountedDiscIdentity, TheByteStreamOfATwoSectorImage) {
  TempDir dir;
  std::string sectors(2 * 2352, '\0');
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = char(i * 31 + 7);
  const fs::path image = dir.write("two.bin", sectors);

  std::string stream = "corvane-mounted-disc-v1";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) stream += char(v >> (8 * i));
  };
  u32(1);  // tracks
  u32(2);  // sectors
  u32(1);  // track 1: number, data, start and pregap LBA
  stream += std::string(4, '\0');
  u32(0);
  u32(0);
  for (int s = 0; s < 2; ++s) stream += '\x01' + sectors.substr(size_t(s) * 2352, 2352);
  stream += '\0';  // no SBI records
  EXPECT_EQ(identity(image), sha_of(stream));
}

TEST(MountedDiscIdentity, Failures) {
  TempDir dir;
  dir.write("comments.cue", "REM nothing here\n");
  const struct {
    fs::path disc;
    std::string error;
  } cases[] = {
      {"", "disc path is empty"},
      // A sheet naming no file resolves to itself, which does not open.
      {dir / "comments.cue", "cannot open mounted disc: " + (dir / "comments.cue").string()},
      {dir / "missing.bin", "cannot open mounted disc: " + (dir / "missing.bin").string()},
  };
  for (const auto& c : cases) {
    std::string digest = "stale", error;
    EXPECT_FALSE(mod_runtime_compute_disc_sha256(c.disc, digest, &error)) << c.disc;
    EXPECT_EQ(error, c.error) << c.disc;
    EXPECT_EQ(digest, "") << c.disc;
  }

  // The reader's own failures leave the identity as it was: nothing to
  // address, and an image cut short after it was opened.
  std::string id = "stale", error;
  PS1::ISOReader closed;
  EXPECT_FALSE(CorvaneV4::mod_mounted_disc_identity(closed, id, &error));
  EXPECT_EQ(error, "mounted disc has no addressable sectors");
  const fs::path image = dir.write("short.bin", std::string(3 * 2352, '\x11'));
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(image));
  fs::resize_file(image, 2352 + 100);
  EXPECT_FALSE(CorvaneV4::mod_mounted_disc_identity(reader, id, &error));
  EXPECT_EQ(error, "cannot read mounted disc sector 1 while computing its identity");
  EXPECT_EQ(id, "stale");

  // An empty path mounts nothing; a failed open leaves no reader.
  CorvaneV4::DiscPathResolution resolution;
  auto held = std::make_unique<PS1::ISOReader>();
  EXPECT_TRUE(CorvaneV4::mod_open_mounted_disc("", resolution, held, id, &error));
  EXPECT_TRUE(!held && id.empty());
  EXPECT_TRUE(CorvaneV4::mod_open_mounted_disc(kCue, resolution, held, id, &error)) << error;
  EXPECT_TRUE(held && held->IsOpen());
  EXPECT_EQ(id, identity(kCue));
  EXPECT_FALSE(CorvaneV4::mod_open_mounted_disc(dir / "missing.bin", resolution, held, id, &error));
  EXPECT_TRUE(!held && id.empty());
}

TEST(ImageDigest, StoredBytes) {
  TempDir dir;
  const fs::path chd_upper = dir / "DISC.CHD";
  fs::copy_file(kChd, chd_upper);
  const std::string bin = sha_of(file_bytes(kBin));
  const struct {
    fs::path image;
    bool ok;
    std::string digest_or_error;
  } cases[] = {
      {dir.write("abc.exe", "abc"), true, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Exactly one read block: the end of the file falls on a block boundary.
      {dir.write("block.bin", std::string(1 << 20, 'a')), true,
       "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
      {kCue, true, bin},
      {kChd, true, bin},
      {chd_upper, true, bin},
      {"", true, ""},
      {dir / "missing.exe", false, "cannot fingerprint image: " + (dir / "missing.exe").string()},
      {dir.path(), false, "cannot fingerprint image: " + dir.path().string()},
      {dir.write("broken.chd", "not a chd"), false, "cannot decode image fingerprint: " + (dir / "broken.chd").string()},
  };
  for (const auto& c : cases) {
    std::string digest = "stale", error;
    EXPECT_EQ(CorvaneV4::mod_image_digest(c.image, digest, &error), c.ok) << c.image;
    EXPECT_EQ(c.ok ? digest : error, c.digest_or_error) << c.image;
    if (!c.ok) {
      EXPECT_EQ(digest, "") << c.image;
    }
  }
}

TEST(StockImageSource, FirstFileLineOfACueSheet) {
  TempDir dir;
  const struct {
    std::string name;
    std::string text;  // empty: the file is not written
    std::string result_or_error;
  } cases[] = {
      {"quoted.cue", "REM a\n  FILE \"Track 01 (Disc).bin\" BINARY\nFILE \"two.bin\" BINARY\n", "Track 01 (Disc).bin"},
      {"lower.cue", "\tfile data.bin binary\r\n", "data.bin"},
      {"bare.cue", "FILE data.bin\n", "data.bin"},
      {"UPPER.CUE", "FILE \"sub/../x.bin\" BINARY\n", "x.bin"},
      {"unclosed.cue", "FILE \"open.bin BINARY\nFILE\nFILE next.bin BINARY\n", "next.bin"},
      {"comments.cue", "REM only\nREM comments\n", "error:disc CUE has no source file: "},
      {"missing.cue", "", "error:cannot open disc CUE: "},
      {"image.bin", "", "image.bin"},
  };
  for (const auto& c : cases) {
    if (!c.text.empty()) dir.write(c.name, c.text);
    std::string error;
    const fs::path got = CorvaneV4::mod_stock_image_source(dir / c.name, &error);
    if (c.result_or_error.rfind("error:", 0) == 0) {
      EXPECT_EQ(got, fs::path()) << c.name;
      EXPECT_EQ(error, c.result_or_error.substr(6) + (dir / c.name).string()) << c.name;
    } else {
      EXPECT_EQ(got, dir / c.result_or_error) << c.name;
    }
  }
}

}  // namespace
