// The overlay code-generation configuration hash: one 32-bit FNV-1a value over
// exactly the game.toml settings that change the code the translator emits for
// an overlay (widescreen cull sites, sprite-tag functions, instruction patches,
// load-charge batching and a few flags). Cached compiled overlays carry it in
// their names ("gc%08x"), so changing one of those settings selects other cache
// entries and changing any other setting does not.
//
// The byte stream is canonical: lists are hashed sorted (plain lists also
// deduplicated), so the order in which game.toml writes entries never counts.
#pragma once

#include "config/game_config.h"

#include <cstdint>

namespace CorvaneV4 {

uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace CorvaneV4
