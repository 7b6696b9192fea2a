// Disc sector patches through the CD-ROM's disc access functions on the
// identity fixture disc (Mode 2 Form 1), and whole files read for mods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/mod_state.h"
#include "runtime/disc/image/iso_access.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

using namespace CorvaneV4;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRaw = 2352, kUser = 2048;

// Reads go through the iso_ access functions, while the plan sits in the process-wide
// mod_runtime_state(), so a test commits its plan there by hand and then reads sectors through
// reader_.
class DiscSectors : public testing::Test {
 protected:
  void SetUp() override {
    PS1::ISOReader probe;
    ASSERT_TRUE(probe.Open(MOD_IDENTITY_CUE));
    PS1::ISOFileEntry file;
    ASSERT_TRUE(probe.FindFile("DATA/IDENTITY.TXT", file));
    lba_ = file.lba;
    size_ = file.size;
    // The tests reach into the file's third sector (lba_ + 2), so it has to lie wholly inside the
    // file.
    ASSERT_GT(size_, 3 * kUser);
    stock_raw_.resize(kRaw);
    ASSERT_TRUE(probe.ReadRawSector(lba_, stock_raw_.data()));
    // Byte 15 of a raw sector is its mode and bit 0x20 of byte 18 marks Form 2. In Mode 2 Form 1
    // the 2048 user bytes start at raw offset 24, which every offset below relies on.
    ASSERT_EQ(stock_raw_[15], 2);
    ASSERT_EQ(stock_raw_[18] & 0x20, 0) << "Form 1";
    reader_ = iso_open(MOD_IDENTITY_CUE);
    ASSERT_NE(reader_, nullptr);
  }
  void TearDown() override {
    iso_close(reader_);
    // The state outlives the fixture. The index maps hold positions in active.writes and
    // active.overlays, so they are cleared together with the plan.
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = s.disc_patches_enabled = s.disc_overlay_disabled = false;
    s.active = ModResolution{};
    s.raw_patch_index.clear();
    s.user_patch_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    s.disc_path.clear();
  }
  ModResolution::Write disc_write(ModPatchTarget view, uint64_t address, Bytes expected, Bytes replacement) {
    ModResolution::Write w;
    w.target = view;
    w.address = address;
    w.expected = std::move(expected);
    w.replacement = std::move(replacement);
    return w;
  }
  // The plan: a raw write at user byte 100 of the file's first sector (in the
  // raw view), a user write of its first 4 bytes, and a 500-byte user
  // overlay from user byte 2000, reaching the next sector.
  void commit_plan() {
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = true;
    s.disc_path = MOD_IDENTITY_CUE;
    s.active = ModResolution{};
    s.active.ok = true;
    s.active.digest = "plan";
    // Each view counts in its own sector size: raw addresses are LBA * 2352, user addresses LBA *
    // 2048. User byte 100 is therefore raw byte 24 + 100 = 124, the stock byte given below as the
    // expected one.
    const uint64_t raw_at = uint64_t(lba_) * kRaw + 24 + 100, user_at = uint64_t(lba_) * kUser;
    s.active.writes = {
        disc_write(ModPatchTarget::DiscRaw, raw_at, {stock_raw_[124]}, {'#'}),
        disc_write(ModPatchTarget::DiscUser, user_at, Bytes(stock_raw_.begin() + 24, stock_raw_.begin() + 28),
                   {'M', 'O', 'U', 'N'}),
    };
    ModResolution::Overlay o;
    o.target = ModPatchTarget::DiscUser;
    o.offset = user_at + 2000;
    o.payload = Bytes(500, 'Z');
    s.active.overlays = {o};
    // The indexes map an LBA to positions in the plan: write 0 is the raw one, write 1 the user
    // one. The overlay covers user bytes 2000 to 2499, 48 in the first sector and 452 in the next,
    // so it is listed under both LBAs.
    s.raw_patch_index[lba_] = {0};
    s.user_patch_index[lba_] = {1};
    s.user_overlay_index[lba_] = {0};
    s.user_overlay_index[lba_ + 1] = {0};
  }
  Bytes raw_sector(uint32_t lba) {
    Bytes out(kRaw);
    EXPECT_EQ(iso_read_raw_sector(reader_, lba, out.data(), int(kRaw)), 1);
    return out;
  }
  Bytes user_sector(uint32_t lba) {
    Bytes out(kUser);
    EXPECT_EQ(iso_read_sector(reader_, lba, out.data(), int(kUser)), 1);
    return out;
  }
  static std::string text(const Bytes& b, size_t at, size_t n) { return std::string(b.begin() + at, b.begin() + at + n); }

  IsoReader* reader_ = nullptr;
  uint32_t lba_ = 0, size_ = 0;
  // The first sector as a separate ISOReader gave it before any plan was committed, the baseline
  // for both patched and unpatched reads.
  Bytes stock_raw_;
};

TEST_F(DiscSectors, WritesAndOverlaysInBothViews) {
  commit_plan();
  EXPECT_EQ(raw_sector(lba_), stock_raw_) << "patches wait for the host";
  mod_runtime_enable_disc_patches();

  const Bytes raw = raw_sector(lba_);
  EXPECT_EQ(raw[124], '#') << "the raw write";
  EXPECT_EQ(text(raw, 24, 4), "MOUN") << "the user write in the second pass";
  EXPECT_EQ(text(raw, 24 + 2000, 48), std::string(48, 'Z'));
  // The bytes between the two writes, raw 28 to 123, must still be stock.
  EXPECT_EQ(Bytes(raw.begin() + 24 + 4, raw.begin() + 124), Bytes(stock_raw_.begin() + 28, stock_raw_.begin() + 124));

  const Bytes user = user_sector(lba_);
  EXPECT_EQ(user[100], stock_raw_[124]) << "no raw pass over 2048-byte user data";
  EXPECT_EQ(text(user, 0, 4), "MOUN");
  EXPECT_EQ(text(user, 2000, 48), std::string(48, 'Z'));
  const Bytes next = user_sector(lba_ + 1);
  EXPECT_EQ(text(next, 0, 452), std::string(452, 'Z'));
  // 500 - 48 = 452 overlay bytes fall here, so byte 452 is the first one past the overlay.
  EXPECT_NE(next[452], 'Z');

  // A null buffer with capacity 0 asks for the size alone; starting from 1 shows that the call
  // sets it.
  uint32_t size = 1;
  EXPECT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", nullptr, 0, &size), 1);
  EXPECT_EQ(size, size_);
  Bytes file(size_);
  EXPECT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", file.data(), size_ - 1, &size), 0) << "one byte short";
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", file.data(), size_, &size), 1);
  EXPECT_EQ(size, size_);
  EXPECT_EQ(text(file, 0, 4), "MOUN");
  EXPECT_EQ(file[100], '#') << "the raw pass of the file's raw sector";
  EXPECT_EQ(text(file, 2000, 500), std::string(500, 'Z'));
  // File byte 2500 is byte 2500 - 2048 = 452 of the second sector, where stock data resumes.
  EXPECT_EQ(text(file, 2500, 10), text(next, 452, 10));
  EXPECT_EQ(psx_mod_read_disc_file("DATA/MISSING.TXT", nullptr, 0, &size), 0);
  EXPECT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", nullptr, 0, nullptr), 0);
}

TEST_F(DiscSectors, AFailedGuardSwitchesTheDiscPatchesOff) {
  commit_plan();
  ModRuntimeState& s = mod_runtime_state();
  // Byte 10 of the third sector, which the plan leaves alone; the new write takes position 2,
  // after the plan's two.
  const uint64_t bad_at = uint64_t(lba_ + 2) * kUser + 10;
  s.active.writes.push_back(disc_write(ModPatchTarget::DiscUser, bad_at, {'?', '?'}, {'!', '!'}));
  s.user_patch_index[lba_ + 2] = {2};
  mod_runtime_enable_disc_patches();

  testing::internal::CaptureStderr();
  const Bytes failed = user_sector(lba_ + 2);
  // The second "plan" is the digest set in commit_plan, and +10 is the byte offset within the
  // sector.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvane: disc mod plan plan rejected at LBA " + std::to_string(lba_ + 2) +
                "+10 (expected-byte guard failed; disc overlay disabled)\n");
  // The read itself still succeeds, as user_sector checks; only the replacement is withheld.
  EXPECT_NE(text(failed, 10, 2), "!!");
  EXPECT_TRUE(s.disc_overlay_disabled);
  // This sector's own guards would match, yet one failure elsewhere turns off its patches too.
  EXPECT_EQ(raw_sector(lba_), stock_raw_) << "later reads arrive unpatched";

  uint32_t size = 0;
  EXPECT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", nullptr, 0, &size), 1) << "a size query reads no sector";
  Bytes file(size_);
  // With the overlay disabled a whole-file read fails and zeroes the size, rather than handing a
  // mod unpatched data.
  EXPECT_EQ(psx_mod_read_disc_file("DATA/IDENTITY.TXT", file.data(), size_, &size), 0);
  EXPECT_EQ(size, 0u);
}

}  // namespace
