// The translator's decoding, the image rules of the test ROM (where copied
// code is named, keyed and labelled) and the resume labels it finds.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/translator/analysis.h"
#include "tools/translator/decode.h"
#include "tools/translator/image.h"

namespace {

using xlate::Op;

TEST(TranslatorDecode, OperationsAndTickMasks) {
  struct Case {
    uint32_t word;
    Op op;
    uint32_t mask;  // registers the cycle tick names
  } cases[] = {
      {0x00851021, Op::ADDU, 1u << 2 | 1u << 4 | 1u << 5},  // addu v0, a0, a1
      {0x00094080, Op::SLL, 1u << 8 | 1u << 9},             // sll t0, t1, 2
      {0x24820008, Op::ADDIU, 1u << 2 | 1u << 4},           // addiu v0, a0, 8
      {0x3C088001, Op::LUI, 1u << 8},                       // lui t0, 0x8001
      {0x8C820000, Op::LW, 1u << 4},                        // lw v0, 0(a0): the base only
      {0xAC850004, Op::SW, 1u << 4 | 1u << 5},              // sw a1, 4(a0)
      {0x0C004000, Op::JAL, 1u << 31},                      // jal: the implicit r31
      {0x04910002, Op::BGEZAL, 1u << 4 | 1u << 31},         // bgezal a0
      {0x03E00008, Op::JR, 1u << 31 | 1u},                  // jr ra (rd field r0)
      {0x00001010, Op::MFHI, 1u << 2},                      // mfhi v0
      {0x40026000, Op::MFC0, 0},                            // mfc0 v0, sr
      {0x48820800, Op::MTC2, 0},                            // mtc2 v0, $1
      {0xC8820000, Op::LWC2, 0},                            // lwc2 $2, 0(a0)
      {0x4A180001, Op::COP2, 0},                            // rtps
      {0x42000010, Op::RFE, 0},
      {0x0000000C, Op::SYSCALL, 0},
      {0xC0820000, Op::RESERVED, 0},                        // ll: MIPS II
      {0x46000000, Op::RESERVED, 0},                        // floating point
  };
  for (const Case& c : cases) {
    const xlate::Insn in = xlate::decode(c.word);
    EXPECT_EQ(in.op, c.op) << std::hex << c.word;
    EXPECT_EQ(xlate::tick_mask(in), c.mask) << std::hex << c.word;
  }
}

TEST(TranslatorImage, CopiedBiosCodeIsNamedByRomAndKeyedByItsRules) {
  xlate::Image rom;
  std::string error;
  ASSERT_TRUE(rom.load(xlate::Kind::Bios, "TestROM", TESTROM_ELF, error)) << error;
  const auto* kernel = rom.elf.find_symbol("k_flush_cache");
  const auto* shell = rom.elf.find_symbol("shell_main");
  const auto* boot = rom.elf.find_symbol("boot");
  ASSERT_TRUE(kernel && shell && boot);
  const uint32_t k = kernel->value, s = shell->value, b = boot->value;
  EXPECT_EQ(rom.section_of(k)->role, xlate::Role::Kernel);
  EXPECT_EQ(rom.section_of(s)->role, xlate::Role::Shell);
  EXPECT_EQ(rom.section_of(b)->role, xlate::Role::Rom);
  // Kernel: named and keyed by RAM address, labelled by its ROM copy (KSEG1).
  EXPECT_EQ(rom.name_address(k), k & 0x1FFFFFFF);
  EXPECT_EQ(rom.key_address(k), k & 0x1FFFFFFF);
  EXPECT_EQ(rom.label_value(k) & 0xFFF00000, 0xBFC00000u);
  EXPECT_EQ(rom.function_name(k), "TestROM_func_" + xlate::hex8(k & 0x1FFFFFFF));
  // Shell: named, keyed and labelled by its ROM copy.
  EXPECT_EQ(rom.name_address(s), rom.label_value(s) & 0x1FFFFFFF);
  EXPECT_EQ(rom.key_address(s) & 0xFFF00000, 0x1FC00000u);
  // ROM code: its physical address.
  EXPECT_EQ(rom.name_address(b), b & 0x1FFFFFFF);
  EXPECT_EQ(rom.label_value(b), b);
}

std::vector<uint32_t> labels_of(const std::vector<xlate::Unit>& units, uint32_t entry) {
  for (const auto& u : units)
    if (u.start == entry) return std::vector<uint32_t>(u.labels.begin(), u.labels.end());
  return {0xDEAD};
}

TEST(TranslatorLabels, BranchTargetsAndTableTargets) {
  xlate::Image branches;
  std::string error;
  ASSERT_TRUE(branches.load(xlate::Kind::Game, "game", BRANCHES_ELF, error)) << error;
  const auto units = xlate::build_units(branches);
  const auto* loop = branches.elf.find_symbol("count_loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(labels_of(units, loop->value), std::vector<uint32_t>{loop->value + 4});  // the loop's target

  // A switch through a table of code addresses in data: every target is a
  // label, so the jump through the table can be dispatched.
  const auto* sym = branches.elf.find_symbol("branch_case");
  const auto* table = branches.elf.find_symbol("branch_kinds");
  ASSERT_TRUE(sym && table);
  const auto found = labels_of(units, sym->value);
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t target = branches.word(table->value + 4 * i);
    EXPECT_NE(std::find(found.begin(), found.end(), target), found.end()) << std::hex << target;
  }
}

}  // namespace
