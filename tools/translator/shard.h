// A compiled overlay shard: the C++ source of a shared object holding the
// translated functions of one overlay image, with the shard ABI the
// runtime's loader checks (overlay_abi 26, overlay_game_identity,
// overlay_init receiving the service table, overlay_flush_cycles, and one
// "func_%08X" export per function entry), and its ".ranges" manifest: the
// build's game identity, and per exported function its entry, the CRC-32 of
// its code and its code range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator/analysis.h"
#include "tools/translator/glue.h"
#include "tools/translator/image.h"

namespace xlate {

struct ShardInfo {
  Image image;  // overlay_prefix names the shard's internal functions
  std::vector<Unit> units;
  std::vector<uint8_t> bytes;  // the image as loaded
  uint32_t load = 0;           // physical
  Digest game_digest{}, manifest_digest{};
};

std::string shard_source(const ShardInfo& s);
std::string shard_manifest(const ShardInfo& s);

}  // namespace xlate
