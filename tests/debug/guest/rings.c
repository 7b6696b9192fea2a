/* A guest program for the core's control-flow rings: forty stores to the
   watched word at 0x80079D44 from one known instruction, a yield to a second
   BIOS thread on a stack of its own and back, VBlank interrupts, and code
   built in a data buffer (so it runs interpreted) that calls a compiled
   function through JALR. It prints "rings: store XXXXXXXX stack XXXXXXXX"
   (the store instruction and the top of the worker's stack) and "rings:
   calls XXXXXXXX target XXXXXXXX" (the buffer and the called function). */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "tty.h"
#include "vblank.h"

#define WATCHED ((volatile uint32_t*)0x80079D44u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)

extern const char rings_store[];

static __attribute__((noinline)) void store(uint32_t v) {
  __asm__ volatile(".set push\n.set noreorder\n.globl rings_store\nrings_store:\n\tsw %0, 0(%1)\n.set pop" : : "r"(v), "r"(WATCHED) : "memory");
}

static uint32_t s_worker;
static uint32_t s_worker_stack[512];
static volatile int s_worker_runs;

static void worker(void) {
  for (;;) {
    ++s_worker_runs;
    bios_change_thread(BIOS_MAIN_THREAD);
  }
}

/* addiu sp,-24; sw ra,20(sp); jalr a0; nop; lw ra,20(sp); addiu sp,24;
   jr ra; addiu v0,v0,1: the callee's result plus one. */
static uint32_t s_calls[8] = {0x27BDFFE8u, 0xAFBF0014u, 0x0080F809u, 0u,
                              0x8FBF0014u, 0x27BD0018u, 0x03E00008u, 0x24420001u};
static __attribute__((noinline)) uint32_t callee(void) { return 41; }
typedef uint32_t (*caller_fn)(uint32_t (*)(void));

int main(void) {
  check_begin("rings");
  tty_printf("rings: store %08X stack %08X\n", (unsigned)(uintptr_t)rings_store,
             (unsigned)(uintptr_t)&s_worker_stack[508]);
  for (uint32_t i = 0; i < 40; ++i) store(0x1000u + i);

  void* gp;
  __asm__("move %0, $gp" : "=r"(gp));
  s_worker = bios_open_thread(worker, &s_worker_stack[508], gp);
  CHECK_EQ("switch to the worker and back", bios_change_thread(s_worker), 1);
  CHECK_EQ("the worker ran", s_worker_runs, 1);
  bios_close_thread(s_worker);

  bios_set_irq_handler(0, on_vblank);
  I_MASK = 1u;
  bios_exit_critical_section();
  const int came = wait_vblanks(2);
  bios_enter_critical_section();
  I_MASK = 0;
  CHECK_EQ("VBlanks came", came, 1);
  CHECK_EQ("the watched word", *WATCHED, 0x1000u + 39u);

  tty_printf("rings: calls %08X target %08X\n", (unsigned)(uintptr_t)s_calls, (unsigned)(uintptr_t)callee);
  bios_flush_cache();
  uint32_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += ((caller_fn)(uintptr_t)s_calls)(callee);
  CHECK_EQ("interpreted calls", sum, 3u * 42u);
  return check_done();
}
