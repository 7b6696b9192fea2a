// The check that a native-mod symbol's code is still the code the symbol
// table was generated from: the validator installed with the game's table of
// guest symbols. Its code identity record is PsxNativeCodeIdentity (ranges,
// range count, their SHA-256, the parent record or null at the top).
#pragma once

#include "mods/runtime/native/native_hooks.h"

// 1 when the identity's code ranges, and those of each of its ancestors
// (the outermost checked first), still hold their SHA-256 digests in guest
// memory; 0 for a null identity or any mismatch.
PSX_API int orvandale_symbol_identity_matches(const PsxNativeCodeIdentity* identity);
