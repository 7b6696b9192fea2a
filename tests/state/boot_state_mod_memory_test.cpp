// Savestates of a machine with mod memory (a program of its own: mod
// memory, once allocated, stays for the whole process): the 21-section
// layout, the mod memory content restored, and the section-21 rules of the
// loader, including the older images that carry it as a second section 19.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

uint32_t hd_bytes() { return 0; }
void hd_write(void*) {}
int hd_read(const void*, uint64_t size) { return size == 0; }
void hd_reset() {}
const BootStateHdTextureHooks kHd = {hd_bytes, hd_write, hd_read, hd_reset};

constexpr uint32_t kModWord = 0x9F000000;

}  // namespace

class ModMemoryState : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_init(ctx);
    static const uint32_t base = psx_mod_memory_alloc(64, 4);
    ASSERT_EQ(base, kModWord);
    boot_state_set_hd_texture_hooks(&kHd);
    psx_write_word(kModWord, 0x11223344);
  }
  PsxCpuContext ctx;
};

TEST_F(ModMemoryState, TwentyFourSectionsWithModMemoryAfterTheScratchpadAndHdBeforeTheCheck) {
  const std::vector<uint8_t> image = save(ctx);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(get32(image, 28), 24u);
  EXPECT_EQ(get32(image, 104), psx_mod_memory_layout_cookie());
  EXPECT_NE(psx_mod_memory_layout_cookie(), 0u);
  const std::vector<uint32_t> ids = {1, 24, 19, 2, 18, 3, 21, 4, 5, 6, 7, 8, 17, 9, 10, 23, 11, 12, 13, 15, 16, 14, 20, 22};
  EXPECT_EQ(Image(image).ids(), ids);

  psx_write_word(kModWord, 0);
  ASSERT_EQ(load(image, ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(psx_read_word(kModWord), 0x11223344u);
}

TEST_F(ModMemoryState, ModMemorySectionIsRequiredAndMayComeAsASecondGteSection) {
  Image image(save(ctx));
  psx_write_word(kModWord, 0x55);
  Image missing = image;
  std::erase_if(missing.sections, [](const Image::Section& s) { return s.id == 21; });
  EXPECT_EQ(load(missing.bytes(), ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State data is incomplete or damaged");
  EXPECT_EQ(psx_read_word(kModWord), 0x55u);

  Image older = image;
  older.get(21)->id = 19;
  ASSERT_EQ(load(older.bytes(), ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(psx_read_word(kModWord), 0x11223344u);

  Image third = older;
  third.sections.insert(third.sections.end() - 1, *third.get(19));  // before the check, which stays last
  psx_write_word(kModWord, 0x55);
  EXPECT_EQ(load(third.bytes(), ctx), 0);
  EXPECT_STREQ(boot_state_last_load_error(), "State data is incomplete or damaged");
  EXPECT_EQ(psx_read_word(kModWord), 0x55u);
}
