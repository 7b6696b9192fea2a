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
std::string hex_digest(const Digest& d);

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

std::string bios_glue(const Image& image, const std::vector<Unit>& units, const BiosInfo& info);
std::string registry_glue(const std::vector<std::string>& image_names);
std::string game_glue(const GameInfo& game);
std::string overlay_glue(const GameInfo& game);

}  // namespace xlate
