/* The CD-ROM drive of the indexed-disc guest programs. */
#include "cd_drive.h"

#include "hw.h"

#define INT_MASK 0x07

uint32_t cd_sector[585];

/* The index picks which registers CD_REG1 to CD_REG3 reach. Helpers that select 1 for the
   interrupt flags put 0 back before they return. */
static void cd_index(int i) { CD_STATUS = (uint8_t)i; }

static void ack_all(void) {
  cd_index(1);
  CD_REG3 = 0x1F;
  cd_index(0);
}

/* Returns the interrupt code, or 0 when spins runs out. It drains at most 16 response bytes but
   leaves the flag raised, so callers follow with ack_all before waiting again. */
static int wait_answer(int spins) {
  int flags = 0;
  cd_index(1);
  for (int i = 0; i < spins && !(flags = CD_REG3 & INT_MASK); ++i) {
  }
  cd_index(0);
  for (int i = 0; i < 16 && (CD_STATUS & CD_STATUS_RESPONSE); ++i) (void)CD_REG1;
  return flags;
}

/* With second set, a first answer of INT3 is acknowledged and the next one is returned instead.
   Any other first answer, including 0 for a timeout, comes back at once. */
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

int cd_read_sector(uint32_t lba, uint32_t words) {
  const uint32_t a = lba + 150;
  /* Disc addresses start 150 sectors (two seconds) before LBA 0. LBA 24 gives 174, so 0 minutes, 2
     seconds, sector 24, sent as 0x00, 0x02, 0x24. */
  const uint8_t msf[3] = {bcd((int)(a / 4500)), bcd((int)(a / 75 % 60)), bcd((int)(a % 75))};
  if (command(0x02, msf, 3, 0) != INT3_ACK || command(0x06, 0, 0, 0) != INT3_ACK) return 0;
  const int flags = wait_answer(20000000);
  if (flags == INT1_DATA) {
    cd_index(0);
    CD_REG3 = 0x80; /* want data */
    D_MADR(DMA_CDROM) = (uint32_t)cd_sector;
    D_BCR(DMA_CDROM) = 1u << 16 | words;
    D_CHCR(DMA_CDROM) = 0x11000000;
    for (int i = 0; i < 1000000 && (D_CHCR(DMA_CDROM) & CHCR_BUSY); ++i) {
    }
    CD_REG3 = 0x00;
  }
  ack_all();
  /* Runs even when no data came, so the drive is not left reading; its answer does not affect the
     result. */
  command(0x09, 0, 0, 1); /* pause */
  return flags == INT1_DATA;
}

int cd_read_bytes(uint32_t lba, uint8_t* out, uint32_t size) {
  for (uint32_t done = 0; done < size; done += 2048, ++lba) {
    if (!cd_read_sector(lba, 512)) return 0;
    const uint8_t* s = (const uint8_t*)cd_sector;
    /* The last sector is read whole but copied only up to size: 100 bytes still cost one sector. */
    for (uint32_t i = 0; i < 2048 && done + i < size; ++i) out[done + i] = s[i];
  }
  return 1;
}

int cd_set_mode(uint8_t mode) { return command(0x0E, &mode, 1, 0) == INT3_ACK; }

int cd_setup(uint8_t mode) {
  DPCR |= DPCR_ON(DMA_CDROM);
  ack_all();
  cd_index(1);
  CD_REG3 = 0x40; /* empty the parameter FIFO */
  CD_REG2 = 0x1F; /* every interrupt flag visible */
  cd_index(0);
  return command(0x0A, 0, 0, 1) == INT2_DONE && cd_set_mode(mode);
}

int holds_table_copy(const uint8_t* file, uint32_t size, const uint8_t* table, uint32_t length) {
  /* Starting at 4 keeps the look back at the four 0xFF bytes inside the file. */
  for (uint32_t at = 4; at + length <= size; ++at) {
    if (file[at - 4] != 0xFF || file[at - 3] != 0xFF || file[at - 2] != 0xFF || file[at - 1] != 0xFF) continue;
    uint32_t same = 0;
    while (same < length && file[at + same] == table[same]) ++same;
    if (same == length) return 1;
  }
  return 0;
}
