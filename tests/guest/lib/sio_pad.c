/* The pad poll (see sio_pad.h). */
#include "sio_pad.h"

/* Polls a pad by trading bytes over the serial port, with the pad's acknowledge deciding whether
   another byte follows. sio_pad_setup must run before the first poll. */
#define JOY_DATA (*(volatile uint8_t*)0x1F801040)
#define JOY_STAT (*(volatile uint16_t*)0x1F801044)
#define JOY_MODE (*(volatile uint16_t*)0x1F801048)
#define JOY_CTRL (*(volatile uint16_t*)0x1F80104A)
#define JOY_BAUD (*(volatile uint16_t*)0x1F80104E)
#define I_STAT (*(volatile uint32_t*)0x1F801070)

#define STAT_RX_READY 0x0002
#define CTRL_OPEN 0x1003 /* transmit enable, select, ACK interrupt enable */
#define CTRL_PORT2 0x2000
#define CTRL_ACK 0x0010
#define IRQ_PAD 0x0080

void sio_pad_setup(void) {
  JOY_MODE = 0x000D; /* 8 bits, baud factor 1 */
  JOY_BAUD = 0x0088;
}

/* One byte: its reply, and whether the pad acknowledged it. */
static uint8_t exchange(uint8_t byte, int* acked) {
  /* Writing a 0 bit clears that interrupt, so only the pad's is dropped and a later one belongs to
     this byte. */
  I_STAT = ~IRQ_PAD;
  JOY_DATA = byte;
  for (int i = 0; i < 100000 && !(JOY_STAT & STAT_RX_READY); ++i) {
  }
  const uint8_t reply = JOY_DATA;
  *acked = 0;
  /* A missing acknowledge simply runs this wait out, which ends the poll. */
  for (int i = 0; i < 2000; ++i) {
    if (I_STAT & IRQ_PAD) {
      *acked = 1;
      break;
    }
  }
  JOY_CTRL = JOY_CTRL | CTRL_ACK;
  I_STAT = ~IRQ_PAD;
  return reply;
}

int sio_pad_poll(int port, uint8_t* out) {
  JOY_CTRL = CTRL_OPEN | (port ? CTRL_PORT2 : 0);
  for (volatile int i = 0; i < 200; ++i) {
  }
  int acked = 0, n = 0;
  /* This reply is dropped; out starts with the next one. */
  exchange(0x01, &acked);
  if (acked) {
    out[n++] = exchange(0x42, &acked);
    while (acked && n < 9) out[n++] = exchange(0x00, &acked);
  }
  JOY_CTRL = 0;
  return n;
}
