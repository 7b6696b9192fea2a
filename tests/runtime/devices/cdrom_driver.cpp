// The CD-ROM test driver and the two neighbour wraps (see cdrom_driver.h).
#include "cdrom_driver.h"

#include <cstdio>
#include <cstring>

#include "runtime/devices/spu/spu.h"
#include "tools/disc/cd_sector.h"

extern "C" {
uint64_t s_frame_count = 0;

void __real_spu_cd_audio_push(const int16_t* frames, uint32_t count);
void __wrap_spu_cd_audio_push(const int16_t* frames, uint32_t count) {
  // count is in stereo frames, so twice as many samples are kept: 588 frames add 1176 values.
  // Widening to size_t first keeps the doubling from wrapping.
  cdrom_test::pushed_frames().insert(cdrom_test::pushed_frames().end(), frames, frames + 2 * size_t(count));
  __real_spu_cd_audio_push(frames, count);
}

int __real_dma_cdrom_transfer_active(void);
int __wrap_dma_cdrom_transfer_active(void) {
  // Any value from 0 up answers without asking the DMA, so a test can pose a running transfer
  // without programming channel 3.
  return cdrom_test::fake_dma_active < 0 ? __real_dma_cdrom_transfer_active() : cdrom_test::fake_dma_active;
}
}

namespace cdrom_test {

int fake_dma_active = 0;

std::vector<int16_t>& pushed_frames() {
  static std::vector<int16_t> frames;
  return frames;
}

std::string disc(const char* name) { return name[0] == '/' ? name : std::string(CDROM_DISC_DIR) + "/" + name; }

Driver::Driver(const char* image) {
  psx_cycle_count = 1000000;  // not 0, so that absolute and relative times differ
  i_stat = 0;
  s_frame_count = 0;
  fake_dma_active = 0;
  spu_init();
  cdrom_set_game_speed(1);
  cdrom_set_instant_rate(32);
  cdrom_set_data_read_policy(nullptr);
  cdrom_set_data_read_policy_enabled(1);
  cdrom_set_disc_scex("SCEA");
  cdrom_init(image ? disc(image).c_str() : "");
  // Identity volumes: LL and LR at index 2, RR and RL at index 3, applied.
  reg_write(2, kReg2, 0x80);
  reg_write(2, kReg3, 0x00);
  reg_write(3, kReg1, 0x80);
  reg_write(3, kReg2, 0x00);
  reg_write(3, kReg3, 0x20);
  // The volume writes leave index 3 selected; tests that touch registers directly start from index
  // 0.
  cdrom_write(kReg0, 0, 1);
  pushed_frames().clear();
}

// The flag is global and would otherwise carry over into the next test.
Driver::~Driver() { fake_dma_active = 0; }

// The index picks what the other three addresses reach, so it is written before each access and
// stays selected afterwards.
void Driver::reg_write(uint8_t index, uint32_t address, uint8_t value) {
  cdrom_write(kReg0, index, 1);
  cdrom_write(address, value, 1);
}

uint8_t Driver::reg_read(uint8_t index, uint32_t address) {
  cdrom_write(kReg0, index, 1);
  return uint8_t(cdrom_read(address));
}

void Driver::command(uint8_t cmd, const std::vector<uint8_t>& params) {
  // Parameters go in first, because the write of the command byte is what issues the command.
  for (uint8_t p : params) reg_write(0, kReg2, p);
  reg_write(0, kReg1, cmd);
}

void Driver::setloc_lba(int32_t lba) {
  // LBA 0 lies at 00:02:00, hence the 150 frames. LBA 20 gives 170, which is sent as 00 02 20 in
  // BCD.
  uint32_t a = uint32_t(lba + 150);
  command(kSetloc, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
}

uint64_t Driver::start_read(int32_t lba, int mode, bool acknowledge) {
  if (mode >= 0) {
    command(kSetmode, {uint8_t(mode)});
    next();
  }
  setloc_lba(lba);
  next();
  // Taken after Setloc's answer and just before ReadN, with no clock step between, so tests can
  // add sector periods to it.
  uint64_t t = now();
  command(kReadN);
  if (acknowledge) {
    // Taking INT3 here makes the caller's first next() return the first sector's interrupt.
    EXPECT_EQ(next().type, 3);
  }
  return t;
}

std::vector<uint8_t> Driver::response() {
  std::vector<uint8_t> out;
  while (status_reg() & 0x20) out.push_back(uint8_t(cdrom_read(kReg1)));
  return out;
}

void Driver::ack(uint8_t bits) {
  reg_write(1, kReg3, bits);
  // Both flags must go: wait_irq() looks only at I_STAT, and a bit left there would end the next
  // wait at once.
  i_stat &= ~4u;
}

// One step of the device clock, ending at the drive's next event and at
// most max cycles long (the service core's cap also applies).
void Driver::step(uint64_t max) {
  uint64_t n = cdrom_cycles_to_internal_event();
  // At least one cycle must pass, or the loops that call this would never end when an event is due
  // now.
  if (n == 0) n = 1;
  if (n > PSX_SERVICE_INTERVAL_MAX) n = PSX_SERVICE_INTERVAL_MAX;
  if (n > max) n = max;
  // The clock moves first, so now() already gives the end of the step while the drive runs.
  psx_cycle_count += n;
  cdrom_advance(uint32_t(n));
}

void Driver::run(uint64_t cycles) {
  for (uint64_t end = now() + cycles; now() < end;) step(end - now());
}

uint64_t Driver::wait_irq(uint64_t limit) {
  // An interrupt already up ends the wait before any time passes, and the present cycle is
  // returned.
  for (uint64_t end = now() + limit; !(i_stat & 4) && now() < end;) step(end - now());
  return (i_stat & 4) ? now() : kNoIrq;
}

void Driver::run_sectors(uint64_t count, uint64_t limit) {
  for (uint64_t end = now() + limit; cdrom_timing_total() < count && now() < end;) step(end - now());
}

Driver::Answer Driver::next(uint64_t limit) {
  Answer a;
  a.at = wait_irq(limit);
  if (a.at == kNoIrq) return a;
  // Type and response are read before the acknowledge, which clears the type. On a timeout the
  // answer keeps type 0 and nothing is acknowledged.
  a.type = iflags();
  a.bytes = response();
  ack();
  return a;
}

std::vector<uint32_t> Driver::dma_words(uint32_t count) {
  std::vector<uint32_t> out;
  // Without want_data(true) beforehand the words read are 0.
  for (uint32_t i = 0; i < count; ++i) out.push_back(cdrom_dma_read());
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    s += b;
  }
  // Drops the last separator, so 09 00 has no trailing space; pop_back on an empty string is
  // undefined.
  if (!s.empty()) s.pop_back();
  return s;
}

disc_tools::ChdTrack numbered_data_track(uint32_t sectors) {
  disc_tools::ChdTrack track;
  track.sectors.resize(sectors * disc_tools::kRawSector);
  for (uint32_t lba = 0; lba < sectors; ++lba) {
    uint8_t user[disc_tools::kUserSector] = {};
    std::memcpy(user, &lba, sizeof lba);
    disc_tools::make_mode2_form1_sector(lba, user, track.sectors.data() + lba * disc_tools::kRawSector);
  }
  return track;
}

std::vector<uint8_t> chd_with_damaged_hunk(const std::vector<disc_tools::ChdTrack>& tracks, uint32_t damaged) {
  disc_tools::ChdOptions zlib;
  zlib.zlib = true;
  zlib.hunk_frames = 4;
  std::vector<uint8_t> file = disc_tools::build_chd(tracks, zlib);
  // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(disc_tools::damage_chd_hunk(file, damaged));
  return file;
}

}  // namespace cdrom_test
