// A guest driver for the serial port: it opens a selection window on a
// port, sends bytes one at a time, runs the device clock the way the service
// core does (in steps that end at the port's next event) and records each
// reply, whether it was acknowledged, and when interrupt 7 arrived.
//
// An exchange prints as "FF+ 41+ 5A- ": the reply of each byte, '+' for an
// ACK interrupt and '-' for none, so a table row reads like the protocol.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"

namespace sio_fixture {

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kStat = 0x1F801044;
constexpr uint32_t kCtrl = 0x1F80104A;
constexpr uint16_t kCtrlOpen = 0x1003;  // transmit enable, select, ACK interrupt enable

struct ByteResult {
  uint8_t reply = 0;
  bool irq = false;
  uint32_t irq_after = 0;  // cycles from the write to interrupt 7
};

// Runs the clock by `limit` cycles at most, stopping early once the port
// has nothing pending; notes the first interrupt 7.
inline uint32_t run(uint32_t limit, ByteResult* note) {
  uint32_t t = 0;
  while (t < limit) {
    uint32_t step = sio_cycles_to_irq(0xFF);
    if (step == 0xFFFFFFFFu) break;
    if (step > limit - t) step = limit - t;
    sio_advance(step);
    psx_cycle_count += step;
    t += step;
    if (note && !note->irq && (i_stat & 0x80)) {
      note->irq = true;
      note->irq_after = t;
    }
  }
  return t;
}

// One byte as the BIOS sends it: write, wait for the reply and its ACK,
// read the reply, acknowledge the interrupt.
inline ByteResult send(uint8_t byte) {
  ByteResult r;
  i_stat = 0;
  sio_write(kData, byte);
  run(1088 + 170 + 100, &r);
  r.reply = uint8_t(sio_read(kData));
  if (r.irq) {
    sio_write(kCtrl, sio_peek_ctrl() | 0x10);
    i_stat = 0;
  }
  return r;
}

inline std::vector<uint8_t> parse_bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::istringstream in(hex);
  std::string tok;
  while (in >> tok) out.push_back(uint8_t(std::stoul(tok, nullptr, 16)));
  return out;
}

inline void open_window(int port) { sio_write(kCtrl, kCtrlOpen | (port ? 0x2000 : 0)); }
inline void close_window() { sio_write(kCtrl, 0); }

// Sends the bytes inside the current window; the printed replies.
inline std::string send_all(const std::vector<uint8_t>& bytes, std::vector<ByteResult>* results = nullptr) {
  std::string out;
  char buf[8];
  for (uint8_t b : bytes) {
    ByteResult r = send(b);
    if (results) results->push_back(r);
    snprintf(buf, sizeof buf, "%02X%c ", r.reply, r.irq ? '+' : '-');
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// One whole exchange in its own selection window.
inline std::string exchange(int port, const std::string& hex, std::vector<ByteResult>* results = nullptr) {
  open_window(port);
  std::string out = send_all(parse_bytes(hex), results);
  close_window();
  return out;
}

inline std::vector<uint8_t> snapshot() {
  std::vector<uint8_t> s(sio_snapshot_bytes());
  sio_snapshot_write(s.data());
  return s;
}

}  // namespace sio_fixture

// A reset port with both pads connected and the clock at 0.
class SioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_cycle_count = 0;
    i_stat = i_mask = 0;
    sio_init();
    sio_set_legacy_cfg(0);
    sio_connect_pad(0);
    sio_connect_pad(1);
  }
};
