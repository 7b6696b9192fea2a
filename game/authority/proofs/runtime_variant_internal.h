// Seam of the runtime variant for its tests: the descriptor table the
// module works on (null restores the compiled-in one). Resets the variant,
// the validation memo and the watched-page bitmap.
#pragma once

#include "game/authority/proofs/runtime_variant.h"

void od_render_runtime_variant_set_descriptors(const RuntimeVariantDescriptor* table, uint32_t count);
