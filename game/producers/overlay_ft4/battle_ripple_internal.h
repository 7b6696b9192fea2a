// The battle ripple's test seams: the expected code digest and identity
// words in place of the build's (null restores them), the number of
// triangles waiting for the return, and whether the session still holds
// its triangle buffer.
#pragma once

#include <cstdint>

namespace battle_ripple {
void set_expected(const uint8_t* digest, uint64_t first, uint64_t second);
uint32_t pending_count();
bool holds_triangles();
}  // namespace battle_ripple
