/* Reads the game-style primary table of an indexed disc through the CD-ROM
   drive (commands polled by their interrupt flags, each 2048-byte sector
   taken by DMA), finds file 4 by its entry, reads it and checks its FNV-1a
   digest against the stock file's and the replacement's, then reads the
   embedded copy of the table from the first file after the XA group and
   compares it with the primary table. Prints "PASS indexed stock" or "PASS
   indexed replaced" with the entry it used, else a FAIL line. */
#include <stdint.h>

#include "tty.h"

#include "cd_drive.h"

#define TABLE_SECTOR 24
#define TABLE_BYTES (16 * 2048)
#define LOOKED_UP 4
#define STOCK_DIGEST 0xFDD06D79u    /* the fixture's file 4: 4,700 bytes */
#define REPLACED_DIGEST 0x4C1884E5u /* the test's replacement: 6,000 bytes */
#define MAX_FILE (16 * 2048)

static uint8_t s_table[TABLE_BYTES];
static uint8_t s_file[MAX_FILE];

static int fail(const char* what) {
  tty_printf("FAIL indexed: %s\n", what);
  return 1;
}

int main(void) {
  if (!cd_setup(0x00)) return fail("drive set-up"); /* single speed, 2048-byte sectors */
  if (!cd_read_bytes(TABLE_SECTOR, s_table, TABLE_BYTES)) return fail("table read");

  uint32_t n = 0;
  while (n < TABLE_BYTES / 7 && table_start(s_table + 7 * n) != 0xFFFFFF) ++n;
  if (n == TABLE_BYTES / 7 || n <= LOOKED_UP || table_size(s_table) >= 0) return fail("table shape");
  const uint32_t length = 7 * (n + 1);

  const uint8_t* entry = s_table + 7 * LOOKED_UP;
  const uint32_t start = table_start(entry);
  const int32_t size = table_size(entry);
  if (size <= 0 || size > MAX_FILE || !cd_read_bytes(start, s_file, (uint32_t)size)) return fail("file read");
  uint32_t digest = 0x811C9DC5u;
  for (int32_t i = 0; i < size; ++i) digest = (digest ^ s_file[i]) * 0x01000193u;
  const char* which = digest == STOCK_DIGEST ? "stock" : digest == REPLACED_DIGEST ? "replaced" : 0;
  if (!which) return fail("file digest");

  /* The embedded copy: after four 0xFF bytes in the first ordinary file. */
  const uint8_t* carrier = s_table + 7 * (uint32_t)(1 - table_size(s_table));
  const int32_t carrier_size = table_size(carrier);
  if (carrier_size <= 0 || carrier_size > MAX_FILE || !cd_read_bytes(table_start(carrier), s_file, (uint32_t)carrier_size))
    return fail("early file read");
  const int found = holds_table_copy(s_file, (uint32_t)carrier_size, s_table, length);
  if (!found) return fail("the embedded table differs");
  tty_printf("PASS indexed %s: entry %d at %d, %d bytes\n", which, LOOKED_UP, (int)start, (int)size);
  return 0;
}
