// Shared set-up of the translated-code tests: machines on the test ROM or on
// the BIOS fixture, guest symbols from the fixtures' ELF files, overlay
// images placed in RAM, and the generated fixture functions by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "tools/common/elf32.h"
#include "translated_doubles.h"

extern "C" {
PSX_DATA const PsxBiosBackend EdgeROM_psx_bios_backend;
void EdgeROM_func_1FC00180(PsxCpuContext*);  // edge_store
void EdgeROM_func_1FC001C0(PsxCpuContext*);  // edge_addi8
void EdgeROM_func_1FC00200(PsxCpuContext*);  // edge_loop
void EdgeROM_func_1FC00240(PsxCpuContext*);  // edge_calls
void EdgeROM_func_1FC00280(PsxCpuContext*);  // edge_plain
void func_80010100(PsxCpuContext*);          // game_store
void func_80010280(PsxCpuContext*);          // game_cycles
void func_80010380(PsxCpuContext*);          // game_alias_outer
void func_80010384(PsxCpuContext*);          // game_alias_inner
void func_800103C0(PsxCpuContext*);          // game_untranslated
}

namespace fixture {

// The address of a symbol in a guest ELF file (0 when absent).
inline uint32_t symbol(const char* elf_path, const char* name) {
  tools::Elf32File elf;
  std::string error;
  if (!elf.load(elf_path, error)) return 0;
  const tools::ElfSymbol* s = elf.find_symbol(name);
  return s ? s->value : 0;
}

inline std::vector<uint8_t> file_bytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Guest RAM bytes at a physical address, written as run-time code (as a
// DMA transfer writes an overlay).
inline void poke(uint32_t phys, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), memory_get_ram_ptr() + phys);
  dirty_ram_mark_executable_range(phys, uint32_t(bytes.size()));
}

// A machine on the BIOS fixture, with the edge game's text in RAM.
class EdgeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    doubles::reset();
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, EDGE_ROM_IMAGE, &EdgeROM_psx_bios_backend, error)) << error;
    uint32_t entry = 0;
    ASSERT_TRUE(guest::load_exe(EDGE_GAME_IMAGE, entry, error)) << error;
    ctx.gpr[29] = 0x801FFF00;
  }
  PsxCpuContext ctx;
};

// A machine on the test ROM after a boot with no program: the kernel is in
// RAM and the shell has run once.
class BootedTestRom : public ::testing::Test {
 protected:
  void SetUp() override {
    doubles::reset();
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_IMAGE, "TESTROM", error)) << error;
    guest::run_from_reset(ctx);
    ASSERT_NE(guest::console().find("shell: no program"), std::string::npos) << guest::console();
    doubles::reset();
  }
  uint32_t rom_symbol(const char* name) { return symbol(TESTROM_ELF, name); }
  PsxCpuContext ctx;
};

}  // namespace fixture
