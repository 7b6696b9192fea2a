// Seam of the registry for its tests: the classification sources that
// configuration registers in place of the compiled-in table (null restores it).
#pragma once

#include "game/authority/invalidation/mutation_classifier.h"

void od_render_invalidation_set_source_table(const MutationSource* table, uint32_t count);
