// Composed discs: what an indexed-file handler of the test's builds, the
// checks around it, the composed identity, and reads through the runtime.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Stock LBAs therefore run from 0 to 19, and 20 is the first LBA an extension can occupy.
constexpr uint32_t kStock = 20;

RawSector sector(uint8_t fill) {
  RawSector s;
  s.fill(fill);
  return s;
}

// How the test's handler shapes its disc.
struct Shape {
  // This is the total the handler claims. It is set apart from the number of sectors really
  // appended, so a case can make the two disagree.
  uint32_t sector_count;
  uint32_t appended_start;
  std::array<int64_t, 2> replaced;  // LBAs, -1 for none
  uint32_t appended;
};

TEST(VirtualDisc, HandlerResultsAndTheirChecks) {
  TempDir dir;
  // 20 * 2352 bytes make exactly 20 raw sectors, which the sector count check below relies on.
  const fs::path image = dir.write("stock.bin", std::string(kStock * 2352, '\x11'));
  PS1::ISOReader stock;
  ASSERT_TRUE(stock.Open(image));
  ASSERT_EQ(stock.GetSectorCount(), kStock);
  // Static storage lets the handler, a lambda without captures, read the shape. It is registered
  // once, and the loop below changes its output by assigning a new shape.
  static Shape shape;
  mod_indexed_file_handlers()["test-shape"] = [](PS1::ISOReader&, const std::vector<ModResolution::IndexedFile>& files,
                                                 uint32_t s, ModVirtualDisc& out, std::string*) {
    out.sector_count = shape.sector_count;
    out.appended_start = shape.appended_start;
    // The fill byte combines the number of files and the LBA, so with two files LBA 19 is filled
    // with 21. An entry of -1 replaces nothing.
    for (int64_t lba : shape.replaced)
      if (lba >= 0) out.replaced_sectors[uint32_t(lba)] = sector(uint8_t(files.size() + lba));
    // The fill starts at the stock sector count passed in as s, so the appended sectors hold 20,
    // 21 and so on.
    for (uint32_t i = 0; i < shape.appended; ++i) out.appended_sectors.push_back(sector(uint8_t(s + i)));
    return true;
  };
  struct Case {
    const char* name;
    Shape shape;
    std::string error;
  };
  // An empty error marks a shape that must be accepted. The rejected ones each miss a limit
  // narrowly: start 21 instead of 20, 9 sectors instead of 10, LBA 20 where 19 is the last, 19
  // sectors instead of 20.
  const std::vector<Case> cases = {
      {"only replaced sectors, any appended start", {kStock, 7, {0, 19}, 0}, ""},
      {"ten appended sectors", {kStock + 10, kStock, {3, -1}, 10}, ""},
      {"appended from one past the stock end", {kStock + 10, kStock + 1, {-1, -1}, 10}, "indexed-file handler emitted an invalid contiguous extension"},
      {"fewer appended sectors than counted", {kStock + 10, kStock, {-1, -1}, 9}, "indexed-file handler emitted an invalid contiguous extension"},
      {"a replaced sector past the stock disc", {kStock, 0, {2, kStock}, 0}, "indexed-file handler emitted an invalid stock override"},
      {"a shorter disc", {kStock - 1, 0, {-1, -1}, 0}, "indexed-file handler shortened the virtual disc"},
      {"shorter and with a bad override: the first check wins", {kStock - 1, 0, {kStock, -1}, 0},
       "indexed-file handler shortened the virtual disc"},
  };
  const std::vector<ModResolution::IndexedFile> files(2);
  for (const auto& c : cases) {
    shape = c.shape;
    ModVirtualDisc disc;
    std::string error;
    // The handler succeeds for every shape, so a refusal can only come from the validity check
    // that follows.
    ASSERT_TRUE(mod_indexed_file_handlers().at("test-shape")(stock, files, kStock, disc, &error));
    EXPECT_EQ(mod_virtual_disc_valid(disc, kStock, &error), c.error.empty()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
  // The registry outlives this test, so the entry is taken out again.
  mod_indexed_file_handlers().erase("test-shape");

  // A stock disc may be extended only when it ends in data.
  std::string error;
  EXPECT_TRUE(mod_virtual_disc_extensible(stock, &error));
  dir.write("audio.bin", std::string(10 * 2352, '\0'));
  dir.write("mixed.cue",
            "FILE \"stock.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
            "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  PS1::ISOReader mixed;
  ASSERT_TRUE(mixed.Open(dir / "mixed.cue"));
  EXPECT_FALSE(mod_virtual_disc_extensible(mixed, &error));
  EXPECT_EQ(error, "indexed-file virtual extensions require a final data track");
}

TEST(VirtualDisc, IdentityFollowsEveryByte) {
  ModVirtualDisc disc;
  disc.sector_count = kStock + 1;
  disc.appended_start = kStock;
  disc.replaced_sectors[4] = sector(0x44);
  disc.appended_sectors = {sector(0x99)};
  const std::string fingerprint(64, 'c');

  // The expected identity is the SHA-256 of this stream, built by hand: prefix, fingerprint,
  // sector count, appended start, then the replaced and the appended sectors, each group led by
  // its count.
  std::string stream = "corvane-virtual-disc-v1" + fingerprint;
  // Numbers go in as four bytes, lowest first: 21 becomes 15 00 00 00 in hex.
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) stream += char(v >> (8 * i));
  };
  u32(kStock + 1);
  u32(kStock);
  u32(1);
  // A replaced sector is preceded by its LBA, while an appended one is not, its place following
  // from the appended start.
  u32(4);
  stream += std::string(2352, '\x44');
  u32(1);
  stream += std::string(2352, '\x99');
  const std::string want =
      mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
  EXPECT_EQ(mod_virtual_disc_identity(fingerprint, disc), want);

  ModVirtualDisc changed = disc;
  // A single flipped bit inside one replaced sector must be enough to change the identity.
  changed.replaced_sectors[4][100] ^= 1;
  EXPECT_NE(mod_virtual_disc_identity(fingerprint, changed), want);
  EXPECT_NE(mod_virtual_disc_identity(std::string(64, 'd'), disc), want);
}

TEST(VirtualDisc, ReadsThroughTheRuntime) {
  ModRuntimeState& s = mod_runtime_state();
  // The runtime state is shared by the whole process, so the flag is saved here and put back at
  // the end.
  const bool was_initialized = s.initialized;
  s.initialized = true;
  s.virtual_disc = ModVirtualDisc{};
  uint8_t out[2352];
  EXPECT_EQ(mod_runtime_effective_sector_count(1000), 1000u);
  EXPECT_EQ(mod_runtime_read_virtual_raw_sector(0, out, sizeof out), 0) << "no virtual disc";

  s.virtual_disc.sector_count = 1200;
  s.virtual_disc.appended_start = 1000;
  s.virtual_disc.replaced_sectors[5] = sector(0x55);
  s.virtual_disc.appended_sectors.assign(200, sector(0xA0));
  // Index 199 is LBA 1000 + 199 = 1199, the last one on the disc. Its own fill shows that the read
  // subtracts the appended start correctly.
  s.virtual_disc.appended_sectors[199] = sector(0xAF);
  EXPECT_EQ(mod_runtime_effective_sector_count(1000), 1200u);
  const struct {
    uint32_t lba, size;
    int read;
    uint8_t first;
  } cases[] = {
      {5, 2352, 1, 0x55}, {6, 2352, 0, 0}, {1000, 2352, 1, 0xA0}, {1199, 2352, 1, 0xAF},
      {1200, 2352, 0, 0}, {5, 2351, 0, 0},
  };
  for (const auto& c : cases) {
    // Clearing the first byte shows that a refused read leaves the buffer alone: those cases
    // expect 0 here too.
    out[0] = 0;
    EXPECT_EQ(mod_runtime_read_virtual_raw_sector(c.lba, out, c.size), c.read) << c.lba;
    EXPECT_EQ(out[0], c.first) << c.lba;
  }
  EXPECT_EQ(mod_runtime_read_virtual_raw_sector(5, nullptr, 2352), 0);
  // The disc still holds LBA 5, so the flag alone makes this read fail.
  s.initialized = false;
  EXPECT_EQ(mod_runtime_read_virtual_raw_sector(5, out, 2352), 0) << "not initialised";
  s.virtual_disc = ModVirtualDisc{};
  s.initialized = was_initialized;
}

}  // namespace
