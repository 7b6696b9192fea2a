// The self-check's comparisons and its masher on their own: the part
// names in their order, the register comparison's cut at twelve, and the
// masher's silence while no window may use it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/selfcheck/selfcheck.h"

TEST(Selfcheck, PartComparisonNamesEveryComparedPartInOrder) {
  SelfcheckFrameRecord a{}, b{};
  char text[128];
  EXPECT_EQ(psx_selfcheck_diff_parts(&a, &b, text), 0);
  EXPECT_STREQ(text, "");
  // core and the fifth serial-port part are not compared.
  b.core.core = 1;
  b.sio.part[4] = 1;
  EXPECT_EQ(psx_selfcheck_diff_parts(&a, &b, text), 0);
  b.core = {1, 1, 1, 1, 1, 1};
  b.av = b.aux = b.cd = b.spad = b.dma = 1;
  for (int i = 0; i < 4; ++i) b.sio.part[i] = 1;
  EXPECT_EQ(psx_selfcheck_diff_parts(&a, &b, text), 14);
  EXPECT_STREQ(text, "cpu,clk,tim,ram,dirty,av,aux,cd,spad,dma,sioR,sioP,sioM,sioT");
}

TEST(Selfcheck, RegisterComparisonStopsAfterTwelve) {
  struct Case {
    int differing;
    const char* tail;
  };
  const Case cases[] = {
      {0, "corvane: selfcheck t gpr_diff n=0 (none)\n"},
      {2, "corvane: selfcheck t gpr_diff n=2 r1=00000000/00000001 r2=00000000/00000002\n"},
      {13, "r12=00000000/0000000c ...\n"},
  };
  for (const Case& c : cases) {
    uint32_t a[32] = {}, b[32] = {};
    for (int r = 1; r <= c.differing; ++r) b[r] = uint32_t(r);
    testing::internal::CaptureStderr();
    psx_selfcheck_gpr_diff(a, b, "t");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(line.size() >= std::strlen(c.tail) && line.compare(line.size() - std::strlen(c.tail),
                                                                   std::string::npos, c.tail) == 0)
        << line;
    if (c.differing == 13) {
      EXPECT_EQ(line.rfind("corvane: selfcheck t gpr_diff n=12 r1=", 0), 0u) << line;
      EXPECT_EQ(line.find("r13="), std::string::npos) << line;
    }
  }
}

TEST(Selfcheck, OffItAnswersNothing) {
  psx_selfcheck_reset();
  uint16_t word = 0x1234;
  EXPECT_EQ(psx_selfcheck_enabled(), 0);
  EXPECT_EQ(psx_selfcheck_mash_override(&word), 0);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(psx_selfcheck_resim_active(), 0);
}
