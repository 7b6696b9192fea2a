/* The model sprite pipeline's sprite snapshot record, whose field sprite
 * part the field sprite family fills in place.
 *
 * Valid C and C++. */
#pragma once

#include "game/producers/model_pipeline/pipeline_snapshots.h"
