// Fuzz target: PS-X EXE files. The input is parsed as a whole file from
// memory and from disk, as a raw image at a load address and entry point
// taken from its first bytes, and reconciled with a configured text size
// taken from its last word. Beyond not crashing, every accepted executable
// must fit the console's memory map, and every refusal must say why.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/disc/fuzz_files.h"
#include "runtime/disc/ps1_exe_parser.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_ps1_exe: %s\n", what);
  std::abort();
}

uint32_t word_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void check_executable(const Corvane::PS1Executable& exe) {
  const Corvane::PS1ExeHeader& h = exe.header;
  require(exe.code.size() == h.text_size, "code size differs from the header");
  require(h.load_address >= 0x80000000u && h.load_address <= 0x9FFFFFFFu, "load address outside KSEG0");
  require(uint64_t{h.load_address} + h.text_size <= Corvane::kPS1RamEnd, "load region past RAM");
  require(exe.analysis_guard_bytes <= 4096 && exe.analysis_guard_bytes % 4 == 0, "guard count out of range");
  require(exe.analysis_guard_bytes == 0 || exe.analysis_guard_bytes + 4 <= h.text_size, "guard past the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  std::string error;
  const auto exe = Corvane::PS1ExeParser::parse_buffer(file, error);
  if (exe) {
    check_executable(*exe);
    std::string again;
    require(exe->validate(again), "a parsed executable fails validation");
    if (size >= 4) {
      Corvane::PS1Executable bounded = *exe;
      std::string bound_error;
      const uint32_t t = word_at(data + size - 4);
      if (Corvane::apply_static_analysis_bound(bounded, t, bound_error)) {
        require(bounded.code.size() == bounded.header.text_size, "bounded code size differs from the header");
        require(bounded.header.text_size <= exe->header.text_size, "the bound grew the text");
      } else {
        require(!bound_error.empty(), "a refused bound without a message");
      }
    }
  } else {
    require(!error.empty(), "a refused buffer without a message");
  }

  // The same bytes from disk must get the same answer.
  const std::filesystem::path path = fuzz_disc::put("fuzz.exe", data, size);
  std::string file_error;
  const auto from_file = Corvane::PS1ExeParser::parse_file(path, file_error);
  require(from_file.has_value() == exe.has_value(), "file and buffer disagree");
  if (from_file) require(from_file->code == exe->code, "file and buffer give other code");
  else require(!file_error.empty(), "a refused file without a message");

  if (size >= 8) {
    std::string raw_error;
    const auto raw = Corvane::PS1ExeParser::parse_raw_file(path, word_at(data), word_at(data + 4), raw_error);
    if (raw) {
      require(raw->code.size() == size && raw->header.text_size == size, "raw image size differs");
      require(raw->header.entry_pc >= raw->header.load_address &&
                  uint64_t{raw->header.entry_pc} + 4 <= uint64_t{raw->header.load_address} + size,
              "raw entry outside the image");
      require(uint64_t{raw->header.load_address} + size <= Corvane::kPS1DevRamEnd, "raw image past the aperture");
    } else {
      require(!raw_error.empty(), "a refused raw image without a message");
    }
  }
  return 0;
}
