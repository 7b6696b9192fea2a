// The check that a native-mod symbol's code is still the code the table was
// generated from.
#pragma once

#include "mods/runtime/native/native_hooks.h"

// 1 when the identity's code ranges, and those of each of its ancestors
// (the outermost checked first), still hold their SHA-256 digests in guest
// memory; 0 for a null identity or any mismatch.
PSX_API int psx_native_symbol_identity_matches(const PsxNativeCodeIdentity* identity);
