// Doubles of the devices the clock and the interrupt controller drive. The
// test program links with --wrap for each device function, so the runtime's
// calls land here: the serial port, the CD-ROM and DMA each have at most one
// event at an absolute cycle, which counts as handled once the device has
// been advanced to it; every DMA advance is logged (the drive and DMA move
// at every step of the service), and so is every serial-port advance (the
// port is given its cycles only at its event and when a service ends); the
// GPU's VBlank tick, the card protocol, the serial sequence and the SPU
// control register are the test's to set.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace device_doubles {

constexpr uint64_t kNone = ~uint64_t(0);

struct Devices {
  uint64_t sio_event = kNone;    // absolute cycles
  uint64_t cdrom_event = kNone;
  uint64_t dma_event = kNone;
  bool dma_walking = false;      // a linked-list walk: work at every cycle, seen by no other device
  std::vector<uint32_t> steps;      // dma_advance arguments: the service's steps
  std::vector<uint32_t> sio_steps;  // sio_advance arguments
  int card_active = 0;
  uint32_t sio_seq = 0;
  uint16_t spu_ctrl = 0;
  int vblank_ticks = 0;
  uint32_t istat_at_vblank = 0;       // I_STAT when the GPU's VBlank tick ran
  uint64_t sio_cycles_at_vblank = 0;  // the serial port's cycles by then
  std::vector<std::string>* order = nullptr;  // where the VBlank tick notes itself
};

Devices& devices();
// Clears the doubles and puts the clock, the root counters and the
// interrupt controller in their boot state (NTSC VBlank, no hooks).
void reset();

}  // namespace device_doubles
