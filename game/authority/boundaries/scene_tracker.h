// The game's scene tracker: the scene record it stored last and the scene
// generation, which counts scene changes for the whole process. Start-up and
// every savestate load clear the stored record; the generation never goes
// back.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// One condensed view of the game's scene words; field order is fixed.
typedef struct psx_orvandale_scene {
  uint32_t scene_data_address;
  uint32_t requested_module;
  uint32_t active_module;
  uint32_t active_module_aux;
  uint16_t field_id_when_valid;
  uint16_t field_flags;
  uint16_t field_id;
  uint16_t field_entry_word;
  uint8_t valid;
} psx_orvandale_scene;

// Clears the stored record and its flag; the generation keeps its value.
PSX_API void psx_orvandale_scene_reset(void);
// The current scene generation.
PSX_API uint32_t psx_orvandale_scene_generation(void);
// A fresh read of the guest scene words (the stored record is not used).
PSX_API void psx_orvandale_read_scene(psx_orvandale_scene* out);
// The host's VBlank step: a fresh read compared with the stored record; a
// change (always, while none is stored) stores it and adds one to the
// generation.
PSX_API void psx_orvandale_scene_vblank_boundary(void);
