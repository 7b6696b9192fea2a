// Disc set state and disc swapping. The state is filled once at start-up and
// afterwards changes only through a successful swap; a refused swap changes
// nothing, and the drive, the mounted number and the savestate scope move only
// once the drive has accepted the new image. Upper-casing is per byte (ASCII).
#include "runtime/disc/set/disc_set.h"

#include <cstdio>
#include <system_error>
#include <unordered_map>

#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/disc_path.h"
#include "state/savestate/savestate.h"
#include "state/netplay/netplay.h"

namespace fs = std::filesystem;

// The host's on-screen display; absent from programs without a host shell.
extern "C" __attribute__((weak)) void host_osd_push(const char* text, int duration_ms);

namespace CorvaneV4 {
namespace {

struct DiscSetState {
  std::vector<fs::path> disc_paths;  // slot i holds disc i+1; empty until located
  int mounted_disc = 0;              // 0 for a game of fewer than two discs
  std::vector<std::string> disc_serials;
  std::unordered_map<std::string, std::string> serial_by_stem;
  NetplayDiscExpect netplay_expect_default;
  std::unordered_map<std::string, std::string> netplay_fp_by_stem;
  std::string disc_path_text;        // what psx_disc_path returns
};

DiscSetState s_set;

void osd_push_real(const char* text, int duration_ms) {
  if (host_osd_push) host_osd_push(text, duration_ms);
}

const DiscSetServices kRealServices = {
    psx_netplay_active, mod_runtime_commit,       mod_runtime_effective_disc_path,
    cdrom_swap_disc,    savestate_set_disc_scope, osd_push_real,
};
const DiscSetServices* s_services = &kRealServices;

std::string stem_key(const fs::path& p) { return ascii_upper(p.stem().string()); }

bool exists_quiet(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

int slot_count() { return int(s_set.disc_paths.size()); }

int refuse(char* message, size_t size, const std::string& reason) {
  if (message && size) std::snprintf(message, size, "%s", reason.c_str());
  std::fprintf(stderr, "corvane: disc swap refused: %s\n", reason.c_str());
  return 0;
}

}  // namespace

void disc_set_set_services(const DiscSetServices* services) {
  s_services = services ? services : &kRealServices;
}

void disc_set_build(const DiscSetConfig& config, const std::vector<fs::path>& disc_cfg) {
  s_set = DiscSetState{};
  s_set.disc_paths = config.discs;
  s_set.disc_serials = config.disc_serials;
  s_set.netplay_expect_default = config.netplay;
  for (size_t i = 0; i < s_set.disc_paths.size() && i < s_set.disc_serials.size(); ++i)
    if (!s_set.disc_serials[i].empty())
      s_set.serial_by_stem[stem_key(s_set.disc_paths[i])] = s_set.disc_serials[i];
  for (size_t i = 0; i < s_set.disc_paths.size() && i < config.required_disc_fps.size(); ++i)
    if (!config.required_disc_fps[i].empty())
      s_set.netplay_fp_by_stem[stem_key(s_set.disc_paths[i])] = config.required_disc_fps[i];
  if (s_set.disc_serials.size() >= 2 && s_set.disc_paths.size() < s_set.disc_serials.size())
    s_set.disc_paths.resize(s_set.disc_serials.size());

  if (slot_count() < 2) return;
  for (size_t k = 0; k < disc_cfg.size(); ++k) {
    if (disc_cfg[k].empty()) continue;
    fs::path image = resolve_disc_path(disc_cfg[k]).image;
    if (!exists_quiet(image)) continue;
    int slot = disc_set_index_for_path(image);
    if (slot < 0) slot = int(k);
    if (slot >= slot_count()) continue;
    s_set.disc_paths[size_t(slot)] = image;
    if (size_t(slot) < s_set.disc_serials.size() && !s_set.disc_serials[size_t(slot)].empty())
      s_set.serial_by_stem[stem_key(image)] = s_set.disc_serials[size_t(slot)];
  }
}

void disc_set_refresh(const std::vector<fs::path>& discs) {
  s_set.disc_paths = discs;
  if (s_set.disc_serials.size() >= 2 && s_set.disc_paths.size() < s_set.disc_serials.size())
    s_set.disc_paths.resize(s_set.disc_serials.size());
  for (size_t i = 0; i < s_set.disc_paths.size() && i < s_set.disc_serials.size(); ++i)
    if (!s_set.disc_paths[i].empty() && !s_set.disc_serials[i].empty())
      s_set.serial_by_stem[stem_key(s_set.disc_paths[i])] = s_set.disc_serials[i];
}

fs::path disc_set_default_disc() { return s_set.disc_paths.empty() ? fs::path() : s_set.disc_paths[0]; }

int disc_set_choose(const fs::path& chosen, int start_disc) {
  int slots = slot_count();
  if (slots < 2) {
    s_services->savestate_set_disc_scope(0);
    s_set.mounted_disc = 0;
    return -1;
  }
  int number = start_disc < 1 ? 1 : (start_disc > slots ? slots : start_disc);
  s_services->savestate_set_disc_scope(number);
  s_set.mounted_disc = number;
  if (chosen.empty()) return -1;
  int slot = disc_set_index_for_path(chosen);
  if (slot < 0 || slot >= slots) return -1;
  s_set.disc_paths[size_t(slot)] = chosen;
  s_set.mounted_disc = slot + 1;
  s_services->savestate_set_disc_scope(slot + 1);
  return slot;
}

int disc_set_index_for_path(const fs::path& image) {
  if (s_set.disc_serials.size() < 2 || image.empty()) return -1;
  std::string serial = ascii_upper(identify_disc(image, "", 0, false, false, nullptr).boot_serial);
  if (serial.empty()) return -1;
  for (size_t i = 0; i < s_set.disc_serials.size(); ++i)
    if (ascii_upper(s_set.disc_serials[i]) == serial) return int(i);
  return -1;
}

std::string psx_disc_serial_for_path(const fs::path& image, const std::string& default_serial) {
  if (s_set.serial_by_stem.empty() && s_set.disc_serials.size() <= 1) return default_serial;
  auto hit = s_set.serial_by_stem.find(stem_key(image));
  if (hit != s_set.serial_by_stem.end()) return hit->second;
  if (s_set.disc_serials.size() <= 1) return {};
  int index = disc_set_index_for_path(image);
  return index >= 0 ? s_set.disc_serials[size_t(index)] : default_serial;
}

NetplayDiscExpect psx_netplay_disc_expect_for_path(const fs::path& image) {
  NetplayDiscExpect expect = s_set.netplay_expect_default;
  if (!s_set.netplay_fp_by_stem.empty()) {
    auto hit = s_set.netplay_fp_by_stem.find(stem_key(image));
    if (hit != s_set.netplay_fp_by_stem.end()) expect.required_disc_fp = hit->second;
  }
  return expect;
}

}  // namespace CorvaneV4

using CorvaneV4::s_set;

int psx_disc_index_for_path(const char* path) {
  return path ? CorvaneV4::disc_set_index_for_path(path) : -1;
}

int psx_disc_count(void) { return CorvaneV4::slot_count() >= 2 ? CorvaneV4::slot_count() : 0; }

int psx_disc_mounted(void) { return s_set.mounted_disc; }

const char* psx_disc_path(int n) {
  if (n < 1 || n > CorvaneV4::slot_count()) return "";
  s_set.disc_path_text = s_set.disc_paths[size_t(n - 1)].string();
  return s_set.disc_path_text.c_str();
}

int psx_disc_swap(int n, char* message, size_t message_size) {
  using CorvaneV4::refuse;
  const CorvaneV4::DiscSetServices& svc = *CorvaneV4::s_services;
  if (message && message_size) message[0] = '\0';
  if (svc.netplay_active()) return refuse(message, message_size, "disc swap is disabled in netplay");
  int slots = CorvaneV4::slot_count();
  if (slots < 2) return refuse(message, message_size, "not a multi-disc title");
  if (n < 1 || n > slots) return refuse(message, message_size, "no such disc");
  if (n == s_set.mounted_disc) return refuse(message, message_size, "that disc is already in the drive");

  const fs::path& slot = s_set.disc_paths[size_t(n - 1)];
  if (slot.empty() || !CorvaneV4::exists_quiet(slot))
    return refuse(message, message_size,
                  "disc " + std::to_string(n) + " has not been located (set it in the launcher)");
  std::string error;
  if (!svc.mod_commit(slot, &error))
    return refuse(message, message_size,
                  "mods cannot be applied to disc " + std::to_string(n) + ": " + error);
  const fs::path& effective = svc.mod_effective_disc_path();
  std::string image = effective.empty() ? slot.string() : effective.string();
  if (!svc.cdrom_swap_disc(image.c_str())) return refuse(message, message_size, "cannot open " + image);

  s_set.mounted_disc = n;
  svc.savestate_set_disc_scope(n);
  std::printf("corvane: disc %d inserted (%s)\n", n, image.c_str());
  char osd[32];
  std::snprintf(osd, sizeof osd, "Disc %d inserted", n);
  svc.osd_push(osd, 2000);
  return 1;
}
