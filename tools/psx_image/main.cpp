// psx_image: turns a guest program into the files the console loads.
//   psx_image exe <program.elf> <program.bin> <out.exe>
//       wraps the raw image (objcopy -O binary of the ELF) in a PS-X EXE header:
//       entry and gp from the ELF, load address of its first loadable segment,
//       BSS from __bss_start/_end, stack at the top of the 2 MiB of RAM; the
//       text is padded to whole 2048-byte sectors as disc loaders expect.
//   psx_image rom <rom.bin> <out.rom>
//       pads a ROM image to the console's 512 KiB, refusing a larger one.
//   psx_image symbols <program.elf> <prefix> <out.h>
//       writes a C header with the address of every symbol whose name starts
//       with the prefix (local or global) as NAME, and for those inside
//       code the instruction word there as NAME_WORD, so that tests take
//       guest code sites from the program instead of copying them by hand.
//   psx_image fill <program.elf> <in> <out>
//       copies the text file in to out with every @sym:NAME@ replaced by the
//       address of the program's symbol NAME and every @word:NAME@ by the
//       instruction word there (0x and eight upper-case hex digits), so that
//       a configuration names guest code sites by symbol; a name the
//       program lacks, a word outside its code, or a marker left open, is an
//       error.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/elf32.h"

namespace {

constexpr uint32_t kRomSize = 512 * 1024;
constexpr uint32_t kDefaultStack = 0x801FFF00;

bool read_file(const char* path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const char* path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

void put32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}

int fail(const std::string& msg) {
  std::fprintf(stderr, "psx_image: %s\n", msg.c_str());
  return 1;
}

int make_exe(const char* elf_path, const char* bin_path, const char* out_path) {
  tools::Elf32File elf;
  std::string error;
  if (!elf.load(elf_path, error)) return fail(error);
  std::vector<uint8_t> body;
  if (!read_file(bin_path, body)) return fail(std::string("cannot read ") + bin_path);
  if (body.empty()) return fail("empty program image");

  uint32_t load = 0xFFFFFFFF;
  for (const auto& seg : elf.segments())
    if (seg.type == tools::kPtLoad && seg.filesz && seg.vaddr < load) load = seg.vaddr;
  if (load == 0xFFFFFFFF) return fail("no loadable segment");

  body.resize((body.size() + 2047) / 2048 * 2048, 0);
  std::vector<uint8_t> exe(2048, 0);
  std::memcpy(exe.data(), "PS-X EXE", 8);
  put32(exe, 0x10, elf.entry());
  const auto* gp = elf.find_symbol("_gp");
  put32(exe, 0x14, gp ? gp->value : 0);
  put32(exe, 0x18, load);
  put32(exe, 0x1C, uint32_t(body.size()));
  const auto* bss = elf.find_symbol("__bss_start");
  const auto* end = elf.find_symbol("_end");
  if (bss && end && end->value > bss->value) {
    put32(exe, 0x28, bss->value);
    put32(exe, 0x2C, end->value - bss->value);
  }
  put32(exe, 0x30, kDefaultStack);
  static const char kMarker[] = "Corvane guest program";
  std::memcpy(exe.data() + 0x4C, kMarker, sizeof kMarker);
  exe.insert(exe.end(), body.begin(), body.end());
  if (!write_file(out_path, exe)) return fail(std::string("cannot write ") + out_path);
  return 0;
}

int make_rom(const char* bin_path, const char* out_path) {
  std::vector<uint8_t> rom;
  if (!read_file(bin_path, rom)) return fail(std::string("cannot read ") + bin_path);
  if (rom.size() > kRomSize)
    return fail("ROM image is " + std::to_string(rom.size()) + " bytes, more than 512 KiB");
  rom.resize(kRomSize, 0);
  if (!write_file(out_path, rom)) return fail(std::string("cannot write ") + out_path);
  return 0;
}

std::string upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The instruction word at a code address of the program, or false.
bool code_word(const tools::Elf32File& elf, uint32_t address, uint32_t& word) {
  for (const auto& sec : elf.sections()) {
    if (!(sec.flags & tools::kShfExecinstr) || address < sec.addr || address + 4 > sec.addr + sec.size) continue;
    word = elf.word_at(sec, address);
    return true;
  }
  return false;
}

int write_symbols(const char* elf_path, const char* prefix, const char* out_path) {
  tools::Elf32File elf;
  std::string error;
  if (!elf.load(elf_path, error)) return fail(error);
  std::string text = std::string("// Symbols of ") + elf_path + " starting with \"" + prefix + "\" (psx_image).\n#pragma once\n";
  int found = 0;
  char line[160];
  for (const auto& sym : elf.symbols()) {
    if (sym.name.rfind(prefix, 0) != 0) continue;
    const std::string name = upper(sym.name);
    std::snprintf(line, sizeof line, "#define %s 0x%08Xu\n", name.c_str(), sym.value);
    text += line;
    ++found;
    uint32_t word;
    if (code_word(elf, sym.value, word)) {
      std::snprintf(line, sizeof line, "#define %s_WORD 0x%08Xu\n", name.c_str(), word);
      text += line;
    }
  }
  if (!found) return fail(std::string("no symbol starts with ") + prefix);
  if (!write_file(out_path, std::vector<uint8_t>(text.begin(), text.end())))
    return fail(std::string("cannot write ") + out_path);
  return 0;
}

int fill_template(const char* elf_path, const char* in_path, const char* out_path) {
  tools::Elf32File elf;
  std::string error;
  if (!elf.load(elf_path, error)) return fail(error);
  std::vector<uint8_t> in;
  if (!read_file(in_path, in)) return fail(std::string("cannot read ") + in_path);
  const std::string text(in.begin(), in.end());
  std::string out;
  for (size_t at = 0;;) {
    const size_t sym = text.find("@sym:", at), word = text.find("@word:", at), open = std::min(sym, word);
    out += text.substr(at, open - at);
    if (open == std::string::npos) break;
    const size_t from = text.find(':', open) + 1, close = text.find('@', from);
    if (close == std::string::npos) return fail(std::string(in_path) + ": a symbol marker is not closed");
    const std::string name = text.substr(from, close - from);
    const tools::ElfSymbol* s = elf.find_symbol(name);
    if (!s) return fail(std::string(elf_path) + " has no symbol " + name);
    uint32_t value = s->value;
    if (open == word && !code_word(elf, s->value, value)) return fail(name + " lies outside the code of " + elf_path);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", value);
    out += hex;
    at = close + 1;
  }
  if (!write_file(out_path, std::vector<uint8_t>(out.begin(), out.end())))
    return fail(std::string("cannot write ") + out_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "exe") == 0) return make_exe(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "rom") == 0) return make_rom(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "symbols") == 0) return write_symbols(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "fill") == 0) return fill_template(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: psx_image exe <program.elf> <program.bin> <out.exe>\n"
               "       psx_image rom <rom.bin> <out.rom>\n"
               "       psx_image symbols <program.elf> <prefix> <out.h>\n"
               "       psx_image fill <program.elf> <in> <out>\n");
  return 2;
}
