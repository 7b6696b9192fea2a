// Motion services as the native render core uses them: the records'
// evaluation, the checks of a draw's or mesh's motion binding, which the
// commit's native operations rely on, and the binding of a semantic draw to
// the motion registered for its guest command, all of them the producers'
// (game/producers/motion/motion_records.h, motion_evaluation.h,
// motion_commands.h).
//
// Any thread: the views touch only the resource repository.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

// A motion binding triple: resource id, version, view (the record digest).
typedef struct MotionTriple {
  uint64_t words[3];
} MotionTriple;
