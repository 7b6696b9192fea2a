/* The CD-ROM drive as the indexed-disc guest programs use it: commands
   polled by their interrupt flags, each sector taken by DMA into
   cd_sector. */
#pragma once

#include <stdint.h>

#define INT1_DATA 1
#define INT2_DONE 2
#define INT3_ACK 3

/* One sector: 512 words of user data, or 585 in whole-sector mode. */
extern uint32_t cd_sector[585];

/* Resets the drive and sets its mode (0x00: 2048-byte sectors, 0x20: the
   2,340 bytes after the sync); 0 on failure. */
int cd_setup(uint8_t mode);
int cd_set_mode(uint8_t mode);
/* Seek, read one sector of `words` words into cd_sector, pause. */
int cd_read_sector(uint32_t lba, uint32_t words);
/* `size` bytes of user data from consecutive sectors (2048-byte mode). */
int cd_read_bytes(uint32_t lba, uint8_t* out, uint32_t size);

/* A primary-table entry: u24 start sector, i32 size. */
static inline uint32_t table_start(const uint8_t* e) { return e[0] | e[1] << 8 | (uint32_t)e[2] << 16; }
static inline int32_t table_size(const uint8_t* e) {
  return (int32_t)(e[3] | e[4] << 8 | e[5] << 16 | (uint32_t)e[6] << 24);
}

/* Whether `file` holds four 0xFF bytes followed by the first `length` bytes
   of `table`. */
int holds_table_copy(const uint8_t* file, uint32_t size, const uint8_t* table, uint32_t length);
