/* The merging loads and stores, LWL/LWR and SWL/SWR, at every byte offset,
   and the unaligned word accesses the compiler builds from them. */
#include "check.h"

/* Runs each merging instruction alone through a one-instruction wrapper and compares the result
   with a table indexed by byte offset. The load pair and a packed struct field then cover whole
   unaligned words. The expected values hold for little-endian memory. */
static inline uint32_t lwl(const void* p, uint32_t old) {
  __asm__ volatile("lwl %0, 0(%1)" : "+r"(old) : "r"(p) : "memory");
  return old;
}
static inline uint32_t lwr(const void* p, uint32_t old) {
  __asm__ volatile("lwr %0, 0(%1)" : "+r"(old) : "r"(p) : "memory");
  return old;
}
static inline void swl(void* p, uint32_t v) { __asm__ volatile("swl %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); }
static inline void swr(void* p, uint32_t v) { __asm__ volatile("swr %0, 0(%1)" : : "r"(v), "r"(p) : "memory"); }

struct __attribute__((packed)) Unaligned {
  uint8_t pad;
  uint32_t word;
};

int main(void) {
  check_begin("lwlr");
  static uint32_t w[2] __attribute__((aligned(8))) = {0x44332211u, 0x88776655u};
  const uint8_t* b = (const uint8_t*)w;
  const uint32_t old = 0xAABBCCDDu;
  /* At offset 1, lwl puts bytes 0 and 1 (11, 22) into the register's top half and keeps CCDD:
     0x2211CCDD. */
  static const uint32_t want_lwl[4] = {0x11BBCCDDu, 0x2211CCDDu, 0x332211DDu, 0x44332211u};
  static const uint32_t want_lwr[4] = {0x44332211u, 0xAA443322u, 0xAABB4433u, 0xAABBCC44u};
  for (int k = 0; k < 4; ++k) {
    CHECK_EQ("lwl", lwl(b + k, old), want_lwl[k]);
    CHECK_EQ("lwr", lwr(b + k, old), want_lwr[k]);
  }
  /* The pair reads an unaligned word. */
  for (int k = 0; k < 4; ++k) {
    uint32_t v = 0;
    /* For k = 1, lwr yields 0x00443322 and lwl at b + 4 adds 55 on top: 0x55443322. */
    v = lwr(b + k, v);
    v = lwl(b + k + 3, v);
    static const uint32_t want[4] = {0x44332211u, 0x55443322u, 0x66554433u, 0x77665544u};
    CHECK_EQ("lwr+lwl", v, want[k]);
  }
  /* At offset 1, swl stores the register's top bytes AABB into bytes 1 and 0, leaving 4433 above
     them. */
  static const uint32_t want_swl[4] = {0x443322AAu, 0x4433AABBu, 0x44AABBCCu, 0xAABBCCDDu};
  static const uint32_t want_swr[4] = {0xAABBCCDDu, 0xBBCCDD11u, 0xCCDD2211u, 0xDD332211u};
  for (int k = 0; k < 4; ++k) {
    w[0] = 0x44332211u;
    swl((uint8_t*)w + k, old);
    CHECK_EQ("swl", w[0], want_swl[k]);
    /* The word is set again because swl has just changed it. */
    w[0] = 0x44332211u;
    swr((uint8_t*)w + k, old);
    CHECK_EQ("swr", w[0], want_swr[k]);
  }
  /* A packed field: the compiler's own unaligned load and store. */
  static struct Unaligned u = {0x5A, 0x01020304u};
  /* Through volatile the compiler has to perform these accesses instead of folding the known
     values. */
  volatile struct Unaligned* vu = &u;
  CHECK_EQ("unaligned load", vu->word, 0x01020304u);
  vu->word = 0xA1B2C3D4u;
  CHECK_EQ("unaligned store", vu->word, 0xA1B2C3D4u);
  CHECK_EQ("neighbour byte kept", vu->pad, 0x5Au);
  return check_done();
}
