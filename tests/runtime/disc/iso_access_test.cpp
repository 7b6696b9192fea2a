// The disc access interface: null-handle answers, buffer size checks, and the
// mod runtime's joins (lent verified reader, refusal of other discs, virtual
// sectors, enlarged sector count).
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixtures.h"
#include "mods/runtime/disc_sectors.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/disc/image/disc_path.h"
#include "runtime/disc/image/iso_access.h"
#include "runtime/disc/image/iso_reader.h"

using namespace disc_test;

namespace {

// The mod runtime's state is shared by the whole process, so the fixture calls this both before
// and after each test.
void reset_mod_runtime() {
  CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  s.initialized = false;
  s.virtual_disc_active = false;
  // This destroys the reader held here. The lent pointer below is merely forgotten, so a test must
  // close a lent handle itself.
  s.verified_disc.reset();
  s.lent_disc = nullptr;
  s.verified_disc_path.clear();
  s.virtual_disc = CorvaneV4::ModVirtualDisc{};
}

struct IsoAccess : ::testing::Test {
  TempDir dir;
  // Must stay declared after dir, because members are initialised in that order and this one uses
  // it.
  fs::path image = dir / "game.bin";
  void SetUp() override {
    reset_mod_runtime();
    write_bytes(image, tagged_raw_sectors(10, 0));
  }
  void TearDown() override { reset_mod_runtime(); }
};

TEST_F(IsoAccess, NullHandleAnswersDefaults) {
  uint8_t buf[2352];
  int good = 7;
  EXPECT_EQ(iso_open(nullptr), nullptr);
  EXPECT_EQ(iso_open((dir / "missing.bin").c_str()), nullptr);
  iso_close(nullptr);
  // A null handle reports one track, although its sector count is 0.
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_sector_count(nullptr), 0u);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_has_subq_replacements(nullptr), 0);
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf, 2048), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
  EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &good), 0);
  // A failed read leaves the output flag as it was.
  EXPECT_EQ(good, 7);
}

TEST_F(IsoAccess, BufferSizesAreChecked) {
  // Has the image's stem and must exist before the open, which picks it up.
  write_bytes(dir / "game.sbi", {'S', 'B', 'I', 0, 0x00, 0x02, 0x04, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  IsoReader* h = iso_open(image.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), 10u);
  EXPECT_EQ(iso_track_count(h), 1);
  EXPECT_EQ(iso_has_subq_replacements(h), 1);
  std::vector<uint8_t> buf(2352, 0xEE);
  // One byte too few refuses the whole read; nothing is written, not even a part.
  EXPECT_EQ(iso_read_sector(h, 3, buf.data(), 2047), 0);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(iso_read_sector(h, 3, nullptr, 2048), 0);
  ASSERT_EQ(iso_read_sector(h, 3, buf.data(), 2048), 1);
  EXPECT_EQ(sector_tag(buf.data()), 3u);
  // Ten sectors are numbered 0 to 9, so 10 is the first one past the end.
  EXPECT_EQ(iso_read_sector(h, 10, buf.data(), 2048), 0);
  EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), 2351), 0);
  ASSERT_EQ(iso_read_raw_sector(h, 3, buf.data(), 2352), 1);
  // In these raw sectors the user data, and with it the tag, starts at byte 24.
  EXPECT_EQ(sector_tag(buf.data() + 24), 3u);

  int good = 7;
  EXPECT_EQ(iso_read_subq(h, 4, buf.data(), 11, &good), 0);
  EXPECT_EQ(iso_read_subq(h, 4, buf.data(), 12, nullptr), 0);
  ASSERT_EQ(iso_read_subq(h, 2, buf.data(), 12, &good), 1);  // 00:02:04 is LBA 4; this is not
  EXPECT_EQ(good, 1);
  // The position counts 75 frames to a second and includes a lead of 150: 2 * 75 + 4 - 150 = 4.
  // The read succeeds, but the flag reports 0 for the replaced data.
  ASSERT_EQ(iso_read_subq(h, 4, buf.data(), 12, &good), 1);
  EXPECT_EQ(good, 0);
  EXPECT_EQ(buf[0], 1);
  iso_close(h);
}

TEST_F(IsoAccess, VirtualSectorsComeFirst) {
  CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  // virtual_disc_active stays false, so the image opens through a reader of its own and still gets
  // the virtual sectors.
  s.initialized = true;
  std::vector<uint8_t> replaced = tagged_raw_sectors(1, 500);
  std::vector<uint8_t> appended = tagged_raw_sectors(3, 600);
  // Ten sectors of the image plus three appended ones. The count, the start and the list size
  // below have to agree.
  s.virtual_disc.sector_count = 13;
  s.virtual_disc.appended_start = 10;
  std::memcpy(s.virtual_disc.replaced_sectors[2].data(), replaced.data(), 2352);
  s.virtual_disc.appended_sectors.resize(3);
  for (int i = 0; i < 3; ++i)
    std::memcpy(s.virtual_disc.appended_sectors[size_t(i)].data(), appended.data() + i * 2352, 2352);

  IsoReader* h = iso_open(image.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), 13u);
  struct Case {
    uint32_t lba;
    uint32_t tag;
  } cases[] = {{1, 1}, {2, 500}, {3, 3}, {10, 600}, {12, 602}};
  // Sector 12 is entry 12 - 10 = 2 of the appended list, hence tag 602. Sectors 1 and 3 are not
  // replaced and come from the image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    uint8_t user[2048], raw[2352];
    ASSERT_EQ(iso_read_sector(h, c.lba, user, 2048), 1);
    EXPECT_EQ(sector_tag(user), c.tag);
    ASSERT_EQ(iso_read_raw_sector(h, c.lba, raw, 2352), 1);
    EXPECT_EQ(sector_tag(raw + 24), c.tag);
  }
  uint8_t user[2048];
  EXPECT_EQ(iso_read_sector(h, 13, user, 2048), 0);
  iso_close(h);
}

TEST_F(IsoAccess, VerifiedDiscIsLentAndOtherDiscsRefused) {
  CorvaneV4::ModRuntimeState& s = CorvaneV4::mod_runtime_state();
  write_bytes(dir / "other.bin", tagged_raw_sectors(4, 0));
  s.initialized = true;
  s.virtual_disc_active = true;
  s.verified_disc = std::make_unique<PS1::ISOReader>();
  ASSERT_TRUE(s.verified_disc->Open(image));
  // Stored in resolved form, that is, absolute and after any redirect to a cue sheet.
  s.verified_disc_path = CorvaneV4::resolve_disc_path(image).image;
  PS1::ISOReader* verified = s.verified_disc.get();

  // A readable image, refused only because it is not the verified one.
  EXPECT_EQ(iso_open((dir / "other.bin").c_str()), nullptr);
  IsoReader* h = iso_open(image.c_str());
  EXPECT_EQ(h, verified);
  EXPECT_EQ(s.lent_disc, verified);
  // Lending moves the reader out of verified_disc, which stays null until the handle is closed.
  EXPECT_EQ(s.verified_disc, nullptr);
  EXPECT_EQ(iso_open(image.c_str()), nullptr);  // lent already, nothing else may open
  // Closing the lent handle does not destroy the reader; it goes back to verified_disc.
  iso_close(h);
  EXPECT_EQ(s.verified_disc.get(), verified);
  EXPECT_EQ(s.lent_disc, nullptr);
  EXPECT_EQ(iso_open(image.c_str()), verified);  // lent again on the next open
  iso_close(verified);

  // Without the requirement any disc opens, and closing destroys its reader.
  s.virtual_disc_active = false;
  IsoReader* own = iso_open((dir / "other.bin").c_str());
  ASSERT_NE(own, nullptr);
  // The verified reader is still alive here, so the new one cannot have been given its address.
  EXPECT_NE(own, verified);
  iso_close(own);
}

}  // namespace
