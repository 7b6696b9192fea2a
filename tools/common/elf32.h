// Reader for the little-endian 32-bit ELF files that the MIPS cross toolchain
// writes: section headers with their names, program headers and the symbol
// table. Host tools use it to turn guest programs into images and to translate
// their code. The whole file is held in memory; views point into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;    // run address
  uint32_t offset = 0;  // file offset of the contents
  uint32_t size = 0;
};

struct ElfSegment {
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t vaddr = 0;  // run address
  uint32_t paddr = 0;  // load address (differs for code copied before it runs)
  uint32_t filesz = 0;
  uint32_t memsz = 0;
  uint32_t flags = 0;
};

struct ElfSymbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;  // STT_*
  uint8_t bind = 0;  // STB_*
  uint16_t shndx = 0;
};

constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShfAlloc = 0x2;
constexpr uint32_t kShfExecinstr = 0x4;
constexpr uint32_t kPtLoad = 1;
constexpr uint8_t kSttFunc = 2;

class Elf32File {
 public:
  bool load(const std::string& path, std::string& error);
  bool parse(std::vector<uint8_t> bytes, std::string& error);

  uint32_t entry() const { return entry_; }
  uint16_t machine() const { return machine_; }
  const std::vector<ElfSection>& sections() const { return sections_; }
  const std::vector<ElfSegment>& segments() const { return segments_; }
  const std::vector<ElfSymbol>& symbols() const { return symbols_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  const ElfSection* find_section(const std::string& name) const;
  const ElfSymbol* find_symbol(const std::string& name) const;
  // Little-endian word of a section's contents at a run address inside it.
  uint32_t word_at(const ElfSection& s, uint32_t addr) const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t entry_ = 0;
  uint16_t machine_ = 0;
  std::vector<ElfSection> sections_;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSymbol> symbols_;
};

}  // namespace tools
