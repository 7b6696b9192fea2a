/* Coprocessor moves: COP0 status and cause registers with the mode stack
   that RFE pops, the critical-section SYSCALLs, and GTE register moves
   (MTC2/MFC2, CTC2/CFC2, LWC2/SWC2) including the registers the GTE reads
   back sign- or zero-extended. */
#include "check.h"

#include "bios.h"

#define MFC0(reg) ({ uint32_t v_; __asm__ volatile("mfc0 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define MTC0(reg, v) __asm__ volatile("mtc0 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define CFC2(reg) ({ uint32_t v_; __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))

static void cop0(void) {
  const uint32_t sr = MFC0(12);
  /* Interrupt mask bits and the mode stack, interrupts left disabled. */
  MTC0(12, 0x0000FF3Cu);
  CHECK_EQ("sr round trip", MFC0(12), 0x0000FF3Cu);
  /* RFE pops the stack (old -> previous -> current) and keeps the old pair. */
  __asm__ volatile("rfe\n\tnop");
  CHECK_EQ("rfe", MFC0(12), 0x0000FF3Fu);
  MTC0(12, 0x00000010u);
  __asm__ volatile("rfe\n\tnop");
  CHECK_EQ("rfe keeps bits 4-5", MFC0(12), 0x00000014u);
  MTC0(12, sr & ~1u);
  /* Only the software interrupt bits of CAUSE can be written. */
  const uint32_t cause = MFC0(13);
  MTC0(13, 0xFFFFFFFFu);
  CHECK_EQ("cause software bits", MFC0(13) & 0x300u, 0x300u);
  CHECK_EQ("cause other bits kept", MFC0(13) & ~0x300u, cause & ~0x300u);
  MTC0(13, 0u);
  CHECK_EQ("cause software bits cleared", MFC0(13) & 0x300u, 0u);

  /* Critical sections: SYSCALL 1 reports whether interrupts were on. */
  bios_exit_critical_section();
  CHECK_EQ("exit critical section enables", MFC0(12) & 0x401u, 0x401u);
  CHECK_EQ("enter critical section, was on", bios_enter_critical_section(), 1u);
  CHECK_EQ("interrupts now off", MFC0(12) & 1u, 0u);
  CHECK_EQ("enter critical section, was off", bios_enter_critical_section(), 0u);
  MTC0(12, sr & ~1u);
}

/* With the data cache isolated (SR bit 16) a store leaves RAM alone. The
   SR write and the store share one cache line (no fetch between them), with
   interrupts off throughout; the word has a page to itself, away from the
   code. */
static void isolated_cache(void) {
  static uint32_t page[1024] __attribute__((aligned(4096)));
  volatile uint32_t* word = page;
  *word = 0x11111111u;
  const uint32_t sr = MFC0(12) & ~1u;
  MTC0(12, sr);
  __asm__ volatile(".balign 16\n\tmtc0 %1, $12\n\tnop\n\tnop\n\tsw %2, 0(%0)\n\tmtc0 %3, $12\n\tnop\n\tnop"
                   : : "r"(page), "r"(sr | 0x10000u), "r"(0x22222222u), "r"(sr) : "memory");
  CHECK_EQ("isolated store dropped", *word, 0x11111111u);
  *word = 0x33333333u;
  CHECK_EQ("store after isolation", *word, 0x33333333u);
}

static void gte_moves(void) {
  MTC0(12, MFC0(12) | 0x40000000u);  /* coprocessor 2 usable */
  MTC2(24, 0x12345678u);
  CHECK_EQ("mac0 round trip", MFC2(24), 0x12345678u);
  MTC2(1, 0x0000F000u);
  CHECK_EQ("vz0 reads sign-extended", MFC2(1), 0xFFFFF000u);
  MTC2(17, 0x1234F000u);
  CHECK_EQ("sz1 reads zero-extended", MFC2(17), 0x0000F000u);
  CTC2(0, 0xCAFEBABEu);
  CHECK_EQ("rt11rt12 round trip", CFC2(0), 0xCAFEBABEu);
  CTC2(4, 0x00008001u);
  CHECK_EQ("rt33 reads sign-extended", CFC2(4), 0xFFFF8001u);
  static uint32_t in = 0x00640032u, out;
  __asm__ volatile("lwc2 $0, 0(%0)\n\tnop\n\tnop" : : "r"(&in) : "memory");
  CHECK_EQ("lwc2", MFC2(0), 0x00640032u);
  __asm__ volatile("swc2 $0, 0(%0)\n\tnop" : : "r"(&out) : "memory");
  CHECK_EQ("swc2", out, 0x00640032u);
}

int main(void) {
  check_begin("cop");
  cop0();
  isolated_cache();
  gte_moves();
  return check_done();
}
