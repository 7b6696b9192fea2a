// The savestate module's disc scope: for a multi-disc game every slot file
// name carries the token of the disc in the drive ("_disc2"), so each disc
// keeps its own slots; single-disc games have no token.
#pragma once

#include "runtime/core/export.h"

// n > 0 sets the token "_disc<n>"; n <= 0 clears it.
PSX_API void savestate_set_disc_scope(int n);
