// BIOS profile files: the TOML description of one console BIOS image for its
// translation into host code (the image file, where it loads and starts, its
// digest, where translation seeds and output go, and the BIOS-specific facts
// the translated code needs). The running program carries these values in its
// compiled-in images; this reader serves the tools around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct BiosVectorTable {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;
};

struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

struct BiosCopyRegion {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool dispatch_from_ram = false;  // dispatch_key "ram" (else "rom")
  bool kernel_bless = false;
};

// How execution resumes after an install slot.
enum BiosInstallResume : int32_t { kResumeJalr = 0, kResumeFallthrough = 1, kResumeNone = 2 };

struct BiosInstallSlot {
  uint32_t ram_addr = 0;
  uint32_t len = 0x10;
  int32_t resume = kResumeJalr;
};

struct BiosProfile {
  std::filesystem::path profile_path;  // absolute
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::filesystem::path image_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string sha256;
  bool redistributable = false;
  std::filesystem::path seeds_path;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVectorTable> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<BiosCopyRegion> copy_regions;
  std::vector<BiosInstallSlot> install_slots;
  uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
  uint32_t deliver_event_ret = 0;  // non-zero enables kernel-call emulation
};

// Reads a profile. Throws std::runtime_error naming the profile for a missing
// file or block and for a bad value, and the TOML library's error for a syntax
// error, another missing key or a value of the wrong type.
BiosProfile load_bios_config(const std::filesystem::path& profile_path);

}  // namespace CorvaneV4
