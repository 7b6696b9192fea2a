/* Runs the GTE through its CPU interface: control registers by CTC2,
   vertices by LWC2, SZ3 by MTC2, then RTPT, NCLIP and AVSZ3 with results
   read back by SWC2, MFC2 and CFC2, and checks every value against the
   cases' expectations. Prints "PASS gte" or one FAIL line per wrong value. */
#include <stdint.h>

#include "bios.h"
#include "gte_cases.h"

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg : : "r"(v))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg : : "r"(v))
#define LWC2(reg, p) __asm__ volatile("lwc2 $" #reg ", 0(%0)" : : "r"(p) : "memory")
#define SWC2(reg, p) __asm__ volatile("swc2 $" #reg ", 0(%0)" : : "r"(p) : "memory")
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg : "=r"(out))
#define CFC2(reg, out) __asm__ volatile("cfc2 %0, $" #reg : "=r"(out))
/* Two instructions between the last move and a command, as the console's
   libraries leave them. */
#define COP2_TEXT(word) "nop\n\tnop\n\tc2 " #word
#define COP2(word) __asm__ volatile(COP2_TEXT(word))

static void put_hex(uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) bios_putchar(digits[(v >> shift) & 0xF]);
}

static int failures;

static void check(const GteCase* c, const char* what, uint32_t got, uint32_t want) {
  if (got == want) return;
  ++failures;
  bios_puts("FAIL gte ");
  bios_puts(c->name);
  bios_puts(": ");
  bios_puts(what);
  bios_puts(" got ");
  put_hex(got);
  bios_puts(" want ");
  put_hex(want);
  bios_putchar('\n');
}

static void run_case(const GteCase* c) {
  const uint32_t* k = c->ctrl;
  CTC2(0, k[0]);
  CTC2(1, k[1]);
  CTC2(2, k[2]);
  CTC2(3, k[3]);
  CTC2(4, k[4]);
  CTC2(5, k[5]);
  CTC2(6, k[6]);
  CTC2(7, k[7]);
  CTC2(24, k[8]);
  CTC2(25, k[9]);
  CTC2(26, k[10]);
  CTC2(27, k[11]);
  CTC2(28, k[12]);
  CTC2(29, k[13]);
  LWC2(0, &c->vertex[0]);
  LWC2(1, &c->vertex[1]);
  LWC2(2, &c->vertex[2]);
  LWC2(3, &c->vertex[3]);
  LWC2(4, &c->vertex[4]);
  LWC2(5, &c->vertex[5]);
  MTC2(19, c->sz3_before);

  volatile uint32_t sxy[3];
  uint32_t v[GTE_EXPECT_COUNT];
  COP2(GTE_CASE_RTPT);
  SWC2(12, &sxy[0]);
  SWC2(13, &sxy[1]);
  SWC2(14, &sxy[2]);
  v[GTE_EXPECT_SXY0] = sxy[0];
  v[GTE_EXPECT_SXY1] = sxy[1];
  v[GTE_EXPECT_SXY2] = sxy[2];
  MFC2(16, v[GTE_EXPECT_SZ0]);
  MFC2(17, v[GTE_EXPECT_SZ1]);
  MFC2(18, v[GTE_EXPECT_SZ2]);
  MFC2(19, v[GTE_EXPECT_SZ3]);
  MFC2(24, v[GTE_EXPECT_RTPT_MAC0]);
  MFC2(8, v[GTE_EXPECT_RTPT_IR0]);
  CFC2(31, v[GTE_EXPECT_RTPT_FLAG]);
  COP2(GTE_CASE_NCLIP);
  MFC2(24, v[GTE_EXPECT_NCLIP_MAC0]);
  CFC2(31, v[GTE_EXPECT_NCLIP_FLAG]);
  COP2(GTE_CASE_AVSZ3);
  MFC2(7, v[GTE_EXPECT_OTZ]);
  MFC2(24, v[GTE_EXPECT_AVSZ3_MAC0]);
  CFC2(31, v[GTE_EXPECT_AVSZ3_FLAG]);

  static const char* const names[GTE_EXPECT_COUNT] = {
      "SXY0", "SXY1", "SXY2", "SZ0", "SZ1", "SZ2", "SZ3", "RTPT MAC0", "RTPT IR0", "RTPT FLAG",
      "NCLIP MAC0", "NCLIP FLAG", "OTZ", "AVSZ3 MAC0", "AVSZ3 FLAG"};
  for (int i = 0; i < GTE_EXPECT_COUNT; ++i) check(c, names[i], v[i], c->expect[i]);
}

int main(void) {
  /* Coprocessor 2 usable. */
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
  sr |= 0x40000000u;
  __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));

  for (int i = 0; i < GTE_CASE_COUNT; ++i) run_case(&kGteCases[i]);
  bios_puts(failures ? "FAIL gte\n" : "PASS gte\n");
  return failures ? 1 : 0;
}
