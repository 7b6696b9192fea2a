// CD-ROM data into RAM at the drive's fastest speed mode (instant, 4,096
// sectors a frame: one sector every 500 guest cycles). Each iteration is one
// sector: the drive is stepped to its next event as the service core would,
// the guest acknowledges INT1, asks for data and the sector's words are
// moved into guest RAM. The figure to read is ns_per_word (goal: at most
// 10 ns, so that fast loading is never slower than the console); the
// sector cost includes the read from the image file.
//
// BM_CdromSectorsToRam moves the words with the port alone;
// BM_CdromChannel3ToRam starts DMA channel 3 for each sector and runs the DMA
// engine over it (one word per cycle, each word stored through the memory
// bus into guest RAM). BM_CdromDmaPort measures the port alone: words read
// from one buffered sector, rewound between passes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"
#include "tools/disc/cd_sector.h"

namespace {

constexpr uint32_t kSectors = 4000;
constexpr uint32_t kRamWords = 0x200000 / 4;  // the port benchmark's stand-in RAM

struct Image {
  std::string dir, cue;
  Image() {
    char templ[] = "/tmp/corvane-cdrom-bench-XXXXXX";
    dir = mkdtemp(templ);
    std::vector<uint8_t> user(size_t(kSectors) * 2048);
    for (size_t i = 0; i < user.size(); ++i) user[i] = uint8_t(i * 2654435761u >> 24);
    disc_tools::write_file(dir + "/bench.bin", disc_tools::raw_from_iso(user, false));
    std::string text = "FILE \"bench.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    disc_tools::write_file(dir + "/bench.cue", std::vector<uint8_t>(text.begin(), text.end()));
    cue = dir + "/bench.cue";
  }
  // The drive may leave files of its own beside the image.
  ~Image() { std::filesystem::remove_all(dir); }
};

uint32_t s_ram[kRamWords];

void write_reg(uint8_t index, uint32_t address, uint8_t value) {
  cdrom_write(0x1F801800, index, 1);
  cdrom_write(address, value, 1);
}

void command(uint8_t cmd) { write_reg(0, 0x1F801801, cmd); }
void ack() {
  write_reg(1, 0x1F801803, 0x1F);
  i_stat &= ~4u;
}

// Steps the drive until interrupt 2 is raised.
void run_to_irq() {
  while (!(i_stat & 4)) {
    uint32_t n = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (n == 0) n = 1;
    if (n > PSX_SERVICE_INTERVAL_MAX) n = PSX_SERVICE_INTERVAL_MAX;
    psx_cycle_count += n;
    cdrom_advance(n);
  }
}

// A drive reading from LBA 0 at the fastest speed, ReadN acknowledged.
void start(const Image& image, uint8_t mode) {
  psx_cycle_count = 0;
  i_stat = 0;
  cdrom_init(image.cue.c_str());
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  write_reg(0, 0x1F801802, mode);
  command(0x0E);
  run_to_irq();
  ack();
  for (uint8_t p : {0x00, 0x02, 0x00}) write_reg(0, 0x1F801802, p);
  command(0x02);
  run_to_irq();
  ack();
  command(0x06);
  run_to_irq();
  ack();
}

void BM_CdromSectorsToRam(benchmark::State& state) {
  static Image image;
  uint8_t mode = uint8_t(state.range(0));
  start(image, mode);
  uint32_t words = 0, at = 0, lba = 0;
  for (auto _ : state) {
    if (++lba == kSectors) {
      state.PauseTiming();
      start(image, mode);
      lba = 0;
      state.ResumeTiming();
    }
    run_to_irq();
    ack();
    write_reg(0, 0x1F801803, 0x80);
    for (uint32_t n = cdrom_dma_sector_word_count(); n; --n) {
      s_ram[at] = cdrom_dma_read();
      at = (at + 1) & (kRamWords - 1);
      ++words;
    }
    write_reg(0, 0x1F801803, 0x00);
  }
  benchmark::DoNotOptimize(s_ram);
  state.counters["words_per_second"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
  state.counters["ns_per_word"] =
      benchmark::Counter(double(words) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CdromSectorsToRam)->Arg(0x80);

// Guest memory with a ROM of zeros, and the DMA controller with every
// channel enabled.
void boot_memory(const Image& image) {
  static const std::string bios = [&] {
    std::string p = image.dir + "/zero.rom";
    disc_tools::write_file(p, std::vector<uint8_t>(PSX_BIOS_BYTES));
    return p;
  }();
  memory_init(bios.c_str());
  gpu_init();
  spu_init();
  dma_init();
  psx_write_word(0x1F8010F0, 0x0FEDCBA9);
}

void BM_CdromChannel3ToRam(benchmark::State& state) {
  static Image image;
  boot_memory(image);
  start(image, 0x80);
  uint32_t words = 0, lba = 0, dest = 0x10000;
  for (auto _ : state) {
    if (++lba == kSectors) {
      state.PauseTiming();
      start(image, 0x80);
      lba = 0;
      state.ResumeTiming();
    }
    run_to_irq();
    ack();
    write_reg(0, 0x1F801803, 0x80);
    uint32_t n = cdrom_dma_sector_word_count();
    psx_write_word(0x1F8010B0, dest);
    psx_write_word(0x1F8010B4, 0);  // the drive's sector word count
    psx_write_word(0x1F8010B8, 0x11000000);
    while (dma_cdrom_transfer_active()) {
      psx_cycle_count += n;
      dma_advance(n);
    }
    words += n;
    dest = dest + 0x800 >= 0x1C0000 ? 0x10000 : dest + 0x800;
    write_reg(0, 0x1F801803, 0x00);
  }
  state.counters["words_per_second"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
  state.counters["ns_per_word"] =
      benchmark::Counter(double(words) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CdromChannel3ToRam);

void BM_CdromDmaPort(benchmark::State& state) {
  static Image image;
  start(image, 0x20);
  run_to_irq();
  ack();
  uint32_t sum = 0, words = 0;
  for (auto _ : state) {
    write_reg(0, 0x1F801803, 0x80);
    for (uint32_t n = 585; n; --n) sum += cdrom_dma_read();
    write_reg(0, 0x1F801803, 0x00);
    words += 585;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["words_per_second"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CdromDmaPort);

}  // namespace

BENCHMARK_MAIN();
