/* Precise vertices end to end: RTPT projects a triangle whose screen
   positions have sub-pixel parts (the screen offset is 160.25, 120.375) at
   three depths, and its SXY0-SXY2 reach three textured triangle packets:
   stored by SWC2 into the first, copied by LW/SW into the second, and copied
   with 4 added to each X into the third (precision.S). The three packets are
   linked where they lie and drawn by DMA channel 2. The host test reads what the
   GPU was told about each triangle and what PGXP and the provenance records
   know of the packets' words. Prints "PASS precision". */
#include <stdint.h>

#include "check.h"
#include "gpu_dma.h"

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg : : "r"(v))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg : : "r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg : "=r"(out))
#define RTPT() __asm__ volatile("nop\n\tnop\n\tc2 0x0080030")

void pr_store_fifo(uint32_t* packet);
void pr_copy(uint32_t* packet, const uint32_t* source);
void pr_copy_shifted(uint32_t* packet, const uint32_t* source);

/* The packets the host test looks at, each a textured triangle after its
   ordering-table node header, drawn where they were written. */
uint32_t pr_nodes[3][8];
static uint32_t env_node[5];

static void project(void) {
  CTC2(0, 0x00001000); /* identity rotation */
  CTC2(1, 0x00000000);
  CTC2(2, 0x00001000);
  CTC2(3, 0x00000000);
  CTC2(4, 0x00001000);
  CTC2(5, 0);
  CTC2(6, 0);
  CTC2(7, 0);
  CTC2(24, (160u << 16) | 0x4000); /* OFX 160.25 */
  CTC2(25, (120u << 16) | 0x6000); /* OFY 120.375 */
  CTC2(26, 256);                   /* H */
  /* Depths 256, 512 and 1024: the quotients are 1, 1/2 and 1/4. */
  MTC2(0, (uint32_t)(uint16_t)-80 | (uint32_t)(uint16_t)-40 << 16);
  MTC2(1, 256);
  MTC2(2, 160u | (uint32_t)(uint16_t)-80 << 16);
  MTC2(3, 512);
  MTC2(4, 0u | 320u << 16);
  MTC2(5, 1024);
  RTPT();
}

static void triangle(uint32_t* p) {
  p[0] = 0x24808080;
  p[2] = 0x00000000; /* CLUT 0, u 0 v 0 */
  p[4] = 0x010A0010; /* texture page 10 (15-bit), u 16 */
  p[6] = 0x00001000; /* v 16 */
}

int main(void) {
  check_begin("precision");
  GP1 = 0x00000000;
  GP1 = 0x08000001;
  GP1 = 0x05000000;
  GP1 = 0x04000002;
  GP1 = 0x03000000;
  DPCR = 0x07654321 | 0x08000800;

  project();
  uint32_t* packet[3];
  for (int i = 0; i < 3; ++i) {
    packet[i] = &pr_nodes[i][1];
    triangle(packet[i]);
  }
  pr_store_fifo(packet[0]);
  pr_copy(packet[1], packet[0]);
  pr_copy_shifted(packet[2], packet[0]);
  uint32_t sxy0;
  MFC2(12, sxy0);
  CHECK_EQ("SXY0", sxy0, (uint32_t)(80 | 80 << 16));
  CHECK_EQ("copied", packet[1][3], packet[0][3]);
  CHECK_EQ("shifted", packet[2][5], packet[0][5] + 4);

  /* The list: the drawing environment, then the three triangles. */
  const uint32_t env[] = {0xE1000200, 0xE3000000, 0xE4000000 | 239u << 10 | 319u, 0xE5000000};
  env_node[0] = 4u << 24 | gpu_phys(pr_nodes[0]);
  for (int i = 0; i < 4; ++i) env_node[1 + i] = env[i];
  for (int i = 0; i < 3; ++i) pr_nodes[i][0] = 7u << 24 | (i < 2 ? gpu_phys(pr_nodes[i + 1]) : 0xFFFFFF);
  __asm__ volatile("" : : : "memory"); /* the DMA reads what was just written */
  MADR(2) = (uint32_t)env_node;
  BCR(2) = 0;
  CHCR(2) = 0x01000401;
  dma_wait(2);
  CHECK_EQ("list MADR", MADR(2), 0xFFFFFF);
  return check_done();
}
