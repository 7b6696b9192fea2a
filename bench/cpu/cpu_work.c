/* The CPU benchmark's workload (see cpu_work.h). */
#include "cpu_work.h"

#define TABLE 256

static uint32_t table[TABLE];
static uint16_t counts[64];

/* Zero maps to zero, so a zero seed would make fill write only zeros. */
static __attribute__((noinline)) uint32_t next_random(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

static __attribute__((noinline)) void fill(uint32_t seed) {
  for (int i = 0; i < TABLE; ++i) {
    seed = next_random(seed);
    table[i] = seed;
  }
}

/* Insertion sort of a slice: compares, loads and stores. */
static __attribute__((noinline)) void sort_slice(uint32_t* v, int n) {
  for (int i = 1; i < n; ++i) {
    uint32_t x = v[i];
    int j = i - 1;
    /* j must stay signed: it reaches -1 when x is the smallest so far, and testing it first keeps
       v[-1] from being read. */
    while (j >= 0 && v[j] > x) {
      v[j + 1] = v[j];
      --j;
    }
    v[j + 1] = x;
  }
}

static __attribute__((noinline)) uint32_t histogram(const uint32_t* v, int n) {
  for (int i = 0; i < 64; ++i) counts[i] = 0;
  for (int i = 0; i < n; ++i) ++counts[(v[i] >> 7) & 63];
  uint32_t h = 0;
  /* Rotating h left by one before each XOR makes the result depend on which bucket holds a count,
     not only on the counts. */
  for (int i = 0; i < 64; ++i) h = (h << 1 | h >> 31) ^ counts[i];
  return h;
}

uint32_t cpu_work(uint32_t rounds) {
  uint32_t sum = 0, seed = 0x12345678u;
  for (uint32_t r = 0; r < rounds; ++r) {
    fill(seed);
    for (int s = 0; s < TABLE; s += 32) sort_slice(table + s, 32);
    sum += histogram(table, TABLE);
    for (int i = 0; i < TABLE; i += 4) sum ^= table[i] + (table[i + 1] >> 3) - (table[i + 2] << 1);
    /* fill advanced only its own copy of seed, so the next round's table depends on this step. */
    seed = next_random(seed + r);
  }
  return sum;
}
