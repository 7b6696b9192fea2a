// The game's scene read from guest RAM, and the replay baseline's arm
// request and camera/actor digest.
#include <gtest/gtest.h>
#include <string.h>

#include "game/authority/boundaries/replay_baseline.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"
#include "runtime/disc/game_identity.h"

namespace {

// Each test calls memory_init again and then fetches ram, so the pointer is taken after
// initialization and not kept from an earlier test.
class ReplayReads : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    ram = memory_get_ram_ptr();
  }
  // The mask keeps the low 21 bits, so 0x8006FAF0 lands at RAM offset 0x6FAF0, as 0xA006FAF0
  // would. The bytes are copied straight into RAM, in host byte order.
  void word(uint32_t guest, uint32_t v) { memcpy(ram + (guest & 0x1FFFFF), &v, 4); }
  void half(uint32_t guest, uint16_t v) { memcpy(ram + (guest & 0x1FFFFF), &v, 2); }
  uint8_t* ram = nullptr;
};

TEST_F(ReplayReads, SceneRecordNeedsTheFieldModuleAndASoundPointer) {
  // The pointers sit on the edges of the address test: 0x801FFFFC is the last aligned word of the
  // 2 MiB, 0x801FFFFD is misaligned, 0x80200000 lies past the end and 0x80000000 is physical zero.
  // 0xA0001000 passes, so the uncached alias counts as RAM too.
  struct Case {
    uint32_t module, pointer;
    uint16_t flags;
    bool passes;  // the address test
    // Kept apart from passes because the flags also decide it: 0x0405 has bit 10 set, so the field
    // words are filled in while valid stays 0.
    uint8_t valid;
  } cases[] = {
      {4, 0x801FFFFCu, 0x0005, true, 1},  {4, 0x801FFFFDu, 0x0005, false, 0}, {4, 0x80200000u, 0x0005, false, 0},
      {4, 0x80000000u, 0x0005, false, 0}, {4, 0xA0001000u, 0x0005, true, 1},  {4, 0x00001002u, 0x0005, false, 0},
      {4, 0x80100000u, 0x0405, true, 0},  // bit 10: not a valid field scene, the field words still read
      {3, 0x80100000u, 0x0005, false, 0},  // another module: the field words stay 0
  };
  for (const Case& c : cases) {
    word(0x8006FAF0u, c.module);
    word(0x800B0078u, c.pointer);
    word(0x80018088u, 2);
    word(0x800592C0u, 0xFFFFFFFFu);
    word(0x800592BCu, 7);
    half(0x8006F94Eu, c.flags);
    half(0x8006EF64u, 0x1234);
    psx_orvandale_scene s;
    psx_orvandale_read_scene(&s);
    EXPECT_EQ(s.scene_data_address, c.pointer);
    EXPECT_EQ(s.requested_module, 2u);
    EXPECT_EQ(s.active_module, 0xFFFFFFFFu);
    EXPECT_EQ(s.active_module_aux, 7u);
    EXPECT_EQ(s.field_flags, c.flags);
    // The id is the low 11 bits, bit 10 included, so flags of 0x0405 give 0x405 whatever the
    // module or pointer.
    EXPECT_EQ(s.field_id, c.flags & 0x7FF);
    EXPECT_EQ(s.field_id_when_valid, c.passes ? c.flags & 0x7FF : 0) << std::hex << c.pointer;
    EXPECT_EQ(s.field_entry_word, c.passes ? 0x1234 : 0) << std::hex << c.pointer;
    EXPECT_EQ(s.valid, c.valid) << std::hex << c.pointer << " " << c.flags;
  }
}

TEST_F(ReplayReads, ArmRequestFromTheGameIdentity) {
  const uint8_t* identity = reinterpret_cast<const uint8_t*>(psx_game_identity_runtime());
  ASSERT_NE(identity, nullptr);
  // Nonzero starting values show that configure writes the fields, producer_entry being set to 0.
  NativeRenderBaselineRequest r = {1, 2, 3};
  OdNativeRenderBaselineResult ok = od_native_render_baseline_configure(identity, 65536, &r);
  ASSERT_TRUE(ok.ok);
  uint64_t h = NATIVE_RENDER_BASELINE_SEED;
  for (int i = 0; i < 64; ++i) h = native_render_baseline_fold(h, identity[i]);
  EXPECT_EQ(ok.digest, h);
  EXPECT_EQ(r.game_digest, h);
  EXPECT_EQ(r.vblank_budget, 65536u);
  EXPECT_EQ(r.producer_entry, 0u);

  EXPECT_EQ(od_native_render_baseline_configure(identity, 65537, &r).error, 3u);
  EXPECT_EQ(r.game_digest, 0u);  // cleared first
  uint8_t other[64];
  memcpy(other, identity, 64);
  // Changing one bit of the last byte shows that the identity comparison covers all 64 bytes.
  other[63] ^= 1;
  EXPECT_EQ(od_native_render_baseline_configure(other, 10, &r).error, 2u);
  EXPECT_EQ(od_native_render_baseline_configure(nullptr, 10, &r).error, 2u);
  EXPECT_EQ(od_native_render_baseline_configure(identity, 10, nullptr).error, 1u);
}

TEST_F(ReplayReads, CameraAndActorDigest) {
  // A count of 0 accepts a null table. The last row leaves only 16 bytes between the table at
  // 0x801FFFF0 and the end of RAM, too few for one actor.
  struct Case {
    uint32_t count, table;
    uint32_t error;
  } cases[] = {
      {0, 0, 0}, {2, 0x80100000u, 0}, {257, 0x80100000u, 4}, {1, 0xC0000000u, 5}, {1, 0x801FFFF0u, 6},
  };
  for (const Case& c : cases) {
    word(0x800AFB0Cu, c.count);
    word(0x800AFB10u, c.table);
    const OdNativeRenderBaselineResult r = od_native_render_baseline_sample(ram, 0x200000);
    EXPECT_EQ(r.error, c.error) << c.count << " " << std::hex << c.table;
    EXPECT_EQ(r.ok, c.error == 0);
    if (c.error) {
      EXPECT_EQ(r.digest, 0u);
    }
  }
  // With no actors only the camera blocks and the count are folded.
  word(0x800AFB0Cu, 0);
  const uint64_t none = od_native_render_baseline_sample(ram, 0x200000).digest;
  // This is where the earlier cases placed their actor table; with a count of 0 it must not affect
  // the digest.
  ram[0x100000] ^= 1;  // outside every block
  EXPECT_EQ(od_native_render_baseline_sample(ram, 0x200000).digest, none);
  ram[0xAF990] ^= 1;  // a camera block
  EXPECT_NE(od_native_render_baseline_sample(ram, 0x200000).digest, none);
  EXPECT_EQ(od_native_render_baseline_sample(ram, 0x100000).error, 1u);
}

}  // namespace
