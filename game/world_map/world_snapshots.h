/* The diagnostic snapshots of the world producers that have no module of
 * their own yet (entity shadows), whose records
 * are laid out by the producers that fill them: nothing is written until
 * those exist. The horizon and effects counter blocks are declared here and
 * kept by the shared world hook state (world_hooks.h); the terrain and
 * water snapshot by its shadow state (terrain/terrain_shadow.h). Guest
 * thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

/* The first packet attribute difference of a shadow compare (44 bytes). */
typedef struct WorldAttributeDifference {
  uint32_t flags;
  uint32_t packet_address;
  uint32_t zero;
  uint32_t expected_colour;
  uint32_t guest_colour;
  uint16_t expected_uv[4];
  uint16_t guest_uv[4];
  uint16_t expected_page;
  uint16_t guest_page;
  uint16_t expected_clut;
  uint16_t guest_clut;
} WorldAttributeDifference;
PSX_STATIC_ASSERT(sizeof(WorldAttributeDifference) == 44, "WorldAttributeDifference is 44 bytes");

typedef struct WorldHorizonSnapshot {
  uint64_t native_cutovers;
  uint64_t native_cutover_quads;
  uint64_t shadow_begins;
  uint64_t compares;
  uint64_t drawn_compares;
  uint64_t quads_compared;
  uint64_t frames_matched;
  uint64_t frames_differing;
  uint64_t capture_failures;
  uint64_t reads;
  uint64_t bytes_read;
  uint64_t attribute_difference_frames;
  uint64_t position_difference_frames;
  uint64_t link_difference_frames;
  uint64_t ordering_difference_frames;
  uint64_t mode_word_change_frames;
  uint32_t pending_ordering_index;
  uint32_t first_position_compare;
  uint64_t first_difference_address;
  uint32_t first_position_difference[4]; /* quad, corner, expected XY, guest XY */
  WorldAttributeDifference first_attribute_difference;
  uint32_t last_reason; /* a letter */
  uint8_t pending;
  uint8_t blocked;
} WorldHorizonSnapshot;

typedef struct WorldEffectsSnapshot {
  uint64_t native_cutovers;
  uint64_t native_quads;
  uint64_t shadow_begins;
  uint64_t compares;
  uint64_t effect_records;
  uint64_t guest_packets;
  uint64_t native_packets;
  uint64_t packets_matched;
  uint64_t packets_differing;
  uint64_t frames_matched;
  uint64_t frames_differing;
  uint64_t capture_failures;
  uint64_t reads;
  uint64_t bytes_read;
  uint64_t count_difference_frames;
  uint64_t position_difference_packets;
  uint64_t attribute_difference_packets;
  uint64_t tag_difference_packets;
  uint64_t ordering_differences;
  uint32_t last_guest_count;
  uint32_t last_drawn_count;
  uint32_t first_difference_address;
  uint32_t first_difference_slot;
  WorldAttributeDifference first_attribute_difference;
  uint32_t last_reason; /* a letter; the first one is kept */
  uint8_t pending;
  uint8_t blocked;
} WorldEffectsSnapshot;

typedef struct WorldTerrainWaterSnapshot WorldTerrainWaterSnapshot;
typedef struct WorldEntityShadowsSnapshot WorldEntityShadowsSnapshot;
typedef struct WorldDecorationsSnapshot WorldDecorationsSnapshot;
typedef struct WorldMinimapSnapshot WorldMinimapSnapshot;

PSX_API void od_render_world_horizon_snapshot(WorldHorizonSnapshot* out);
PSX_API void od_render_world_effects_snapshot(WorldEffectsSnapshot* out);
PSX_API void od_render_world_terrain_water_snapshot(WorldTerrainWaterSnapshot* out);
PSX_API void od_render_world_entity_shadows_snapshot(WorldEntityShadowsSnapshot* out);
PSX_API void od_render_world_decorations_snapshot(WorldDecorationsSnapshot* out);
PSX_API void od_render_world_minimap_snapshot(WorldMinimapSnapshot* out);
