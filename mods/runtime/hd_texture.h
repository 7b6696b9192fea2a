// What the renderers and the host reach of the content packs: the HD texture
// runtime, its decoded images, and whether texture-bank primitives may share
// a batch.
#pragma once

#include <stdint.h>

#include "mods/runtime/hd/hd_decode.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "runtime/core/export.h"

// 1 when semi-transparent primitives sampling a texture bank may share a
// batch: bank batching on, a bank bound, the mask unchecked and mode 0, 1
// or 3. Bank batching is off.
PSX_API int mod_texture_bank_batchable(int bank_bound, int mask_check, int semi_mode);
