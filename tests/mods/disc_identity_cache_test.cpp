// Remembered disc identities: a second mount of an unchanged image reads it
// no more, any change to one of its files (a touch, a rewrite, a replacement,
// an SBI file appearing) reads it again, and the identity is always the one
// a full read gives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/temp_dir.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/disc_identity_cache.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The identity read from every sector, past any remembered one.
std::string full_identity(const fs::path& image) {
  PS1::ISOReader reader;
  EXPECT_TRUE(reader.Open(image)) << image;
  std::string id, error;
  EXPECT_TRUE(CorvaneV4::mod_mounted_disc_identity(reader, id, &error)) << error;
  return id;
}

// A copy of the build's cue sheet and track file, last written an hour ago.
struct ScratchDisc {
  TempDir dir, state;
  fs::path cue = dir / "disc.cue", bin = dir / fs::path(MOD_IDENTITY_BIN).filename().string();
  ScratchDisc() {
    fs::copy_file(MOD_IDENTITY_BIN, bin);
    fs::copy_file(MOD_IDENTITY_CUE, cue);
    age(cue);
    age(bin);
    CorvaneV4::disc_identity_cache_set_folder(state.path());
  }
  ~ScratchDisc() { CorvaneV4::disc_identity_cache_set_folder({}); }
  static void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - 1h); }

  // One mount as a start makes it: the identity, and whether it read the disc.
  std::string mount(bool* hashed) const {
    const uint64_t before = CorvaneV4::mod_disc_hash_count();
    CorvaneV4::DiscPathResolution resolution;
    std::unique_ptr<PS1::ISOReader> reader;
    std::string id, error;
    EXPECT_TRUE(CorvaneV4::mod_open_mounted_disc(cue, resolution, reader, id, &error)) << error;
    EXPECT_TRUE(reader && reader->IsOpen());
    *hashed = CorvaneV4::mod_disc_hash_count() != before;
    return id;
  }
};

TEST(RememberedDiscIdentity, ASecondMountReadsNothing) {
  ScratchDisc disc;
  bool hashed = false;
  const std::string first = disc.mount(&hashed);
  EXPECT_TRUE(hashed);
  EXPECT_EQ(first, full_identity(disc.cue));
  EXPECT_TRUE(fs::exists(CorvaneV4::disc_identity_cache_file()));
  EXPECT_EQ(disc.mount(&hashed), first);
  EXPECT_FALSE(hashed) << "the remembered identity";

  // The .bin mounts through its cue sheet: the same image, remembered too.
  CorvaneV4::DiscPathResolution resolution;
  std::unique_ptr<PS1::ISOReader> reader;
  std::string id, error;
  const uint64_t before = CorvaneV4::mod_disc_hash_count();
  ASSERT_TRUE(CorvaneV4::mod_open_mounted_disc(disc.bin, resolution, reader, id, &error)) << error;
  EXPECT_EQ(id, first);
  EXPECT_EQ(CorvaneV4::mod_disc_hash_count(), before);
}

TEST(RememberedDiscIdentity, AnyChangeReadsTheDiscAgain) {
  const auto restamp = [](const fs::path& p, const fs::path& like) {
    fs::last_write_time(p, fs::last_write_time(like));
  };
  const struct {
    const char* what;
    std::function<void(const ScratchDisc&)> change;
  } cases[] = {
      {"touched track file", [](const ScratchDisc& d) { fs::last_write_time(d.bin, fs::last_write_time(d.bin) + 1ns); }},
      {"touched cue sheet", [](const ScratchDisc& d) { fs::last_write_time(d.cue, fs::last_write_time(d.cue) - 1s); }},
      {"track file rewritten",
       [](const ScratchDisc& d) {
         std::string bytes = read_file(d.bin);
         bytes[16 * 2352 + 100] ^= 0x5A;
         d.dir.write(d.bin.filename().string(), bytes);
         ScratchDisc::age(d.bin);
       }},
      {"track file replaced, its time kept",
       [&](const ScratchDisc& d) {
         const fs::path twin = d.dir / "twin.bin";
         fs::copy_file(d.bin, twin);
         restamp(twin, d.bin);
         fs::rename(twin, d.bin);
       }},
      {"track file grown, its time kept",
       [&](const ScratchDisc& d) {
         const fs::path keep = d.dir / "keep";
         d.dir.write("keep", "");
         restamp(keep, d.bin);
         fs::resize_file(d.bin, fs::file_size(d.bin) + 2352);
         restamp(d.bin, keep);
       }},
      {"SBI file added",
       [](const ScratchDisc& d) {
         std::string sbi("SBI\0", 4);
         sbi += std::string("\x00\x02\x16\x01\x41\x01\x01\x00\x00\x14\x00\x00\x02\x16", 14);
         ScratchDisc::age(d.dir.write("disc.sbi", sbi));
       }},
  };
  for (const auto& c : cases) {
    ScratchDisc disc;
    bool hashed = false;
    disc.mount(&hashed);
    c.change(disc);
    const std::string after = disc.mount(&hashed);
    EXPECT_TRUE(hashed) << c.what;
    EXPECT_EQ(after, full_identity(disc.cue)) << c.what;
    disc.mount(&hashed);
    EXPECT_FALSE(hashed) << c.what << ": the new identity is remembered";
  }
}

TEST(RememberedDiscIdentity, WhatIsNotRemembered) {
  {
    // Written just now: a write in the same timestamp tick could go unseen.
    ScratchDisc disc;
    fs::last_write_time(disc.bin, fs::file_time_type::clock::now());
    bool hashed = false;
    disc.mount(&hashed);
    disc.mount(&hashed);
    EXPECT_TRUE(hashed);
  }
  {
    // A damaged store counts as empty and is written anew.
    ScratchDisc disc;
    disc.state.write("disc_identities.txt", "corvane disc identities 1\nfile\t1\t2\t3\t4\t5\t/x\n");
    bool hashed = false;
    const std::string id = disc.mount(&hashed);
    EXPECT_TRUE(hashed);
    disc.mount(&hashed);
    EXPECT_FALSE(hashed);
    EXPECT_EQ(id, full_identity(disc.cue));
  }
  {
    // No folder: nothing is written, every mount reads the disc.
    ScratchDisc disc;
    CorvaneV4::disc_identity_cache_set_folder({});
    bool hashed = false;
    disc.mount(&hashed);
    disc.mount(&hashed);
    EXPECT_TRUE(hashed);
    EXPECT_TRUE(fs::is_empty(disc.state.path()));
  }
}

}  // namespace
