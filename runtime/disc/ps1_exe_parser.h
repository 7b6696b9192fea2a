// PS-X EXE executables: the 2048-byte header the console's BIOS reads before
// it copies the code image into RAM, and headerless raw code images loaded at a
// given address. Parsing checks that the image fits the console's memory map
// and reports every failure as a message in the caller's error string, which it
// replaces; nothing here throws for bad input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Corvane {

static_assert(std::endian::native == std::endian::little, "the header is kept in the file's little-endian layout");

// The header exactly as it lies in the file (little-endian words).
struct PS1ExeHeader {
  char magic[8];  // "PS-X EXE"
  uint8_t zero[8];
  uint32_t entry_pc;               // 0x010
  uint32_t initial_gp;             // 0x014
  uint32_t load_address;           // 0x018
  uint32_t text_size;              // 0x01C: bytes of code after the header
  uint32_t data_address;           // 0x020
  uint32_t data_size;              // 0x024
  uint32_t bss_address;            // 0x028
  uint32_t bss_size;               // 0x02C
  uint32_t stack_address;          // 0x030
  uint32_t stack_offset;           // 0x034
  uint32_t initial_sp;             // 0x038
  uint8_t reserved[16];            // 0x03C
  char region_text[0x7E0 - 0x4C];  // 0x04C: free text (region marker)
  char guard_magic[8];             // 0x7E0: "CRVNGRD1" when an analysis guard is recorded
  uint32_t guard_bytes;            // 0x7E8
  uint8_t rest[20];                // 0x7EC
};
static_assert(sizeof(PS1ExeHeader) == 2048);
static_assert(offsetof(PS1ExeHeader, entry_pc) == 0x10);
static_assert(offsetof(PS1ExeHeader, initial_sp) == 0x38);
static_assert(offsetof(PS1ExeHeader, region_text) == 0x4C);
static_assert(offsetof(PS1ExeHeader, guard_magic) == 0x7E0);
static_assert(offsetof(PS1ExeHeader, guard_bytes) == 0x7E8);

inline constexpr size_t kPS1ExeHeaderSize = 2048;
inline constexpr uint32_t kPS1RamEnd = 0x80200000;     // end of the 2 MiB of KSEG0 RAM
inline constexpr uint32_t kPS1DevRamEnd = 0x80800000;  // end of the 8 MiB developer aperture

struct PS1Executable {
  PS1ExeHeader header{};      // after normalisation of physical addresses
  std::vector<uint8_t> code;  // the text_size bytes after the header
  uint32_t analysis_guard_bytes = 0;

  // The header checks plus: the code holds text_size bytes, and a BSS region
  // that starts inside the code covers only zero bytes.
  bool validate(std::string& error) const;
};

class PS1ExeParser {
 public:
  static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
  static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& file, std::string& error);
  static std::optional<PS1Executable> parse_raw_file(const std::filesystem::path& path, uint32_t load_address,
                                                     uint32_t entry_pc, std::string& error);
  // Magic, KSEG0 addresses and the load region. An entry point outside the
  // loaded range is accepted with a warning left in `error`.
  static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Reconciles a configured text size with the executable: accepts it unchanged
// when it equals the header's size or its page-rounded reservation, or cuts the
// code to a page-aligned smaller size.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size, std::string& error);

// The analysis-guard byte count recorded in the header (0 when none or invalid).
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);

}  // namespace Corvane
