// A guest driver for the CD-ROM controller: it writes commands and
// parameters through the registers, reads responses, acknowledges
// interrupts, and runs the device clock the way the service core does (in
// steps that end at the drive's next event), noting the cycle at which
// interrupt 2 reaches I_STAT.
//
// The test program wraps two neighbours: spu_cd_audio_push (every pushed
// frame is kept in pushed_frames() before it goes on to the SPU) and
// dma_cdrom_transfer_active (answers fake_dma_active unless it is -1).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cdrom_fixture/cdrom_discs.h"
#include "config/temp_dir.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "tools/disc/chd_writer.h"

// The host frame counter the drive stamps its records with.
extern "C" uint64_t s_frame_count;

namespace cdrom_test {

constexpr uint32_t kReg0 = 0x1F801800, kReg1 = 0x1F801801, kReg2 = 0x1F801802, kReg3 = 0x1F801803;
constexpr uint64_t kNoIrq = ~0ull;

// A test disc by name; a path that begins with '/' is taken as it is.
std::string disc(const char* name);
std::vector<int16_t>& pushed_frames();
extern int fake_dma_active;

// Command codes.
enum : uint8_t {
  kGetStat = 0x01, kSetloc = 0x02, kPlay = 0x03, kReadN = 0x06, kMotorOn = 0x07, kStop = 0x08,
  kPause = 0x09, kInit = 0x0A, kMute = 0x0B, kDemute = 0x0C, kSetfilter = 0x0D, kSetmode = 0x0E,
  kGetparam = 0x0F, kGetlocL = 0x10, kGetlocP = 0x11, kGetTN = 0x13, kGetTD = 0x14, kSeekL = 0x15,
  kSeekP = 0x16, kTest = 0x19, kGetID = 0x1A, kReadS = 0x1B, kReadTOC = 0x1E,
};

inline uint8_t bcd(uint32_t v) { return uint8_t(v / 10 * 16 + v % 10); }

class Driver {
 public:
  // Resets the clock, I_STAT and the controller with the image (null: no
  // disc); speed settings, volumes and the policy go back to their defaults.
  explicit Driver(const char* image);
  ~Driver();

  uint64_t now() const { return psx_cycle_count; }
  void reg_write(uint8_t index, uint32_t address, uint8_t value);
  uint8_t reg_read(uint8_t index, uint32_t address);
  void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { command(cmd, std::vector<uint8_t>(params)); }
  void command(uint8_t cmd, const std::vector<uint8_t>& params);
  void setloc_lba(int32_t lba);
  // Setmode (unless mode is -1), Setloc and ReadN, each answer read and
  // acknowledged (ReadN's only with acknowledge); the cycle of ReadN.
  uint64_t start_read(int32_t lba, int mode = -1, bool acknowledge = true);
  uint8_t status_reg() { return uint8_t(cdrom_read(kReg0)); }
  uint8_t iflags() { return uint8_t(reg_read(1, kReg3) & 7); }
  // All unread response bytes.
  std::vector<uint8_t> response();
  void ack(uint8_t bits = 0x1F);
  void want_data(bool on) { reg_write(0, kReg3, on ? 0x80 : 0x00); }

  // Runs the clock `cycles` forward.
  void run(uint64_t cycles);
  // Runs until interrupt 2 is raised (I_STAT bit 2) or `limit` cycles
  // pass; the cycle of the raise, or kNoIrq.
  uint64_t wait_irq(uint64_t limit);
  // Waits for the next interrupt, then reads and acknowledges it: the
  // interrupt type, the response and the cycle of the raise.
  struct Answer {
    uint8_t type = 0;
    std::vector<uint8_t> bytes;
    uint64_t at = kNoIrq;
  };
  Answer next(uint64_t limit = 40000000);
  // Runs until `count` sectors have been processed in all (timing records).
  void run_sectors(uint64_t count, uint64_t limit = 100000000);
  // Reads count words of the current sector as DMA channel 3 would.
  std::vector<uint32_t> dma_words(uint32_t count);
  // Asks for data and reads the current sector's next word.
  uint32_t first_word() {
    want_data(true);
    return dma_words(1)[0];
  }

 private:
  void step(uint64_t max);
};

std::string hex(const std::vector<uint8_t>& bytes);

// A data track of Mode 2 sectors whose user data begins with their LBA.
disc_tools::ChdTrack numbered_data_track(uint32_t sectors);
// A CHD of the tracks in deflated hunks of four frames, hunk `damaged`
// garbled so that it no longer decodes.
std::vector<uint8_t> chd_with_damaged_hunk(const std::vector<disc_tools::ChdTrack>& tracks, uint32_t damaged);


}  // namespace cdrom_test
