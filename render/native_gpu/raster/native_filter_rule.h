// How the render settings filter one textured draw, decided once for the
// CPU reference renderer and the worker's draw program alike, so a surface
// drawn on either side comes out the same: sprites use the sprite filter at
// full strength and never anisotropy; every other draw uses the texture
// filter at the scene filter strength. Nothing is filtered on the
// guest-resolution VRAM target.
#pragma once

#include "game/native_render/commits/source_commit.h"

struct NativeDrawFiltering {
  int strength;    // percent, 0..100
  bool bilinear;   // the draw's texels are filtered
  int anisotropy;  // 2, 4, 8 or 16; 0 when off
  bool scene;      // the scene class (not a sprite)
};

// Reads the settings atomics; call once per draw.
NativeDrawFiltering native_draw_filtering(const SourceCommitDraw& draw, bool off_vram_target, bool line);
