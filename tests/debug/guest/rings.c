/* A guest program for the core's control-flow rings: forty stores to the
   watched word at 0x80079D44 from one known instruction, a yield to a second
   BIOS thread on a stack of its own and back, and VBlank interrupts. It
   prints "rings: store XXXXXXXX stack XXXXXXXX" (the store instruction and
   the top of the worker's stack). */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "tty.h"

#define WATCHED ((volatile uint32_t*)0x80079D44u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define WAIT_LIMIT 4000000

extern const char rings_store[];

static __attribute__((noinline)) void store(uint32_t v) {
  __asm__ volatile(".set push\n.set noreorder\n.globl rings_store\nrings_store:\n\tsw %0, 0(%1)\n.set pop" : : "r"(v), "r"(WATCHED) : "memory");
}

static volatile int s_vblanks;
static void on_vblank(int line) {
  if (line == 0) ++s_vblanks;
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
  int start = s_vblanks, came = 0;
  for (int i = 0; i < WAIT_LIMIT && !came; ++i) came = s_vblanks - start >= 2;
  bios_enter_critical_section();
  I_MASK = 0;
  CHECK_EQ("VBlanks came", came, 1);
  CHECK_EQ("the watched word", *WATCHED, 0x1000u + 39u);
  return check_done();
}
