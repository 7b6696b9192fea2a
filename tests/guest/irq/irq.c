/* Interrupts, critical sections and BIOS threads through the test ROM's
   kernel: VBlank interrupts reach a handler registered with the kernel and
   the VBlank event, a critical section holds them back and releasing it
   lets the pending one in, and two threads switch back and forth, each
   keeping its registers and each taking interrupts. Every wait is bounded,
   so a missing interrupt fails a check instead of hanging. */
#include <stdint.h>

#include "bios.h"
#include "check.h"
#include "vblank.h"

#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define IRQ_VBLANK 1u

/* Roughly two VBlank periods of guest time without looking at interrupts. */
static void busy(void) {
  for (volatile int i = 0; i < 200000; ++i) {
  }
}

static void interrupts(void) {
  CHECK_EQ("handler installed", (uint32_t)bios_set_irq_handler(0, on_vblank), 0);
  I_MASK = IRQ_VBLANK;
  bios_exit_critical_section();
  if (!CHECK_EQ("VBlank handler runs", wait_vblanks(3), 1)) return;

  /* WaitEvent spins inside the kernel, where the interrupt comes too. */
  const uint32_t ev = bios_open_event(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
  bios_enable_event(ev);
  CHECK_EQ("VBlank event arrives", bios_wait_event(ev), 1);
  bios_close_event(ev);
}

/* A loop whose head is a GTE command: every interrupt in it is taken on the
   branch back to the head, so the command runs before the handler, which
   returns past it into the middle of the loop. */
static void gte_loop_head(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
  __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr | 0x40000000u)); /* GTE on */
  const int start = s_vblanks;
  uint32_t passes = 0;
  __asm__ volatile(
      ".set push\n\t.set noreorder\n"
      "1: .word 0x4B400006\n\t" /* nclip */
      "lw    $t0, 0(%1)\n\t"
      "addiu %0, %0, 1\n\t"
      "subu  $t0, $t0, %2\n\t"
      "sltiu $t0, $t0, 2\n\t" /* fewer than two VBlanks so far */
      "sltu  $t1, %0, %3\n\t" /* and within the bound */
      "and   $t0, $t0, $t1\n\t"
      "bnez  $t0, 1b\n\t"
      "nop\n\t"
      ".set pop"
      : "+r"(passes)
      : "r"(&s_vblanks), "r"(start), "r"(VBLANK_WAIT_LIMIT)
      : "$8", "$9", "memory");
  CHECK_EQ("interrupts taken at a GTE loop head", s_vblanks - start >= 2, 1);
}

/* A bare countdown loop, long enough for VBlanks to come in the middle of
   it. Each is taken on a pass's back edge; the handler notes root counter
   2 (the system clock) as it runs, so a VBlank taken a pass early or late
   shows in the notes, and the loop still counts down to zero. */
#define T2_COUNT (*(volatile uint32_t*)0x1F801120u)
static volatile uint32_t s_countdown_notes[4];
static volatile int s_countdown_noted;

static void on_countdown_vblank(int line) {
  if (line != 0) return;
  ++s_vblanks;
  s_countdown_notes[s_countdown_noted++ & 3] = T2_COUNT;
}

static void countdown_loop(void) {
  bios_set_irq_handler(0, on_countdown_vblank);
  const int start = s_vblanks;
  uint32_t left = 700000; /* between three and four VBlank periods */
  __asm__ volatile(
      ".set push\n\t.set noreorder\n"
      "1: addiu %0, %0, -1\n\t"
      "bnez  %0, 1b\n\t"
      "nop\n\t"
      ".set pop"
      : "+r"(left));
  CHECK_EQ("countdown ends at zero", left, 0);
  CHECK_EQ("VBlanks taken inside the countdown", s_vblanks - start >= 2, 1);
  CHECK_EQ("each noted", s_countdown_noted, s_vblanks - start);
  /* VBlanks come a fixed number of cycles apart, and each is taken at the
     first back edge after it: the counter (16 bits, the system clock) moves
     by the period modulo 65,536 between two notes, give or take a pass. */
  for (int k = 1; k < s_countdown_noted && k < 4; ++k)
    CHECK_EQ("VBlanks a period apart", (s_countdown_notes[k] - s_countdown_notes[k - 1]) & 0xFFFFu, 40192u);
  bios_set_irq_handler(0, on_vblank);
}

static void critical_section(void) {
  CHECK_EQ("enter: interrupts were enabled", bios_enter_critical_section(), 1);
  CHECK_EQ("enter again: they were not", bios_enter_critical_section(), 0);
  const int before = s_vblanks;
  busy();
  CHECK_EQ("no interrupt inside the section", s_vblanks, before);
  bios_exit_critical_section();
  /* The VBlank that came during the section is taken at once. */
  for (int i = 0; i < 64 && s_vblanks == before; ++i) {
  }
  CHECK_EQ("the held VBlank comes on exit", s_vblanks, before + 1);
}

static uint32_t s_worker;
static volatile int s_worker_steps, s_worker_vblanks;
static uint32_t s_worker_stack[512];

static void worker(void) {
  uint32_t mine = 0x5EED0000u;
  for (;;) {
    ++s_worker_steps;
    s_worker_vblanks += wait_vblanks(1);
    ++mine;
    __asm__ volatile("" : "+r"(mine));
    if (mine != 0x5EED0000u + (uint32_t)s_worker_steps) s_worker_vblanks = -1000;
    bios_change_thread(BIOS_MAIN_THREAD);
  }
}

static void threads(void) {
  void* gp;
  __asm__("move %0, $gp" : "=r"(gp));
  s_worker = bios_open_thread(worker, &s_worker_stack[508], gp);
  CHECK_EQ("worker handle", s_worker & 0xFF000000u, 0xFF000000u);
  CHECK_EQ("change to self", bios_change_thread(BIOS_MAIN_THREAD), 1);
  for (uint32_t round = 1; round <= 3; ++round) {
    uint32_t kept = 0xA5000000u | round;
    __asm__ volatile("" : "+r"(kept)); /* lives in a register across the switch */
    CHECK_EQ("switch to the worker and back", bios_change_thread(s_worker), 1);
    __asm__ volatile("" : "+r"(kept));
    CHECK_EQ("registers kept across the switch", kept, 0xA5000000u | round);
    CHECK_EQ("worker ran once more", s_worker_steps, (int)round);
  }
  CHECK_EQ("the worker took interrupts", s_worker_vblanks, 3);
  CHECK_EQ("close the worker", bios_close_thread(s_worker), 1);
  CHECK_EQ("a closed thread is not entered", bios_change_thread(s_worker), 1);
  CHECK_EQ("and does not run", s_worker_steps, 3);
}

int main(void) {
  check_begin("irq");
  interrupts();
  gte_loop_head();
  countdown_loop();
  critical_section();
  threads();
  /* Leave with interrupts off: the shell and the ROM finish undisturbed. */
  bios_enter_critical_section();
  I_MASK = 0;
  return check_done();
}
