// Builds PS-X EXE files in memory for tests: a header with the given words
// followed by `text_size` code bytes (zero unless a test fills them).
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace corvane_test {

struct ExeWords {
  uint32_t entry_pc = 0x80010000;
  uint32_t load_address = 0x80010000;
  uint32_t text_size = 0x800;
  uint32_t bss_address = 0;
  uint32_t bss_size = 0;
  uint32_t initial_sp = 0x801FFF00;
  const char* magic = "PS-X EXE";
};

inline void put_word(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> make_ps1_exe(const ExeWords& w) {
  std::vector<uint8_t> file(2048 + size_t{w.text_size}, 0);
  std::memcpy(file.data(), w.magic, std::strlen(w.magic) < 8 ? std::strlen(w.magic) : 8);
  put_word(file, 0x10, w.entry_pc);
  put_word(file, 0x18, w.load_address);
  put_word(file, 0x1C, w.text_size);
  put_word(file, 0x28, w.bss_address);
  put_word(file, 0x2C, w.bss_size);
  put_word(file, 0x38, w.initial_sp);
  const char marker[] = "PS1 test executable";  // the header's text field
  std::memcpy(file.data() + 0x4C, marker, sizeof marker - 1);
  return file;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace corvane_test
