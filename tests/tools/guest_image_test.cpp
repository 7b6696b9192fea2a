// A guest program built by the cross toolchain: its PS-X EXE header agrees
// with its ELF, and the body is padded to whole sectors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/common/elf32.h"

namespace {

uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

TEST(GuestImage, ExeHeaderMatchesElf) {
  tools::Elf32File elf;
  std::string error;
  ASSERT_TRUE(elf.load(HELLO_ELF, error)) << error;
  EXPECT_EQ(elf.machine(), 8);  // EM_MIPS
  ASSERT_NE(elf.find_symbol("_start"), nullptr);
  EXPECT_EQ(elf.entry(), elf.find_symbol("_start")->value);

  std::ifstream f(HELLO_EXE, std::ios::binary);
  std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(exe.size(), 4096u);
  EXPECT_EQ(std::memcmp(exe.data(), "PS-X EXE", 8), 0);
  EXPECT_EQ(rd32(exe, 0x10), elf.entry());
  EXPECT_EQ(rd32(exe, 0x18), 0x80010000u);
  EXPECT_EQ(rd32(exe, 0x1C) % 2048, 0u);
  EXPECT_EQ(exe.size(), 2048 + rd32(exe, 0x1C));
  // The body starts with the program's first instruction word.
  const auto* text = elf.find_section(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(rd32(exe, 2048), elf.word_at(*text, text->addr));
}

TEST(GuestImage, ElfReaderRejectsTruncatedFiles) {
  std::ifstream f(HELLO_ELF, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (size_t keep : {size_t(0), size_t(10), size_t(60), bytes.size() / 2}) {
    tools::Elf32File elf;
    std::string error;
    EXPECT_FALSE(elf.parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep), error)) << keep;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
