/* The model sprite pipeline's sprite snapshot record. The pipeline's own
 * sprite counters are not laid out yet; the record carries the field sprite
 * family's diagnostics, which that family fills in place.
 *
 * Valid C and C++. */
#pragma once

#include "game/producers/field_sprite/field_sprite.h"

typedef struct ModelPipelineSpriteSnapshot {
  FieldSpriteDiagnostics field_sprite;
} ModelPipelineSpriteSnapshot;
