// Published vectors for CRC-32 and SHA-256, and the piecewise forms that
// callers use when hashing data that arrives in parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/util/checksum.h"

namespace {

std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string sha256_hex(const std::string& msg) {
  uint8_t out[32];
  psx_sha256_compute(msg.data(), msg.size(), out);
  return hex(out, 32);
}

TEST(Crc32, KnownValues) {
  struct Case { std::string input; uint32_t crc; } cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32_compute(c.input.data(), c.input.size()), c.crc) << c.input;
}

TEST(Crc32, PiecewiseUpdateEqualsWhole) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
  for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(513), data.size()}) {
    uint32_t reg = crc32_update(0xFFFFFFFFu, data.data(), split);
    reg = crc32_update(reg, data.data() + split, data.size() - split);
    EXPECT_EQ(~reg, crc32_compute(data.data(), data.size())) << "split at " << split;
  }
}

// Every SHA-256 case runs through the portable rounds and through the CPU's
// SHA extensions (skipped where the CPU has none).
class Sha256 : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (psx_sha256_set_accelerated(GetParam()) != int(GetParam())) GTEST_SKIP() << "no SHA extensions";
  }
  void TearDown() override { psx_sha256_set_accelerated(1); }
};
INSTANTIATE_TEST_SUITE_P(Rounds, Sha256, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "cpu" : "portable"; });

TEST_P(Sha256, Fips180Vectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Messages whose final block holds 55, 56 and 63 bytes: from 56 on, the
// padding needs a second compression.
TEST_P(Sha256, PaddingAroundTheLengthField) {
  struct Case { size_t len; const char* digest; } cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(std::string(c.len, 'a')), c.digest) << c.len;
}

TEST_P(Sha256, UpdatesSplitAcrossBlocksEqualOneUpdate) {
  std::string msg(200, '\0');
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = char(i * 13 + 1);
  const std::string whole = sha256_hex(msg);
  for (size_t split : {size_t(1), size_t(60), size_t(64), size_t(65), size_t(130), size_t(192)}) {
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, msg.data(), split);
    psx_sha256_update(&ctx, msg.data() + split, msg.size() - split);
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    EXPECT_EQ(hex(out, 32), whole) << "split at " << split;
  }
}

// An empty piece may come as a null pointer (an empty vector's data), at the
// start of a message or in the middle of a partly filled block.
TEST_P(Sha256, EmptyPiecesWithoutDataChangeNothing) {
  uint8_t out[32];
  psx_sha256_compute(nullptr, 0, out);
  EXPECT_EQ(hex(out, 32), sha256_hex(""));
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, "abc", 3);
  psx_sha256_update(&ctx, nullptr, 0);
  psx_sha256_final(&ctx, out);
  EXPECT_EQ(hex(out, 32), sha256_hex("abc"));
}

}  // namespace

// Both round implementations agree on every length up to five blocks of
// varied bytes, whole and fed in uneven pieces.
TEST(Sha256Rounds, CpuAndPortableAgree) {
  if (!psx_sha256_set_accelerated(1)) GTEST_SKIP() << "no SHA extensions";
  std::vector<uint8_t> msg(320);
  uint32_t x = 0x12345678;
  for (uint8_t& b : msg) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const auto digest = [&](size_t len, bool cpu) {
    psx_sha256_set_accelerated(cpu);
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    for (size_t at = 0, piece = 1; at < len; at += piece, piece = piece * 3 % 97 + 1)
      psx_sha256_update(&ctx, msg.data() + at, std::min(piece, len - at));
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    return hex(out, 32);
  };
  for (size_t len = 0; len <= msg.size(); ++len) EXPECT_EQ(digest(len, true), digest(len, false)) << len;
  psx_sha256_set_accelerated(1);
}
