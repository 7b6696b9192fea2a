/* The field character family as the composition, the router and the
 * diagnostics reach it: the producer's entry points and records, with the
 * capture, adapter, compare and shadow session types they carry.
 *
 * Valid C and C++. */
#pragma once

#include "game/producers/field_character/producer.h"
#include "game/producers/field_character/shadow_compare.h"
