/* Pads and memory cards on serial port 0 (see pad_card.h). Every byte is a
   full exchange: the byte out, the byte in, then the device's acknowledge
   (the interrupt controller's SIO line) for every byte but a command's
   last. Waits are bounded, so a missing device only costs time. */
#include "pad_card.h"

#include "hw.h"

void sio_setup(void) {
  SIO_CTRL = SIO_CTRL_RESET;
  SIO_MODE = 0x000D; /* 8 bits, no parity, baud factor 1 */
  SIO_BAUD = 0x0088;
  SIO_CTRL = 0;
}

static void select_slot1(void) {
  SIO_CTRL = SIO_CTRL_TX | SIO_CTRL_SELECT | SIO_CTRL_ACK_IRQ;
  for (volatile int i = 0; i < 40; ++i) {
  }
}

static void deselect(void) {
  SIO_CTRL = 0;
  for (volatile int i = 0; i < 40; ++i) {
  }
}

/* One byte exchanged; -1 when no byte comes back, or (with ack) when the
   device does not acknowledge it. */
static int exchange(uint8_t out, int ack) {
  int spins = 0;
  while (!(SIO_STAT & SIO_STAT_TX_READY) && ++spins < 20000) {
  }
  SIO_DATA = out;
  for (spins = 0; !(SIO_STAT & SIO_STAT_RX_READY); ++spins)
    if (spins > 20000) return -1;
  const int in = SIO_DATA;
  if (!ack) return in;
  for (spins = 0; !(I_STAT & IRQ_SIO); ++spins)
    if (spins > 20000) return -1;
  SIO_CTRL |= SIO_CTRL_ACK;
  I_STAT = ~IRQ_SIO;
  return in;
}

uint16_t pad_read(void) {
  select_slot1();
  uint16_t buttons = 0xFFFF;
  if (exchange(0x01, 1) >= 0) {
    const int id = exchange(0x42, 1);
    if ((id & 0xF0) == 0x40 || (id & 0xF0) == 0x70) { /* digital or analog pad */
      if (exchange(0, 1) == 0x5A) {
        const int more = 2 * ((id & 0x0F) - 1); /* stick bytes after the buttons */
        const int lo = exchange(0, 1), hi = exchange(0, more > 0);
        if (lo >= 0 && hi >= 0) buttons = (uint16_t)(lo | hi << 8);
        for (int i = 0; i < more; ++i) exchange(0, i + 1 < more);
      }
    }
  }
  deselect();
  return buttons;
}

static int card_command(uint8_t cmd, uint32_t frame) {
  if (exchange(0x81, 1) < 0) return 0;
  exchange(cmd, 1); /* the card's flag byte */
  if (exchange(0, 1) != 0x5A || exchange(0, 1) != 0x5D) return 0;
  exchange((uint8_t)(frame >> 8), 1);
  exchange((uint8_t)frame, 1);
  return 1;
}

int card_read_frame(uint32_t frame, uint8_t out[128]) {
  select_slot1();
  int ok = card_command('R', frame);
  if (ok) {
    ok = exchange(0, 1) == 0x5C && exchange(0, 1) == 0x5D;
    const int msb = exchange(0, 1), lsb = exchange(0, 1);
    ok = ok && msb == (int)(frame >> 8) && lsb == (int)(frame & 0xFF);
    uint8_t sum = (uint8_t)(msb ^ lsb);
    for (int i = 0; i < 128; ++i) {
      out[i] = (uint8_t)exchange(0, 1);
      sum ^= out[i];
    }
    ok = ok && exchange(0, 1) == sum && exchange(0, 0) == 'G';
  }
  deselect();
  return ok;
}

int card_write_frame(uint32_t frame, const uint8_t in[128]) {
  select_slot1();
  int ok = card_command('W', frame);
  if (ok) {
    uint8_t sum = (uint8_t)((frame >> 8) ^ (frame & 0xFF));
    for (int i = 0; i < 128; ++i) {
      exchange(in[i], 1);
      sum ^= in[i];
    }
    exchange(sum, 1);
    ok = exchange(0, 1) == 0x5C && exchange(0, 1) == 0x5D && exchange(0, 0) == 'G';
  }
  deselect();
  return ok;
}

/* ---- The card's file system: frame 0 the header, frames 1..15 the
   directory (one entry per block), block b from frame 64 * b. */

static uint8_t xor_sum(const uint8_t* f) {
  uint8_t s = 0;
  for (int i = 0; i < 127; ++i) s ^= f[i];
  return s;
}

static void clear(uint8_t* f) {
  for (int i = 0; i < 128; ++i) f[i] = 0;
}

static void put_text(uint8_t* at, const char* s) {
  while (*s) *at++ = (uint8_t)*s++;
}

static int same_text(const uint8_t* at, const char* s) {
  for (; *s; ++s, ++at)
    if (*at != (uint8_t)*s) return 0;
  return *at == 0;
}

static void free_entry(uint8_t* f) {
  clear(f);
  f[0] = 0xA0;
  f[8] = f[9] = 0xFF;
  f[127] = xor_sum(f);
}

/* A blank card gets the header and an empty directory. */
static int format_card(void) {
  uint8_t f[128];
  clear(f);
  f[0] = 'M';
  f[1] = 'C';
  f[127] = xor_sum(f);
  if (!card_write_frame(0, f)) return 0;
  for (uint32_t i = 1; i < 16; ++i) {
    free_entry(f);
    if (!card_write_frame(i, f)) return 0;
  }
  clear(f);
  f[0] = 'M';
  f[1] = 'C';
  f[127] = xor_sum(f);
  return card_write_frame(63, f);
}

static uint8_t s_frame[128];

const char* card_save(void) {
  uint8_t* f = s_frame;
  if (!card_read_frame(0, f)) return "no card";
  if (f[0] != 'M' || f[1] != 'C') {
    if (!format_card()) return "format failed";
  }
  /* Our entry if the card holds the file, else the first free one. */
  int entry = 0;
  for (int i = 1; i < 16 && !entry; ++i) {
    if (!card_read_frame((uint32_t)i, f)) return "directory unreadable";
    if (f[0] == 0x51 && same_text(f + 10, CARD_FILE_NAME)) entry = i;
  }
  for (int i = 1; i < 16 && !entry; ++i) {
    if (!card_read_frame((uint32_t)i, f)) return "directory unreadable";
    if ((f[0] & 0xF0) == 0xA0) entry = i;
  }
  if (!entry) return "card full";
  const uint32_t block = (uint32_t)entry * 64;

  /* Title frame: "SC", a one-frame icon, one block, the title, a palette. */
  clear(f);
  f[0] = 'S';
  f[1] = 'C';
  f[2] = 0x11;
  f[3] = 1;
  put_text(f + 4, "CORVANE DEMO");
  for (int i = 0; i < 16; ++i) f[0x60 + 2 * i] = (uint8_t)(i * 2), f[0x61 + 2 * i] = (uint8_t)(i * 4);
  if (!card_write_frame(block, f)) return "write failed";
  /* The icon: stripes of the palette's colours. */
  for (int i = 0; i < 128; ++i) f[i] = (uint8_t)((i / 8 % 16) * 0x11);
  if (!card_write_frame(block + 1, f)) return "write failed";
  clear(f);
  put_text(f, CARD_SAVE_TEXT);
  f[127] = xor_sum(f);
  if (!card_write_frame(block + 2, f)) return "write failed";
  /* The directory entry last: in use, first block, 8 KiB, no next block. */
  clear(f);
  f[0] = 0x51;
  f[5] = 0x20;
  f[8] = f[9] = 0xFF;
  put_text(f + 10, CARD_FILE_NAME);
  f[127] = xor_sum(f);
  if (!card_write_frame((uint32_t)entry, f)) return "write failed";
  return 0;
}

const char* card_load(void) {
  uint8_t* f = s_frame;
  int entry = 0;
  for (int i = 1; i < 16 && !entry; ++i) {
    if (!card_read_frame((uint32_t)i, f)) return "directory unreadable";
    if (f[0] == 0x51 && same_text(f + 10, CARD_FILE_NAME) && f[127] == xor_sum(f)) entry = i;
  }
  if (!entry) return "no file";
  if (!card_read_frame((uint32_t)entry * 64 + 2, f)) return "read failed";
  if (!same_text(f, CARD_SAVE_TEXT) || f[127] != xor_sum(f)) return "data mismatch";
  return 0;
}
