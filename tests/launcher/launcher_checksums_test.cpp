// The launcher's digests against the published test vectors.
#include <gtest/gtest.h>

#include <string>

#include "digest_text.h"
#include "launcher/core/patching/launcher_checksums.h"

namespace {

TEST(LauncherChecksums, Crc32AndSha256) {
  EXPECT_EQ(valethui_crc32_compute("123456789", 9), 0xCBF43926u);
  // A null pointer is allowed together with length 0; the same holds for the SHA-256 call below.
  EXPECT_EQ(valethui_crc32_compute(nullptr, 0), 0u);
  uint8_t digest[32];
  valethui_sha256_compute(nullptr, 0, digest);
  const uint8_t empty[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                             0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                             0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
  // Compared as strings so that all 32 bytes are checked in one expectation.
  EXPECT_EQ(std::string(digest, digest + 32), std::string(empty, empty + 32));
}

TEST(LauncherChecksums, Sha1) {
  // SHA-1 adds one marker byte and eight length bytes: 55 + 9 = 64 fills a block exactly, while 56
  // + 9 = 65 runs over into another.
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55 bytes end in one final block, 56 need a second, 64 fill a block.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  // The length goes into the message, since a failed digest alone does not tell which input it
  // was.
  for (const Case& c : cases) EXPECT_EQ(sha1_text(c.input), c.digest) << c.input.size() << " bytes";
  // The other 17 bytes are zero. F0 and 0F catch swapped digits and a lost leading zero, and the
  // letters must come out in lower case.
  const uint8_t high[20] = {0xF0, 0x0F, 0xAB};
  // Two digits for each of the 20 bytes, and the terminator.
  char hex[41];
  valethui_sha1_hex(high, hex);
  EXPECT_STREQ(hex, "f00fab0000000000000000000000000000000000");
}

}  // namespace
