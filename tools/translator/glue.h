// The generated glue around the function bodies: the BIOS image's record,
// dispatch table, kernel body rows and backend; the registry of BIOS
// backends; the main executable's index, rows, code ranges, identity and text
// digest; the static overlay dispatch with its 64 shards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator/analysis.h"
#include "tools/translator/image.h"

namespace xlate {

using Digest = std::array<uint8_t, 32>;

Digest sha256(const void* data, size_t size);
// The digest as 64 hexadecimal digits, lower-case unless `upper`.
std::string hex_digest(const Digest& d, bool upper = false);
// A C brace initialiser of n bytes: {0x.., ...}.
std::string bytes_init(const uint8_t* p, size_t n);

struct BiosInfo {
  std::string image_id;
  bool bundled = false;
  uint32_t event_return = 0;  // run address, 0 = none
  std::vector<uint8_t> rom;   // the ROM file as the console sees it
};

struct OverlayInfo {
  Image image;
  std::vector<Unit> units;
  std::vector<uint8_t> bytes;  // the image as loaded
  uint32_t load = 0;           // physical
  Digest digest{};
};

struct GameInfo {
  bool present = false;
  Image image;
  std::vector<Unit> units;
  uint32_t text_address = 0;  // KSEG0 load address of the executable's image
  std::vector<uint8_t> text;  // its bytes (code and data)
  uint32_t code_address = 0;  // the code the functions were translated from:
  uint32_t code_size = 0;     //   the span of the executable sections
  Digest game_digest{}, manifest_digest{};
  std::vector<OverlayInfo> overlays;
};

// A BIOS image's dispatch rows, by ascending unique key, and the kernel
// body rows of those that lie in the kernel's RAM copy.
struct BiosRow {
  uint32_t key;           // physical: ROM code and shell by ROM address, kernel by RAM address
  std::string fn;         // generated function or continuation entry
  uint32_t start, end;    // code of its unit, run addresses
};
struct KernelBody {
  uint32_t entry, start, end;  // RAM physical
};
struct BiosTables {
  std::vector<BiosRow> rows;
  std::vector<KernelBody> kernel_bodies;
};
// False, with the two functions named, when two rows share a key.
bool bios_tables(const Image& image, const std::vector<Unit>& units, BiosTables& out, std::string& error);

// The main executable's rows (entries with label 0, resume labels with label
// = address) in ascending address order, its code ranges, and the u16 index
// of 1-based row numbers per word from index_lo (physical).
struct GameRow {
  uint32_t addr, label;
  std::string fn;
  uint32_t range;
};
struct GameTables {
  std::vector<GameRow> rows;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // start, length
  uint32_t index_lo = 0;
  std::vector<uint16_t> index;
};
bool game_tables(const GameInfo& game, GameTables& out, std::string& error);

std::string bios_glue(const Image& image, const std::vector<Unit>& units, const BiosInfo& info);
std::string registry_glue(const std::vector<std::string>& image_names);
std::string game_glue(const GameInfo& game);
std::string overlay_glue(const GameInfo& game);
// The render authority's build constants (game/authority/authority_build.h).
std::string authority_glue(const GameInfo& game);

}  // namespace xlate
