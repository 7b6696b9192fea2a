// PS-X EXE parsing. Addresses in the header may be written in their physical
// form (1..0x1FFFFF); they are normalised to KSEG0 before any check, so every
// check below sees the addresses the BIOS would jump to. Sums of addresses and
// sizes are formed in 64 bits, so a header near the top of the address space
// cannot wrap past a bound.
#include "runtime/disc/ps1_exe_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/input_file.h"

namespace fs = std::filesystem;

namespace Corvane {
namespace {

constexpr size_t kMinimumFileSize = kPS1ExeHeaderSize + 4;
constexpr uint32_t kMaxTextSize = 0x200000;
constexpr char kGuardMagic[8] = {'C', 'R', 'V', 'N', 'G', 'R', 'D', '1'};

bool in_kseg0(uint32_t address) { return address >= 0x80000000u && address <= 0x9FFFFFFFu; }

// A physical RAM address written into the header becomes its KSEG0 form.
void normalise(uint32_t& word) {
  if (word >= 1 && word <= 0x1FFFFF) word |= 0x80000000u;
}

PS1ExeHeader header_from_bytes(const uint8_t* bytes) {
  PS1ExeHeader header;
  std::memcpy(&header, bytes, sizeof header);
  for (uint32_t* word : {&header.entry_pc, &header.initial_gp, &header.load_address, &header.bss_address,
                         &header.stack_address, &header.stack_offset, &header.initial_sp}) {
    normalise(*word);
  }
  return header;
}

// The magic as "%.8s" would show it, with bytes that cannot be shown as '?'.
std::string shown_magic(const char (&magic)[8]) {
  std::string out;
  for (char c : magic) {
    if (c == '\0') break;
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return out;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens a regular file and gives its size; a directory, device or pipe is
// refused before it is opened (opening a pipe would wait for a writer).
File open_regular_file(const fs::path& path, uintmax_t& size) {
  CorvaneV4::InputFile file;
  File in(CorvaneV4::open_input_stream(path.c_str(), &file), std::fclose);
  size = file.size;
  return in;
}

bool read_exact(FILE* in, void* out, size_t size) { return std::fread(out, 1, size, in) == size; }

uint32_t round_up_page(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + 0xFFF) & ~uint64_t{0xFFF}); }

}  // namespace

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
  if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", shown_magic(h.magic));
    return false;
  }
  if (!in_kseg0(h.load_address)) {
    error = fmt::format("Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", h.load_address);
    return false;
  }
  if (h.text_size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (h.text_size > kMaxTextSize) {
    error = fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.text_size);
    return false;
  }
  const uint64_t end = uint64_t{h.load_address} + h.text_size;
  if (end > kPS1RamEnd) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)", h.load_address, end);
    return false;
  }
  if (!in_kseg0(h.entry_pc)) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", h.entry_pc);
    return false;
  }
  if (h.entry_pc < h.load_address || h.entry_pc >= end) {
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
        "overlay-based loading.",
        h.entry_pc, h.load_address, end);
  }
  return true;
}

bool PS1Executable::validate(std::string& error) const {
  if (!PS1ExeParser::validate_header(header, error)) return false;
  if (code.size() != header.text_size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.text_size, code.size());
    return false;
  }
  const uint64_t code_start = header.load_address;
  const uint64_t code_end = code_start + header.text_size;
  const uint64_t bss_start = header.bss_address;
  const uint64_t bss_end = bss_start + header.bss_size;
  if (header.bss_size == 0 || bss_start >= code_end) return true;
  if (bss_start < code_start) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss_start, bss_end,
                        code_start, code_end);
    return false;
  }
  const auto first = code.begin() + static_cast<std::ptrdiff_t>(bss_start - code_start);
  if (std::any_of(first, code.end(), [](uint8_t b) { return b != 0; })) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss_start,
                        bss_end, code_start, code_end);
    return false;
  }
  return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& file, std::string& error) {
  error.clear();
  if (file.size() < kMinimumFileSize) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", file.size());
    return std::nullopt;
  }
  PS1Executable exe;
  exe.header = header_from_bytes(file.data());
  if (!validate_header(exe.header, error)) return std::nullopt;
  const uint64_t expected = kPS1ExeHeaderSize + uint64_t{exe.header.text_size};
  if (file.size() != expected) {
    error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                        exe.header.text_size, file.size());
    return std::nullopt;
  }
  exe.code.assign(file.begin() + kPS1ExeHeaderSize, file.end());
  exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.text_size);
  if (!exe.validate(error)) return std::nullopt;
  return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const fs::path& path, std::string& error) {
  error.clear();
  uintmax_t size = 0;
  const File in = open_regular_file(path, size);
  if (!in) {
    error = fmt::format("Failed to open file: {}", path.string());
    return std::nullopt;
  }
  if (size < kMinimumFileSize) {
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return std::nullopt;
  }
  // The header bounds the text at 2 MiB; check it before reading the rest, so
  // a large file that cannot be an executable is never read into memory.
  uint8_t head[kPS1ExeHeaderSize];
  if (!read_exact(in.get(), head, sizeof head)) {
    error = "Failed to read file";
    return std::nullopt;
  }
  const PS1ExeHeader header = header_from_bytes(head);
  if (!validate_header(header, error)) return std::nullopt;
  if (size != kPS1ExeHeaderSize + uint64_t{header.text_size}) {
    error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                        kPS1ExeHeaderSize + uint64_t{header.text_size}, header.text_size, size);
    return std::nullopt;
  }
  std::vector<uint8_t> file(static_cast<size_t>(size));
  std::memcpy(file.data(), head, sizeof head);
  if (!read_exact(in.get(), file.data() + sizeof head, file.size() - sizeof head)) {
    error = "Failed to read file";
    return std::nullopt;
  }
  return parse_buffer(file, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_raw_file(const fs::path& path, uint32_t load_address,
                                                          uint32_t entry_pc, std::string& error) {
  error.clear();
  if (load_address % 4 != 0 || entry_pc % 4 != 0) {
    error = "Raw image load address and entry point must be instruction-aligned";
    return std::nullopt;
  }
  if (load_address < 0x80000000u || load_address >= kPS1DevRamEnd) {
    error = fmt::format("Invalid raw image load address 0x{:08X}. Must be in the 8 MiB developer KSEG0 RAM aperture",
                        load_address);
    return std::nullopt;
  }
  uintmax_t size = 0;
  const File in = open_regular_file(path, size);
  if (!in) {
    error = fmt::format("Failed to open raw image: {}", path.string());
    return std::nullopt;
  }
  if (size < 4 || size > 0x800000) {
    error = fmt::format("Raw image size {} is outside the supported 4-byte to 8 MiB range", size);
    return std::nullopt;
  }
  const uint64_t end = uint64_t{load_address} + size;
  if (end > kPS1DevRamEnd) {
    error = fmt::format("Raw image load region 0x{:08X}-0x{:08X} extends past the 8 MiB developer RAM aperture",
                        load_address, end);
    return std::nullopt;
  }
  if (entry_pc < load_address || uint64_t{entry_pc} + 4 > end) {
    error =
        fmt::format("Raw image entry point 0x{:08X} does not identify a complete instruction in the image", entry_pc);
    return std::nullopt;
  }
  PS1Executable exe;
  exe.code.resize(static_cast<size_t>(size));
  if (!read_exact(in.get(), exe.code.data(), size_t(size))) {
    error = "Failed to read raw image";
    return std::nullopt;
  }
  std::memcpy(exe.header.magic, "PS-X EXE", 8);
  exe.header.entry_pc = entry_pc;
  exe.header.load_address = load_address;
  exe.header.text_size = static_cast<uint32_t>(size);
  return exe;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size) {
  if (std::memcmp(header.guard_magic, kGuardMagic, sizeof kGuardMagic) != 0) return 0;
  const uint32_t count = header.guard_bytes;
  if (count < 1 || count > 4096 || count % 4 != 0) return 0;
  return uint64_t{text_size} >= uint64_t{count} + 4 ? count : 0;
}

bool apply_static_analysis_bound(PS1Executable& exe, uint32_t t, std::string& error) {
  const PS1ExeHeader& h = exe.header;
  if (t == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (t % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", t);
    return false;
  }
  if (uint64_t{h.load_address} + t > kPS1RamEnd) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", t);
    return false;
  }
  const uint64_t covered_end = uint64_t{h.load_address} + std::min(t, h.text_size);
  if (h.entry_pc < h.load_address || h.entry_pc >= covered_end) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", t, h.entry_pc);
    return false;
  }
  if (t > h.text_size) {
    if (t == round_up_page(h.text_size)) return true;
    error = fmt::format(
        "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation", t,
        h.text_size);
    return false;
  }
  if (t == h.text_size) return true;
  if (t % 4096 != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", t);
    return false;
  }
  if (exe.code.size() != h.text_size) {
    error =
        fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.code.size(), h.text_size);
    return false;
  }
  exe.header.text_size = t;
  exe.code.resize(t);
  exe.analysis_guard_bytes = 0;
  return true;
}

}  // namespace Corvane
