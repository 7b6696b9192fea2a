// What the renderers and the host reach of the content packs: the HD texture
// runtime, its decoded images, and whether texture-bank primitives may share
// a batch.
#pragma once

#include <stdint.h>

#include "mods/runtime/hd/hd_decode.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/texture_banks.h"
#include "runtime/core/export.h"

