/* The stream (see stream.h). The drive is driven by polling its interrupt
   flags: a command's first answer is INT3 (INT5 on error), a second one
   INT2; each sector read is INT1, after which the sector is asked for and
   taken by DMA. Sectors are read in 2048-byte mode at single speed. */
#include "stream.h"

#include "hw.h"
#include "stream_format.h"

#define INT_MASK 0x07
#define INT1_DATA 1
#define INT2_DONE 2
#define INT3_ACK 3
#define INT5_ERROR 5

static uint32_t s_sector[STREAM_SECTOR_WORDS];
static int32_t s_lba = -1;
static int s_total, s_received, s_failed, s_reading;
static uint32_t s_colors[STREAM_SECTORS];
static uint8_t s_response[16];

static void cd_index(int i) { CD_STATUS = (uint8_t)i; }

static void ack_all(void) {
  cd_index(1);
  CD_REG3 = 0x1F;
  cd_index(0);
}

/* The flags of the next answer, 0 when none came within the wait; its
   response bytes go to s_response. */
static int wait_answer(int spins) {
  int flags = 0;
  cd_index(1);
  for (int i = 0; i < spins && !(flags = CD_REG3 & INT_MASK); ++i) {
  }
  cd_index(0);
  for (int i = 0; i < 16 && (CD_STATUS & CD_STATUS_RESPONSE); ++i) s_response[i] = CD_REG1;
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

static int setloc(int32_t lba) {
  const int32_t a = lba + 150;
  const uint8_t msf[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
  return command(0x02, msf, 3, 0) == INT3_ACK;
}

/* Moves the sector waiting in the drive's buffer to s_sector. */
static void take_sector(void) {
  cd_index(0);
  CD_REG3 = 0x80; /* want data */
  D_MADR(DMA_CDROM) = (uint32_t)s_sector;
  D_BCR(DMA_CDROM) = 1u << 16 | STREAM_SECTOR_WORDS;
  D_CHCR(DMA_CDROM) = 0x11000000;
  for (int i = 0; i < 1000000 && (D_CHCR(DMA_CDROM) & CHCR_BUSY); ++i) {
  }
  CD_REG3 = 0x00;
}

/* Reads one sector with the drive stopped before and after. */
static int read_one(int32_t lba) {
  if (!setloc(lba) || command(0x06, 0, 0, 0) != INT3_ACK) return 0;
  const int flags = wait_answer(20000000);
  if (flags == INT1_DATA) take_sector();
  ack_all();
  command(0x09, 0, 0, 1); /* pause */
  return flags == INT1_DATA;
}

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int stream_open(void) {
  DPCR |= DPCR_ON(DMA_CDROM);
  ack_all();
  cd_index(1);
  CD_REG3 = 0x40; /* empty the parameter FIFO */
  CD_REG2 = 0x1F; /* every interrupt flag visible */
  cd_index(0);
  if (command(0x0A, 0, 0, 1) != INT2_DONE) return 0; /* init */
  const uint8_t mode = 0x00;                         /* single speed, 2048-byte sectors */
  if (command(0x0E, &mode, 1, 0) != INT3_ACK) return 0;
  /* The primary volume descriptor, then the root directory. */
  if (!read_one(16)) return 0;
  const uint8_t* pvd = (const uint8_t*)s_sector;
  if (pvd[0] != 1 || pvd[1] != 'C' || pvd[2] != 'D') return 0;
  const int32_t root = (int32_t)le32(pvd + 156 + 2);
  const uint32_t root_size = le32(pvd + 156 + 10);
  for (uint32_t off = 0; off < root_size; off += 2048) {
    if (!read_one(root + (int32_t)(off / 2048))) return 0;
    const uint8_t* d = (const uint8_t*)s_sector;
    for (uint32_t at = 0; at < 2048 && d[at];) {
      const uint8_t* rec = d + at;
      static const char name[] = "STREAM.BIN;1";
      int match = rec[32] == sizeof name - 1;
      for (int i = 0; match && i < (int)sizeof name - 1; ++i) match = rec[33 + i] == (uint8_t)name[i];
      if (match) {
        s_lba = (int32_t)le32(rec + 2);
        s_total = (int)((le32(rec + 10) + 2047) / 2048);
        if (s_total > STREAM_SECTORS) s_total = STREAM_SECTORS;
        return 1;
      }
      at += rec[0];
    }
  }
  return 0;
}

void stream_start(void) {
  if (s_lba < 0 || s_reading) return;
  s_received = 0;
  s_failed = 0;
  if (!setloc(s_lba) || command(0x06, 0, 0, 0) != INT3_ACK) {
    s_failed = -1;
    return;
  }
  s_reading = 1;
}

static void check_sector(void) {
  const uint32_t* w = s_sector;
  uint32_t state = stream_seed((uint32_t)s_received), bad = 0;
  bad |= w[0] != STREAM_MAGIC || w[1] != (uint32_t)s_received || w[2] != STREAM_SECTORS;
  for (int i = 3; i < STREAM_SECTOR_WORDS; ++i) bad |= w[i] != stream_next(&state);
  if (bad && !s_failed) s_failed = s_received + 1;
  s_colors[s_received] = bad ? 0x0000FF : (0x404040 | (w[3] & 0x7F7F7F));
}

int stream_poll(void) {
  if (s_lba < 0) return 0;
  /* The line is cleared before the flags are read: an answer that comes
     after them raises it again. */
  I_STAT = ~IRQ_CDROM;
  cd_index(1);
  const int flags = CD_REG3 & INT_MASK;
  cd_index(0);
  if (!flags) return s_received;
  for (int i = 0; i < 16 && (CD_STATUS & CD_STATUS_RESPONSE); ++i) s_response[i] = CD_REG1;
  if (!s_reading) {
    /* The answers of the closing pause. */
    ack_all();
    return s_received;
  }
  if (flags == INT1_DATA) {
    take_sector();
    check_sector();
    ++s_received;
  } else if (flags == INT5_ERROR) {
    s_failed = -1;
  }
  ack_all();
  if (s_received >= s_total || s_failed) {
    /* Pause; its answers are taken by later polls. */
    s_reading = 0;
    cd_index(0);
    CD_REG1 = 0x09;
  }
  return s_received;
}

int stream_total(void) { return s_total; }
int stream_failed(void) { return s_failed; }
uint32_t stream_color(int i) { return i >= 0 && i < STREAM_SECTORS ? s_colors[i] : 0; }
