/* Polls both controller ports through the serial port the way a game does:
   select the port, send 0x01 and the poll command 0x42, then read the
   pad's identity, 0x5A and its data bytes, waiting for each byte's reply
   and acknowledging the pad's interrupt. The host test puts a known input
   on both ports before the program starts: port 1 a digital pad with Cross
   and Start held, port 2 an analog pad with Triangle held, the left stick
   full right and the right stick full up. Prints "PASS pad" or one FAIL line
   per wrong byte. */
#include <stdint.h>

#include "check.h"
#include "tty.h"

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

/* One byte: its reply, and whether the pad acknowledged it. */
static uint8_t exchange(uint8_t byte, int* acked) {
  I_STAT = ~IRQ_PAD;
  JOY_DATA = byte;
  for (int i = 0; i < 100000 && !(JOY_STAT & STAT_RX_READY); ++i) {
  }
  const uint8_t reply = JOY_DATA;
  *acked = 0;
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

/* Polls a port; fills the reply bytes from the identity on and returns how
   many arrived before the pad stopped acknowledging. */
static int poll(int port, uint8_t* out) {
  JOY_CTRL = CTRL_OPEN | (port ? CTRL_PORT2 : 0);
  for (volatile int i = 0; i < 200; ++i) {
  }
  int acked = 0, n = 0;
  exchange(0x01, &acked);
  if (acked) {
    out[n++] = exchange(0x42, &acked);
    while (acked && n < 9) out[n++] = exchange(0x00, &acked);
  }
  JOY_CTRL = 0;
  return n;
}

static void expect_pad(const char* name, int port, const uint8_t* want, int count) {
  uint8_t got[9] = {0};
  const int n = poll(port, got);
  tty_printf("%s:", name);
  for (int i = 0; i < n; ++i) tty_printf(" %02x", got[i]);
  tty_printf("\n");
  CHECK_EQ(name, n, count);
  for (int i = 0; i < count && i < n; ++i) CHECK_EQ(name, got[i], want[i]);
}

int main(void) {
  check_begin("pad");
  JOY_MODE = 0x000D; /* 8 bits, baud factor 1 */
  JOY_BAUD = 0x0088;
  /* Identity 0x41, 0x5A, buttons low (Start clear), high (Cross clear). */
  static const uint8_t port1[] = {0x41, 0x5A, 0xF7, 0xBF};
  /* Identity 0x73, 0x5A, buttons (Triangle clear), then right X, right Y,
     left X, left Y. */
  static const uint8_t port2[] = {0x73, 0x5A, 0xFF, 0xEF, 0x80, 0x00, 0xFF, 0x80};
  for (int round = 0; round < 2; ++round) {
    expect_pad("port 1", 0, port1, 4);
    expect_pad("port 2", 1, port2, 8);
  }
  return check_done();
}
