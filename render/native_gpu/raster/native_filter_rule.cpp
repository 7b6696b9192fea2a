/*
 * Fills in the scene class and strength first, then returns early for the VRAM target, which
 * leaves bilinear and anisotropy at their zero defaults.
 */
#include "render/native_gpu/raster/native_filter_rule.h"

#include <algorithm>

#include "render/gl/presentation/gl_post.h"
#include "render/gl/gl_state.h"
#include "render/native_gpu/native_settings.h"

NativeDrawFiltering native_draw_filtering(const SourceCommitDraw& draw, bool off_vram_target, bool line) {
  NativeDrawFiltering f{};
  f.scene = draw.sprite == 0;
  f.strength = f.scene ? std::clamp(gl_renderer_scene_filter_strength(), 0, 100) : 100;
  if (!off_vram_target) return f;
  // Strength 0 turns scene filtering off even with a texture filter chosen.
  f.bilinear = f.strength >= 1 && (f.scene ? gl_texture_filter() : gl_renderer_sprite_filter()) != 0;
  const int level = gl_renderer_anisotropy();
  if (!line && f.scene && draw.classification == 0 && (level == 2 || level == 4 || level == 8 || level == 16))
    f.anisotropy = level;
  return f;
}
