/* Reads a disc composed with a fan movie bundle through the CD-ROM drive:
   the primary table (its sentinel moved to entry 4162), the first subtitle
   file by its new entry 4150, the movie player file 22 with the bundle's
   changed byte and an embedded table equal to the rewritten primary table,
   and, in whole-sector mode, the first movie sector (found through entry
   4160, a copy of the old last entry) as a Form 2 sector carrying the
   replacement bytes. Prints "PASS fan disc" with what it found, else a FAIL
   line. */
#include <stdint.h>

#include "tty.h"

#include "cd_drive.h"

#define TABLE_SECTOR 24
#define TABLE_BYTES (16 * 2048)
#define SENTINEL 4162
#define SUBTITLE 4150
#define SUBTITLE_BYTES 100
#define MOVIE_COPY 4160
#define PLAYER 22
#define MAX_FILE (20 * 2048)

static uint8_t s_table[TABLE_BYTES];
static uint8_t s_file[MAX_FILE];

static int fail(const char* what) {
  tty_printf("FAIL fan disc: %s\n", what);
  return 1;
}

/* The fixture's stock byte j of file `index`. */
static uint8_t stock_byte(uint32_t index, uint32_t j) { return (uint8_t)(j * 131 + index * 29 + (j >> 8)); }

int main(void) {
  if (!cd_setup(0x00)) return fail("drive set-up");
  if (!cd_read_bytes(TABLE_SECTOR, s_table, TABLE_BYTES)) return fail("table read");
  uint32_t n = 0;
  while (n < TABLE_BYTES / 7 && table_start(s_table + 7 * n) != 0xFFFFFF) ++n;
  if (n != SENTINEL) return fail("the sentinel did not move");
  const uint32_t length = 7 * (n + 1);

  const uint8_t* subtitle = s_table + 7 * SUBTITLE;
  if (table_size(subtitle) != SUBTITLE_BYTES || !cd_read_bytes(table_start(subtitle), s_file, SUBTITLE_BYTES))
    return fail("subtitle read");
  for (uint32_t i = 0; i < SUBTITLE_BYTES; ++i)
    if (s_file[i] != (uint8_t)SUBTITLE) return fail("subtitle bytes");

  const uint8_t* player = s_table + 7 * PLAYER;
  const int32_t player_size = table_size(player);
  if (player_size <= 0 || player_size > MAX_FILE || !cd_read_bytes(table_start(player), s_file, (uint32_t)player_size))
    return fail("movie player read");
  if (s_file[10] != (uint8_t)(stock_byte(PLAYER, 10) ^ 0x5A) || s_file[11] != stock_byte(PLAYER, 11))
    return fail("the movie player is not the bundle's image");
  const int found = holds_table_copy(s_file, (uint32_t)player_size, s_table, length);
  if (!found) return fail("the movie player's table differs");

  /* Whole-sector mode: 2,340 bytes from the header on. */
  const uint32_t movie = table_start(s_table + 7 * MOVIE_COPY);
  if (!cd_set_mode(0x20) || !cd_read_sector(movie, 585)) return fail("movie sector read");
  const uint8_t* raw = (const uint8_t*)cd_sector; /* raw byte 12 onwards */
  if (raw[3] != 2 || !(raw[6] & 0x20)) return fail("the movie sector is not Form 2");
  for (uint32_t i = 24; i < 2352; ++i)
    if (raw[i - 12] != (uint8_t)(i * 5)) return fail("the movie sector lacks the replacement bytes");
  tty_printf("PASS fan disc: subtitle at %d, movie sector %d\n", (int)table_start(subtitle), (int)movie);
  return 0;
}
