// The game-specific hook adapters and the VBlank timing log (see
// hook_adapters.h). The guest addresses are those of the game's main
// executable and live together here.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "game/authority/boundaries/scene_tracker.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/hooks/hook_adapters.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/memory/memory.h"

namespace {

// The game's mode word: 4 to 7 name the four scene kinds directly.
constexpr uint32_t kModeWord = 0x8006FAF0;
// Code whose normal-clips may always take the native path while the game's
// text there is unchanged.
constexpr uint32_t kNativeNclipLo = 0x2C700, kNativeNclipHi = 0x3159F;
// The start of the range above in its 0x8000_0000 form: masked with 0x1FFFFFFF it equals
// kNativeNclipLo. Change the two together.
constexpr uint32_t kNativeNclipText = 0x8002C700;
// An NCLIP instruction, and the two sites per scene kind where it may be
// answered natively.
constexpr uint32_t kNclipWord = 0x4B400006;
// Both site tables hold physical addresses, because the filter compares them with the masked
// address.
constexpr uint32_t kBattleNclipSites[] = {0x999AC, 0x99B18};  // mode 5
constexpr uint32_t kWorldNclipSites[] = {0x72E84, 0x72F3C};   // mode 7

// Limits the stored records, not the total: after 20,000 calls the log holds the first 16,384
// records and a total of 20,000.
constexpr size_t kTimingCapacity = 16384;

struct TimingRecord {
  uint64_t ns, vblank, cycle;
  uint32_t scene;
  uint64_t thread_cpu_ns, pace_ns;
};

struct TimingLog {
  std::string path;
  uint64_t start_ns = 0;
  uint64_t total = 0;
  std::vector<TimingRecord> records;
  bool registered = false;
};

TimingLog s_timing;

// The monotonic clock does not jump when the wall clock is set, so the start time can be compared
// with other readings of the same clock.
uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

int psx_host_scene_kind(int32_t* out) {
  if (!out) return 0;
  const uint32_t mode = psx_read_word(kModeWord);
  // Modes 4 to 7 become kinds 1 to 4, so mode 5 gives 2 and the scene record is not read.
  if (mode >= 4 && mode <= 7) {
    *out = int32_t(mode - 3);
    return 1;
  }
  psx_orvandale_scene scene;
  psx_orvandale_read_scene(&scene);
  int32_t kind;
  // The order of the tests decides. With active module 9, a requested module 3 gives 3; a
  // requested module 0 gives 1 while the record is valid, and 0 only when it is not.
  if (scene.active_module < 6) kind = int32_t(scene.active_module);
  else if (scene.requested_module >= 1 && scene.requested_module <= 5) kind = int32_t(scene.requested_module);
  else if (scene.valid) kind = 1;
  else if (scene.requested_module == 0) kind = 0;
  else return 0;
  *out = kind;
  return 1;
}

int psx_host_nclip_filter(uint32_t address) {
  if (!host_runtime_settings().native_render_mode) return 0;
  const uint32_t a = address & 0x1FFFFFFF;
  // Inside this range the text check is final: changed text gives 0 without trying the site
  // tables.
  if (a >= kNativeNclipLo && a <= kNativeNclipHi) return psx_game_text_native_ok(kNativeNclipText) != 0;
  // The instruction is read at the address as passed, while the range and site tests use the
  // masked form.
  if (psx_read_word(address) != kNclipWord) return 0;
  const uint32_t mode = psx_read_word(kModeWord);
  const uint32_t* sites = mode == 5 ? kBattleNclipSites : mode == 7 ? kWorldNclipSites : nullptr;
  // Any mode other than 5 or 7 leaves sites null, which answers 0 before the table is read.
  return sites && (a == sites[0] || a == sites[1]);
}

void host_timing_set_log_path(const char* path) {
  s_timing.path = path ? path : "";
  s_timing.start_ns = monotonic_ns();
  // The exit handler is registered once, however often the path changes; a second registration
  // would write the file twice. A null or empty path stops the recording.
  if (!s_timing.path.empty() && !s_timing.registered) {
    s_timing.registered = true;
    std::atexit(psx_host_timing_dump);
  }
}

void host_timing_record(uint64_t ns, uint64_t vblank, uint64_t cycle, uint32_t scene, uint64_t thread_cpu_ns,
                        uint64_t pace_ns) {
  if (s_timing.path.empty()) return;
  ++s_timing.total;
  if (s_timing.records.size() < kTimingCapacity)
    s_timing.records.push_back({ns, vblank, cycle, scene, thread_cpu_ns, pace_ns});
}

void psx_host_timing_dump(void) {
  // The path may have been emptied after the handler was registered, so it is tested again at
  // exit.
  if (s_timing.path.empty()) return;
  FILE* f = std::fopen(s_timing.path.c_str(), "w");
  if (!f) return;
  // The file opens with a small table of its own, then the record columns. A total above the
  // capacity tells the reader that later records were dropped.
  std::fprintf(f, "start_ns,total,capacity\n%llu,%llu,%zu\nns,vblank,cycle,scene,thread_cpu_ns,pace_ns\n",
               static_cast<unsigned long long>(s_timing.start_ns), static_cast<unsigned long long>(s_timing.total),
               kTimingCapacity);
  for (const TimingRecord& r : s_timing.records)
    std::fprintf(f, "%llu,%llu,%llu,%u,%llu,%llu\n", static_cast<unsigned long long>(r.ns),
                 static_cast<unsigned long long>(r.vblank), static_cast<unsigned long long>(r.cycle), r.scene,
                 static_cast<unsigned long long>(r.thread_cpu_ns), static_cast<unsigned long long>(r.pace_ns));
  std::fclose(f);
}
