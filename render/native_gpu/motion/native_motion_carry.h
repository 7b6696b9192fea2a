// Carry-over of published draws that left the target between the previous
// presented frame and this one (see native_motion_carry.cpp).
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_recipe.h"

// With both recipes keeping a temporal registry: copies the cached draws
// that vanished because they moved wholly off the target into the current
// recipe, re-anchored in the current coverage and marked carried. The
// first insertion replaces *current with a private copy (one reference,
// the caller's to drop); the borrowed original is left as it was. 1 on
// success, 0 when an allocation or a resource reference failed.
int native_motion_carry_over(const NativeRecipe* cached, NativeRecipe** current, uint32_t* carried);
