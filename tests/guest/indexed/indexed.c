/* Reads the game-style primary table of an indexed disc through the CD-ROM
   drive (commands polled by their interrupt flags, each 2048-byte sector
   taken by DMA), finds file 4 by its entry, reads it and checks its FNV-1a
   digest against the stock file's and the replacement's, then reads the
   embedded copy of the table from the first file after the XA group and
   compares it with the primary table. Prints "PASS indexed stock" or "PASS
   indexed replaced" with the entry it used, else a FAIL line. */
#include <stdint.h>

#include "hw.h"
#include "tty.h"

#define INT_MASK 0x07
#define INT1_DATA 1
#define INT2_DONE 2
#define INT3_ACK 3

#define TABLE_SECTOR 24
#define TABLE_BYTES (16 * 2048)
#define LOOKED_UP 4
#define STOCK_DIGEST 0xFDD06D79u    /* the fixture's file 4: 4,700 bytes */
#define REPLACED_DIGEST 0x4C1884E5u /* the test's replacement: 6,000 bytes */
#define MAX_FILE (16 * 2048)

static uint32_t s_sector[512];
static uint8_t s_table[TABLE_BYTES];
static uint8_t s_file[MAX_FILE];

static void cd_index(int i) { CD_STATUS = (uint8_t)i; }

static void ack_all(void) {
  cd_index(1);
  CD_REG3 = 0x1F;
  cd_index(0);
}

static int wait_answer(int spins) {
  int flags = 0;
  cd_index(1);
  for (int i = 0; i < spins && !(flags = CD_REG3 & INT_MASK); ++i) {
  }
  cd_index(0);
  for (int i = 0; i < 16 && (CD_STATUS & CD_STATUS_RESPONSE); ++i) (void)CD_REG1;
  return flags;
}

static int command(uint8_t cmd, const uint8_t* params, int count, int second) {
  for (int i = 0; i < 100000 && (CD_STATUS & CD_STATUS_BUSY); ++i) {
  }
  cd_index(0);
  for (int i = 0; i < count; ++i) CD_REG2 = params[i];
  CD_REG1 = cmd;
  int flags = wait_answer(2000000);
  ack_all();
  if (flags != INT3_ACK || !second) return flags;
  flags = wait_answer(20000000);
  ack_all();
  return flags;
}

static uint8_t bcd(int v) { return (uint8_t)(v / 10 << 4 | v % 10); }

/* One sector into s_sector: seek, read, take it by DMA, pause. */
static int read_sector(uint32_t lba) {
  const uint32_t a = lba + 150;
  const uint8_t msf[3] = {bcd((int)(a / 4500)), bcd((int)(a / 75 % 60)), bcd((int)(a % 75))};
  if (command(0x02, msf, 3, 0) != INT3_ACK || command(0x06, 0, 0, 0) != INT3_ACK) return 0;
  const int flags = wait_answer(20000000);
  if (flags == INT1_DATA) {
    cd_index(0);
    CD_REG3 = 0x80; /* want data */
    D_MADR(DMA_CDROM) = (uint32_t)s_sector;
    D_BCR(DMA_CDROM) = 1u << 16 | 512;
    D_CHCR(DMA_CDROM) = 0x11000000;
    for (int i = 0; i < 1000000 && (D_CHCR(DMA_CDROM) & CHCR_BUSY); ++i) {
    }
    CD_REG3 = 0x00;
  }
  ack_all();
  command(0x09, 0, 0, 1); /* pause */
  return flags == INT1_DATA;
}

static int read_bytes(uint32_t lba, uint8_t* out, uint32_t size) {
  for (uint32_t done = 0; done < size; done += 2048, ++lba) {
    if (!read_sector(lba)) return 0;
    const uint8_t* s = (const uint8_t*)s_sector;
    for (uint32_t i = 0; i < 2048 && done + i < size; ++i) out[done + i] = s[i];
  }
  return 1;
}

static uint32_t start_of(const uint8_t* e) { return e[0] | e[1] << 8 | (uint32_t)e[2] << 16; }
static int32_t size_of(const uint8_t* e) { return (int32_t)(e[3] | e[4] << 8 | e[5] << 16 | (uint32_t)e[6] << 24); }

static int fail(const char* what) {
  tty_printf("FAIL indexed: %s\n", what);
  return 1;
}

int main(void) {
  DPCR |= DPCR_ON(DMA_CDROM);
  ack_all();
  cd_index(1);
  CD_REG3 = 0x40; /* empty the parameter FIFO */
  CD_REG2 = 0x1F; /* every interrupt flag visible */
  cd_index(0);
  const uint8_t mode = 0x00; /* single speed, 2048-byte sectors */
  if (command(0x0A, 0, 0, 1) != INT2_DONE || command(0x0E, &mode, 1, 0) != INT3_ACK) return fail("drive set-up");
  if (!read_bytes(TABLE_SECTOR, s_table, TABLE_BYTES)) return fail("table read");

  uint32_t n = 0;
  while (n < TABLE_BYTES / 7 && start_of(s_table + 7 * n) != 0xFFFFFF) ++n;
  if (n == TABLE_BYTES / 7 || n <= LOOKED_UP || size_of(s_table) >= 0) return fail("table shape");
  const uint32_t length = 7 * (n + 1);

  const uint8_t* entry = s_table + 7 * LOOKED_UP;
  const uint32_t start = start_of(entry);
  const int32_t size = size_of(entry);
  if (size <= 0 || size > MAX_FILE || !read_bytes(start, s_file, (uint32_t)size)) return fail("file read");
  uint32_t digest = 0x811C9DC5u;
  for (int32_t i = 0; i < size; ++i) digest = (digest ^ s_file[i]) * 0x01000193u;
  const char* which = digest == STOCK_DIGEST ? "stock" : digest == REPLACED_DIGEST ? "replaced" : 0;
  if (!which) return fail("file digest");

  /* The embedded copy: after four 0xFF bytes in the first ordinary file. */
  const uint8_t* carrier = s_table + 7 * (uint32_t)(1 - size_of(s_table));
  const int32_t carrier_size = size_of(carrier);
  if (carrier_size <= 0 || carrier_size > MAX_FILE || !read_bytes(start_of(carrier), s_file, (uint32_t)carrier_size))
    return fail("early file read");
  int found = 0;
  for (uint32_t at = 4; !found && at + length <= (uint32_t)carrier_size; ++at) {
    if (s_file[at - 4] != 0xFF || s_file[at - 3] != 0xFF || s_file[at - 2] != 0xFF || s_file[at - 1] != 0xFF) continue;
    uint32_t same = 0;
    while (same < length && s_file[at + same] == s_table[same]) ++same;
    found = same == length;
  }
  if (!found) return fail("the embedded table differs");
  tty_printf("PASS indexed %s: entry %d at %d, %d bytes\n", which, LOOKED_UP, (int)start, (int)size);
  return 0;
}
