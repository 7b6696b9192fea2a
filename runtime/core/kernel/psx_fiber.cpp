// Fibers (see psx_fiber.h). A stack is one anonymous mapping: the guard page
// at its low end (stacks grow down) with no access, then the stack rounded
// up to whole pages.
#include "runtime/core/kernel/psx_fiber.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

struct PsxFiber {
  ucontext_t context;
  void* mapping;       // guard page + stack; null for a converted thread
  size_t mapping_size;
  size_t stack_size;
  PsxFiberEntry entry;
  void* arg;
};

namespace {

thread_local PsxFiber* t_current = nullptr;

size_t page_size() {
  const long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? size_t(p) : 4096;
}

void trampoline(unsigned lo, unsigned hi) {
  PsxFiber* f = reinterpret_cast<PsxFiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
  f->entry(f->arg);
  abort();  // a fiber's entry must never return
}

// getcontext returns twice; kept out of line so that the caller's locals are
// not live across it.
__attribute__((noinline)) int capture(ucontext_t* c) { return getcontext(c); }

}  // namespace

PsxFiber* psx_fiber_convert_thread(void) {
  if (t_current) return t_current;
  PsxFiber* f = static_cast<PsxFiber*>(calloc(1, sizeof(PsxFiber)));
  t_current = f;
  return f;
}

PsxFiber* psx_fiber_current(void) { return t_current; }

PsxFiber* psx_fiber_create(size_t stack_size, PsxFiberEntry entry, void* arg) {
  if (!entry) return nullptr;
  const size_t page = page_size();
  if (stack_size < PSX_FIBER_MIN_STACK) stack_size = PSX_FIBER_MIN_STACK;
  if (stack_size > (size_t(1) << 40)) return nullptr;
  const size_t stack = (stack_size + page - 1) / page * page;
  PsxFiber* f = static_cast<PsxFiber*>(calloc(1, sizeof(PsxFiber)));
  if (!f) return nullptr;
  void* m = mmap(nullptr, stack + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    free(f);
    return nullptr;
  }
  if (mprotect(m, page, PROT_NONE) != 0 || capture(&f->context) != 0) {
    munmap(m, stack + page);
    free(f);
    return nullptr;
  }
  f->mapping = m;
  f->mapping_size = stack + page;
  f->stack_size = stack_size;
  f->entry = entry;
  f->arg = arg;
  f->context.uc_stack.ss_sp = static_cast<char*>(m) + page;
  f->context.uc_stack.ss_size = stack;
  f->context.uc_link = nullptr;
  const uintptr_t self = reinterpret_cast<uintptr_t>(f);
  makecontext(&f->context, reinterpret_cast<void (*)()>(trampoline), 2, unsigned(self & 0xFFFFFFFFu),
              unsigned(self >> 32));
  return f;
}

void psx_fiber_switch(PsxFiber* to) {
  if (!to || !t_current) abort();
  if (to == t_current) return;
  PsxFiber* from = t_current;
  t_current = to;
  if (swapcontext(&from->context, &to->context) != 0) abort();
}

void psx_fiber_destroy(PsxFiber* f) {
  if (!f) return;
  if (f->mapping) munmap(f->mapping, f->mapping_size);
  if (t_current == f) t_current = nullptr;
  free(f);
}

size_t psx_fiber_stack_size(const PsxFiber* f) { return f && f->mapping ? f->stack_size : 0; }

const void* psx_fiber_guard_page(const PsxFiber* f) { return f ? f->mapping : nullptr; }
