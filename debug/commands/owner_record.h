// An owner's snapshot function reached through a weak reference: called
// when the owner is linked, else the caller's cleared record stays as it is.
#pragma once

template <typename Record>
void debug_owner_fill(void (*owner)(Record*), Record* out) {
  if (owner) owner(out);
}
