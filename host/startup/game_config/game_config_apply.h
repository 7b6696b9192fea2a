// Applying game.toml at start-up: each section of the record goes to the
// module that owns it, in a fixed order, and what later phases still need is
// copied into HostStartupState and the run-time settings, since the record
// itself lives only for this phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "host/startup/startup_state.h"

// Copies what later phases read. Run on a default record it gives the values
// of a run without game.toml (before the adjustments that case makes).
void host_keep_game_values(const CorvaneV4::GameConfig& config, HostGameValues* game);

// The hand-off of a loaded record, the overlay set-up included. Throws a
// std::exception for what ends start-up (reported as a failed game.toml
// load).
void host_apply_game_config(const CorvaneV4::GameConfig& config, HostStartupState* state, const char* program_path);

// The widescreen sections: the GPU's widescreen layer, the GTE's dome sites
// and the OpenGL renderer's wide path.
void host_hand_over_widescreen(const CorvaneV4::GameConfig& config);

// The eight semantic cull lists as one map from address to kind (1..8 in
// list order; an address in several lists keeps the last list's kind), in
// ascending address order.
struct HostSemanticCullSite {
  uint32_t address;
  uint8_t kind;
};
std::vector<HostSemanticCullSite> host_semantic_cull_sites(const CorvaneV4::GameConfig& config);

// The frame rate rule of game.toml, settings.toml and the launcher: a rate
// outside 30..240 becomes 30; the native presenter runs at the rate but at
// least 60, and 60 fps smoothing is on from 60 up.
void host_apply_frame_rate(int32_t fps);

// The overlay region bounds from the game's text range, game.toml's explicit
// floor and PSX_OVERLAY_REGION_FLOOR, and their report line.
void host_set_overlay_region(const CorvaneV4::GameConfig& config);
