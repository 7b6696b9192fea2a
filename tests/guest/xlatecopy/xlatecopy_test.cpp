// Translation at dispatch end to end: the xlatecopy program, translated and
// booted through the test ROM with a translations folder the test writes.
// The string handed to show() is replaced by its translated copy from the
// ring in mod memory, and show() prints it intact after using 4 KiB of its
// own stack (where a copy below the stack pointer would have been).
#include <gtest/gtest.h>

#include <string>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "mods/runtime/xlate/text_xlate.h"

namespace {

TEST(GuestXlateCopy, TheTranslatedStringSurvivesTheCalleesStack) {
  unsetenv("PSX_LANG");
  TempDir dir;
  dir.write("translations/t.toml", "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"OK\"\n");
  testing::internal::CaptureStderr();
  text_xlate_init(dir.path().string().c_str(), "en");
  text_xlate_set_language("en");
  testing::internal::GetCapturedStderr();
  ASSERT_NE(text_xlate_table().copy_ring, 0u);

  std::string error;
  PsxCpuContext ctx;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  guest::run_from_reset(ctx);
  EXPECT_NE(guest::console().find("xlatecopy: 82 6e 82 6a (55)\n"), std::string::npos) << guest::console();
  EXPECT_NE(guest::console().find("PASS xlatecopy"), std::string::npos) << guest::console();
  EXPECT_GE(text_xlate_table().hits, 1u);
}

}  // namespace
