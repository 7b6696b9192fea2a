// ELF32 little-endian reader; every offset is bounds-checked against the file
// so that a truncated or corrupt object gives an error, never a bad read.
#include "tools/common/elf32.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace tools {
namespace {

uint32_t rd32(const std::vector<uint8_t>& b, size_t o) {
  // Each byte is widened to uint32_t before its shift, as a byte of 0x80 or more shifted by 24
  // would not fit a signed int. Callers check the range first.
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
uint16_t rd16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

// Subtracting only after off is known to fit avoids wraparound. With 100 bytes, off 90 and len 20,
// 20 <= 10 fails. An empty range at the very end passes.
bool in_file(const std::vector<uint8_t>& b, uint64_t off, uint64_t len) {
  return off <= b.size() && len <= b.size() - off;
}

std::string str_at(const std::vector<uint8_t>& b, uint32_t table_off, uint32_t table_size, uint32_t idx) {
  if (idx >= table_size || !in_file(b, table_off, table_size)) return {};
  const char* p = reinterpret_cast<const char*>(b.data() + table_off + idx);
  // strnlen stops at the table's end, so a last name without a terminator is cut there.
  return std::string(p, strnlen(p, table_size - idx));
}

}  // namespace

bool Elf32File::load(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!parse(std::move(bytes), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Takes over the bytes, then reads header, segments, sections and symbols in that order. The
// results are meant for use only after it returns true.
bool Elf32File::parse(std::vector<uint8_t> bytes, std::string& error) {
  bytes_ = std::move(bytes);
  const auto& b = bytes_;
  // 52 bytes is the whole ELF32 header, which covers the fixed-offset reads below. The literal is
  // split because E would otherwise be read as part of the hex escape.
  if (b.size() < 52 || std::memcmp(b.data(), "\x7F" "ELF", 4) != 0) {
    error = "not an ELF file";
    return false;
  }
  if (b[4] != 1 || b[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return false;
  }
  machine_ = rd16(b, 18);
  entry_ = rd32(b, 24);
  const uint32_t phoff = rd32(b, 28), shoff = rd32(b, 32);
  const uint16_t phentsize = rd16(b, 42), phnum = rd16(b, 44);
  const uint16_t shentsize = rd16(b, 46), shnum = rd16(b, 48), shstrndx = rd16(b, 50);

  segments_.clear();
  // Entries may be larger than 32 bytes, so the loop steps by phentsize. The 64-bit product cannot
  // overflow.
  if (phnum && (phentsize < 32 || !in_file(b, phoff, uint64_t(phentsize) * phnum))) {
    error = "program headers run past the end of the file";
    return false;
  }
  for (uint32_t i = 0; i < phnum; ++i) {
    const size_t o = phoff + size_t(i) * phentsize;
    // The braces fill ElfSegment in declaration order, which must stay the order of the file's
    // fields.
    ElfSegment s{rd32(b, o), rd32(b, o + 4), rd32(b, o + 8), rd32(b, o + 12),
                 rd32(b, o + 16), rd32(b, o + 20), rd32(b, o + 24)};
    if (s.type == kPtLoad && !in_file(b, s.offset, s.filesz)) {
      error = "a loadable segment runs past the end of the file";
      return false;
    }
    segments_.push_back(s);
  }

  sections_.clear();
  if (shnum && (shentsize < 40 || !in_file(b, shoff, uint64_t(shentsize) * shnum))) {
    error = "section headers run past the end of the file";
    return false;
  }
  // Keeps link and entsize, which ElfSection lacks, for the symbol pass.
  struct Raw { uint32_t name, type, flags, addr, offset, size, link, entsize; };
  std::vector<Raw> raw;
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t o = shoff + size_t(i) * shentsize;
    raw.push_back({rd32(b, o), rd32(b, o + 4), rd32(b, o + 8), rd32(b, o + 12), rd32(b, o + 16),
                   rd32(b, o + 20), rd32(b, o + 24), rd32(b, o + 36)});
    // A NOBITS section takes no file space, so its size is not checked.
    if (raw.back().type != kShtNobits && !in_file(b, raw.back().offset, raw.back().size)) {
      error = "a section runs past the end of the file";
      return false;
    }
  }
  // Resolved after all headers are read, since the name table can come after the sections it
  // names.
  const Raw* names = shstrndx < raw.size() ? &raw[shstrndx] : nullptr;
  for (const Raw& r : raw) {
    ElfSection s;
    s.name = names ? str_at(b, names->offset, names->size, r.name) : std::string();
    s.type = r.type;
    s.flags = r.flags;
    s.addr = r.addr;
    s.offset = r.offset;
    s.size = r.size;
    sections_.push_back(s);
  }

  symbols_.clear();
  for (const Raw& r : raw) {
    if (r.type != kShtSymtab || r.link >= raw.size()) continue;
    const Raw& strtab = raw[r.link];
    // Entry 0 is the reserved null symbol: 64 bytes of 16-byte entries give count 4 and symbols 1
    // to 3.
    const uint32_t count = r.entsize >= 16 ? r.size / r.entsize : 0;
    for (uint32_t i = 1; i < count; ++i) {
      const size_t o = r.offset + size_t(i) * r.entsize;
      ElfSymbol sym;
      sym.name = str_at(b, strtab.offset, strtab.size, rd32(b, o));
      sym.value = rd32(b, o + 4);
      sym.size = rd32(b, o + 8);
      // One byte packs both: 0x12 gives type 2 and bind 1.
      sym.type = b[o + 12] & 0xF;
      sym.bind = b[o + 12] >> 4;
      sym.shndx = rd16(b, o + 14);
      symbols_.push_back(std::move(sym));
    }
  }
  return true;
}

// The first match wins; the pointer lasts until the next parse.
const ElfSection* Elf32File::find_section(const std::string& name) const {
  for (const auto& s : sections_)
    if (s.name == name) return &s;
  return nullptr;
}

const ElfSymbol* Elf32File::find_symbol(const std::string& name) const {
  for (const auto& s : symbols_)
    if (s.name == name) return &s;
  return nullptr;
}

uint32_t Elf32File::word_at(const ElfSection& s, uint32_t addr) const {
  // For a section at 0x1000 with file offset 0x200, address 0x1008 reads from 0x208.
  return rd32(bytes_, s.offset + (addr - s.addr));
}

}  // namespace tools
