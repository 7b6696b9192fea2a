// Zero-filled allocations from anonymous mappings (see zeroed_alloc.h).
#include "runtime/core/util/zeroed_alloc.h"

#include <sys/mman.h>

// Maps private anonymous memory and unmaps it again; munmap needs the length, so the caller must
// keep the size it requested.
void* psx_zeroed_alloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void psx_zeroed_free(void* p, size_t bytes) {
  if (p && bytes) munmap(p, bytes);
}
