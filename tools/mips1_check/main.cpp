// mips1_check: fails when an executable section of a guest ELF holds a word
// that the console's processor cannot execute, so code that the cross
// compiler produced for a later MIPS never reaches a guest image.
#include <cstdio>
#include <string>

#include "tools/common/elf32.h"
#include "tools/common/mips_isa.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mips1_check <guest.elf>\n");
    return 2;
  }
  tools::Elf32File elf;
  std::string error;
  if (!elf.load(argv[1], error)) {
    std::fprintf(stderr, "mips1_check: %s\n", error.c_str());
    return 1;
  }
  int bad = 0;
  for (const auto& s : elf.sections()) {
    if (!(s.flags & tools::kShfExecinstr) || s.type != tools::kShtProgbits) continue;
    for (uint32_t a = s.addr; a + 4 <= s.addr + s.size; a += 4) {
      const uint32_t w = elf.word_at(s, a);
      if (const char* why = tools::mips1_reject_reason(w)) {
        if (bad < 20)
          std::fprintf(stderr, "%s: %s 0x%08X: word 0x%08X: %s\n", argv[1], s.name.c_str(), a, w, why);
        ++bad;
      }
    }
  }
  if (bad) {
    std::fprintf(stderr, "mips1_check: %d word(s) outside the R3000 instruction set\n", bad);
    return 1;
  }
  return 0;
}
