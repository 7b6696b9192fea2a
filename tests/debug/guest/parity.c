/* A guest program for the parity and device-event traces: it stores known
   values to two watched words from two known instructions (their addresses
   printed as "parity: store_a XXXXXXXX store_b XXXXXXXX"), calls a few
   functions, yields to a second BIOS thread and back, and lets VBlank and a
   root counter raise their interrupts. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "tty.h"
#include "vblank.h"

#define WATCH_A ((volatile uint32_t*)0x800F1000u)
#define WATCH_B ((volatile uint32_t*)0x800F1004u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define T2_MODE (*(volatile uint32_t*)0x1F801124u)
#define T2_TARGET (*(volatile uint32_t*)0x1F801128u)

extern const char parity_store_a[], parity_store_b[];

/* The store keeps its place: the assembler may not move it into a delay slot. */
static __attribute__((noinline)) void store_a(uint32_t v) {
  __asm__ volatile(".set push\n.set noreorder\n.globl parity_store_a\nparity_store_a:\n\tsw %0, 0(%1)\n.set pop" : : "r"(v), "r"(WATCH_A) : "memory");
}

static __attribute__((noinline)) void store_b(uint32_t v) {
  __asm__ volatile(".set push\n.set noreorder\n.globl parity_store_b\nparity_store_b:\n\tsw %0, 0(%1)\n.set pop" : : "r"(v), "r"(WATCH_B) : "memory");
}

static __attribute__((noinline)) uint32_t mix(uint32_t a, uint32_t b) { return a * 33u + b; }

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
  check_begin("parity");
  tty_printf("parity: store_a %08X store_b %08X\n", (unsigned)(uintptr_t)parity_store_a,
             (unsigned)(uintptr_t)parity_store_b);
  store_a(mix(0x01010101u, 0x10101010u));
  store_b(mix(0x02020202u, 0x20202020u));

  void* gp;
  __asm__("move %0, $gp" : "=r"(gp));
  s_worker = bios_open_thread(worker, &s_worker_stack[508], gp);
  CHECK_EQ("switch to the worker and back", bios_change_thread(s_worker), 1);
  CHECK_EQ("the worker ran", s_worker_runs, 1);
  bios_close_thread(s_worker);

  /* Root counter 2 (system clock / 8) interrupts at its target, repeatedly. */
  T2_TARGET = 500;
  T2_MODE = 0x0200u | 0x0040u | 0x0010u | 0x0008u;
  bios_set_irq_handler(0, on_vblank);
  I_MASK = 1u;
  bios_exit_critical_section();
  CHECK_EQ("VBlanks came", wait_vblanks(2), 1);
  bios_enter_critical_section();
  T2_MODE = 0;
  I_MASK = 0;
  CHECK_EQ("watched word A", *WATCH_A, mix(0x01010101u, 0x10101010u));
  return check_done();
}
