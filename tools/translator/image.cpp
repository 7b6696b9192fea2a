// Image model (see image.h). Functions are the STT_FUNC symbols of code
// sections, global untyped symbols there (assembly entry labels) and the ELF
// entry point; a symbol without a size reaches the next function or the end
// of its section.
#include "tools/translator/image.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace xlate {

// Loads a guest ELF into sections and functions, then answers questions about run addresses: the
// word there, and the ROM address, name or label that goes with it. load must succeed first; it
// sorts the sections and then calls find_functions, which looks them up through section_of. The
// later queries use the same lookup and fall back to 0 or to the run address itself when no
// section holds it. hex8 supplies the fixed eight-digit form used in names.
std::string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

namespace {

// Drops the top three address bits, so the KSEG0 and KSEG1 forms of an address compare equal.
constexpr uint32_t kPhys = 0x1FFFFFFF;
constexpr uint32_t kRomBase = 0x1FC00000;
constexpr uint8_t kStbGlobal = 1;
constexpr uint8_t kSttNotype = 0;
constexpr uint16_t kShnLoReserve = 0xFF00;

// Accepts any segment's view of the 512 KiB ROM: 0xBFC00000 masks to 0x1FC00000 and passes.
bool in_rom(uint32_t a) { return (a & kPhys) >= kRomBase && (a & kPhys) < kRomBase + 0x80000; }

}  // namespace

bool Image::load(Kind k, const std::string& n, const std::string& elf_path, std::string& error) {
  kind = k;
  name = n;
  if (!elf.load(elf_path, error)) return false;
  // 8 is EM_MIPS.
  if (elf.machine() != 8) {
    error = elf_path + ": not a MIPS ELF file";
    return false;
  }
  for (const auto& s : elf.sections()) {
    // Sections without file contents, such as .bss, are left out, so word() reads 0 there.
    if (!(s.flags & tools::kShfAlloc) || s.type != tools::kShtProgbits || s.size == 0) continue;
    CodeSection cs;
    cs.name = s.name;
    cs.vma = s.addr;
    cs.lma = s.addr;
    cs.size = s.size;
    cs.file_offset = s.offset;
    cs.exec = (s.flags & tools::kShfExecinstr) != 0;
    for (const auto& seg : elf.segments()) {
      if (seg.type != tools::kPtLoad) continue;
      // A segment at file offset 0x1000 with paddr 0x1FC10000 gives a section at offset 0x1200 the
      // load address 0x1FC10200.
      if (s.offset >= seg.offset && s.offset - seg.offset < seg.filesz) cs.lma = seg.paddr + (s.offset - seg.offset);
    }
    if (kind != Kind::Bios) cs.role = Role::Ram;
    else if (in_rom(cs.vma)) cs.role = Role::Rom;
    else if ((cs.vma & kPhys) < 0x10000) cs.role = Role::Kernel;
    else cs.role = Role::Shell;
    // Code copied to RAM takes its image address from lma, so a BIOS section needs a ROM address
    // in one of the two.
    if (kind == Kind::Bios && cs.role != Role::Rom && !in_rom(cs.lma)) {
      error = elf_path + ": section " + cs.name + " runs in RAM but is not loaded from the ROM";
      return false;
    }
    // Summed in 64 bits so that it cannot wrap; word() indexes the file bytes relying on this
    // check.
    if (uint64_t(cs.file_offset) + cs.size > elf.bytes().size()) {
      error = elf_path + ": section " + cs.name + " runs past the end of the file";
      return false;
    }
    sections.push_back(cs);
  }
  std::sort(sections.begin(), sections.end(), [](const CodeSection& a, const CodeSection& b) { return a.vma < b.vma; });
  return find_functions(error);
}

bool Image::find_functions(std::string& error) {
  struct Sym {
    uint32_t start, size;
  };
  std::vector<Sym> syms;
  auto add = [&](uint32_t a, uint32_t size) {
    // Keeps aligned starts in executable sections only, which is why section_of below cannot
    // return null.
    const CodeSection* s = section_of(a);
    if (s && s->exec && (a & 3) == 0) syms.push_back({a, size});
  };
  for (const auto& sym : elf.symbols()) {
    if (sym.shndx == 0 || sym.shndx >= kShnLoReserve) continue;  // undefined or absolute
    if (sym.type == tools::kSttFunc || (sym.type == kSttNotype && sym.bind == kStbGlobal)) add(sym.value, sym.size);
  }
  if (kind != Kind::Overlay) add(elf.entry(), 0);  // an overlay is entered through its own table
  std::sort(syms.begin(), syms.end(), [](const Sym& a, const Sym& b) {
    // At equal starts the largest size comes first, so the duplicate check keeps a sized symbol
    // over a sizeless alias.
    return a.start != b.start ? a.start < b.start : a.size > b.size;
  });
  std::set<uint32_t> seen;
  for (size_t i = 0; i < syms.size(); ++i) {
    if (!seen.insert(syms[i].start).second) continue;
    const CodeSection* s = section_of(syms[i].start);
    const uint32_t section_end = s->vma + s->size;
    uint32_t end = syms[i].start + syms[i].size;
    if (syms[i].size == 0) {
      end = section_end;
      for (size_t j = i + 1; j < syms.size(); ++j)
        if (syms[j].start > syms[i].start) {
          end = std::min(section_end, syms[j].start);
          break;
        }
    }
    end = std::min(end, section_end);
    // Rounds up to a whole instruction: 0x80010006 becomes 0x80010008.
    end = (end + 3) & ~3u;
    functions.push_back({syms[i].start, end});
  }
  if (functions.empty()) {
    error = name + ": no functions in the symbol table";
    return false;
  }
  return true;
}

const CodeSection* Image::section_of(uint32_t run) const {
  // The unsigned difference checks both bounds at once: an address below vma wraps to a huge value
  // and fails.
  for (const auto& s : sections)
    if (run - s.vma < s.size) return &s;
  return nullptr;
}

bool Image::has_word(uint32_t run) const {
  const CodeSection* s = section_of(run);
  return s && run + 4 <= s->vma + s->size;
}

uint32_t Image::word(uint32_t run) const {
  const CodeSection* s = section_of(run);
  if (!s || run + 4 > s->vma + s->size) return 0;
  const auto& b = elf.bytes();
  const size_t o = s->file_offset + (run - s->vma);
  // Assembled from bytes in little-endian order, whatever the host's own order.
  return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}

uint32_t Image::image_address(uint32_t run) const {
  const CodeSection* s = section_of(run);
  return s ? run - s->vma + s->lma : run;
}

uint32_t Image::name_address(uint32_t run) const {
  if (kind != Kind::Bios) return run;
  const CodeSection* s = section_of(run);
  // Kernel code keeps its physical run address: 0xA0000500 is printed as 00000500.
  if (s && s->role == Role::Kernel) return run & kPhys;
  return image_address(run) & kPhys;
}

uint32_t Image::key_address(uint32_t run) const { return name_address(run); }

uint32_t Image::label_value(uint32_t run) const { return kind == Kind::Bios ? image_address(run) : run; }

std::string Image::function_name(uint32_t run) const {
  switch (kind) {
    case Kind::Bios: return name + "_func_" + hex8(name_address(run));
    case Kind::Game: return "func_" + hex8(run);
    case Kind::Overlay: return overlay_prefix + "func_" + hex8(run);
  }
  return {};
}

std::string Image::alias_body_name(uint32_t run) const {
  switch (kind) {
    case Kind::Bios: return name + "_alias_body_" + hex8(name_address(run));
    case Kind::Game: return "psx_alias_body_" + hex8(run);
    case Kind::Overlay: return overlay_prefix + "alias_body_" + hex8(run);
  }
  return {};
}

}  // namespace xlate
