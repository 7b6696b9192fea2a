// game.toml stages of the build's run-time defaults: the localization table,
// [runtime] (debug port, render mode, pad type, memory cards, CD-ROM speed and
// warm CD routes, BIOS and HLE switches, overlay capture and autocompile) and
// [lumetta_timing]. Their messages carry no file name: the bracketed table
// names the place.
#include "config/config_helpers.h"
#include "config/game_config_stages.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

namespace CorvaneV4::game_toml {
namespace {

using namespace toml_read;
using WarmCdRoute = RuntimeConfig::WarmCdRoute;

// The largest signed 32-bit value. Sector numbers are accepted in 0..0x7FFFFFFF, so the casts to
// uint32_t in read_route lose nothing and bit 31 of a stored sector stays clear.
constexpr int64_t kMaxLba = 0x7FFFFFFF;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Both keys write the same field and "default" is read second, so it wins: language = "en" with
// default = "de" leaves "de". A missing or non-array "languages" is passed over without an error.
void read_localization(RuntimeConfig& r, const Value& loc) {
  if (const Value* v = find(loc, "language")) r.language = string_of(*v);
  if (const Value* v = find(loc, "default")) r.language = string_of(*v);
  const Value* languages = find(loc, "languages");
  if (!languages || !languages->is_array()) return;
  for (const Value& entry : languages->as_array()) {
    const Value* code = find(entry, "code");
    // An entry without a code is skipped, not refused, and one with an empty code is dropped
    // further down. The entries that remain keep file order, and repeated codes are all kept.
    if (!code) continue;
    RuntimeConfig::LanguageOption option;
    option.code = string_of(*code);
    const Value* label = find(entry, "label");
    option.label = label ? string_of(*label) : option.code;
    if (!option.code.empty()) r.languages.push_back(std::move(option));
  }
}

// Builds one route locally and appends it only after every check has passed. The deprecated single
// table and the array entries both come through here, so the duplicate test at the end spans the
// two forms; `label` tells the reader of a message which one failed.
void read_route(RuntimeConfig& r, const Value& table, const std::string& label) {
  const Value* arm = find(table, "arm_lba");
  const Value* lbas = find(table, "lbas");
  if (!arm || !lbas) fail(label + " arm_lba and lbas are required");
  WarmCdRoute route;
  int64_t value = 0;
  if (!integer_in(*arm, 0, kMaxLba, value)) fail(fmt::format("{} arm_lba out of range: {}", label, integer_text(*arm)));
  route.arm_lba = static_cast<uint32_t>(value);
  const auto& sectors = lbas->as_array();
  // The lower bound matters beyond the message: the duplicate test below calls front() on this
  // list and on those of the stored routes, which needs at least one element in each.
  if (sectors.empty() || sectors.size() > 64) fail(label + " lbas must contain 1..64 entries");
  for (const Value& sector : sectors) {
    if (!integer_in(sector, 0, kMaxLba, value))
      fail(fmt::format("{} LBA out of range: {}", label, integer_text(sector)));
    route.lbas.push_back(static_cast<uint32_t>(value));
  }
  if (const Value* v = find(table, "instant_max_per_frame")) {
    if (!integer_in(*v, 1, 4096, value)) {
      fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, integer_text(*v)));
    }
    route.instant_max_per_frame = static_cast<int32_t>(value);
  }
  // A route is identified by its arm sector and first listed sector together. Arm 100 with [200,
  // 201] and arm 100 with [200, 300] collide, while arm 100 with [201, 200] is accepted beside
  // either of them.
  for (const WarmCdRoute& other : r.warm_cd_routes) {
    if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front()) {
      fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas.front()));
    }
  }
  r.warm_cd_routes.push_back(std::move(route));
}

// The single table is read first, so an array entry that repeats it is the one reported as the
// duplicate. The 1..16 limit counts the array alone; a file using both forms can therefore add 17
// routes. An empty array is an error, and leaving the key out is how to have no routes.
void read_warm_routes(RuntimeConfig& r, const Value& rt) {
  if (const Value* single = find(rt, "warm_cd_route")) {
    std::fputs("corvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
    read_route(r, *single, "[runtime.warm_cd_route]");
  }
  const Value* routes = find(rt, "warm_cd_routes");
  if (!routes) return;
  if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > 16) {
    fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
  }
  size_t index = 0;
  for (const Value& entry : routes->as_array()) {
    if (!entry.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
    read_route(r, entry, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++));
  }
}

// A directory inside the project, written relative to its root.
void check_persist_dir(const std::string& dir) {
  constexpr const char* kLabel = "runtime.overlay_capture_persist_dir";
  // A std::string can hold a NUL in its middle, where a C path call would stop reading and use a
  // shorter path than the one tested here.
  if (dir.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", kLabel));
  const bool letter = !dir.empty() && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
  // The characters are tested by hand because std::filesystem's idea of an absolute path depends
  // on the host. "/x", "\x", "C:\x" and the drive-relative "C:x" are thus refused on every
  // platform.
  if (!dir.empty() && (dir[0] == '/' || dir[0] == '\\' || (letter && dir.size() > 1 && dir[1] == ':'))) {
    fail(fmt::format("{} must be project-relative", kLabel));
  }
  size_t start = 0;
  // Walks the components between separators of either kind. In "a/../b" the second pass compares
  // positions 2 to 4 with ".." and fails, while "a..b" is one component and passes. The <= gives
  // an empty text a single empty component, which is accepted, and the last component ends the
  // loop by moving start past size().
  while (start <= dir.size()) {
    size_t end = dir.find_first_of("/\\", start);
    if (end == std::string::npos) end = dir.size();
    if (dir.compare(start, end - start, "..") == 0) fail(fmt::format("{} must stay inside the project", kLabel));
    start = end + 1;
  }
}

void read_region_floor(RuntimeConfig& r, const Value& v) {
  constexpr const char* kMessage =
      "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  uint32_t floor = 0;
  if (v.is_string()) {
    floor = hex_of(v, "runtime.overlay_region_floor");
  } else {
    int64_t value = 0;
    if (!integer_in(v, 0, 0xFFFFFFFF, value)) fail(kMessage + integer_text(v));
    floor = static_cast<uint32_t>(value);
  }
  // Drops the top three address bits, so the KSEG0 and KSEG1 forms are tested as physical
  // addresses: 0x80010000 becomes 0x10000 and passes, 0x8000F000 becomes 0xF000 and fails. The
  // field below keeps the value as written, so code that needs the physical address must mask it
  // again.
  const uint32_t physical = floor & 0x1FFFFFFF;
  if (physical < 0x10000 || physical > 0x1FFFFF) fail(fmt::format("{}0x{:08X}", kMessage, floor));
  r.overlay_region_floor = floor;
  r.has_overlay_region_floor = true;
}

// An absent key leaves its field alone. The has_ flags record that a key was present, which still
// tells a stated value from an absent one when it equals the default.
void read_runtime_table(Load& load, const Value& rt) {
  RuntimeConfig& r = load.config.runtime;
  int64_t value = 0;
  if (const Value* v = find(rt, "language")) r.language = string_of(*v);
  if (const Value* v = find(rt, "render_mode")) {
    r.render_mode = lower_string_of(*v);
    // An unknown mode falls back to "original" without a message, whereas an unknown controller
    // type below is an error.
    if (r.render_mode != "original" && r.render_mode != "shadow" && r.render_mode != "native") {
      r.render_mode = "original";
    }
  }
  if (const Value* v = find(rt, "debug_port")) {
    if (!integer_in(*v, 0, 65535, value)) {
      fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", integer_text(*v)));
    }
    r.debug_port = static_cast<uint16_t>(value);
    r.has_debug_port = true;
  }
  if (const Value* v = find(rt, "window_title")) {
    r.window_title = string_of(*v);
    r.has_window_title = true;
  }
  if (const Value* v = find(rt, "controller")) {
    r.controller = lower_string_of(*v);
    if (r.controller != "digital" && r.controller != "dualshock") {
      fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", r.controller));
    }
    r.has_controller = true;
  }
  if (const Value* v = find(rt, "memcard_dir")) {
    r.memcard_dir = host_resolve(load.config.project_root, string_of(*v));
    r.has_memcard_dir = true;
  }
  if (const Value* v = find(rt, "disc_speed")) {
    r.disc_speed = string_of(*v);
    r.has_disc_speed = true;
  }
  if (const Value* v = find(rt, "instant_max_per_frame")) {
    if (!integer_in(*v, 1, 4096, value)) {
      fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", integer_text(*v)));
    }
    r.instant_max_per_frame = static_cast<int32_t>(value);
    r.has_instant_max_per_frame = true;
  }
  read_warm_routes(r, rt);
  read_bool(rt, "fast_boot", r.fast_boot);
  read_bool(rt, "openbios", r.openbios);
  read_bool(rt, "bios_hle", r.bios_hle);
  read_bool(rt, "bios_hle_keep_intro", r.bios_hle_keep_intro);
  read_bool(rt, "hle_scheduler", r.hle_scheduler);
  read_bool(rt, "overlay_cache", r.overlay_cache);
  read_bool(rt, "overlay_capture_history", r.overlay_capture_history);
  if (const Value* v = find(rt, "overlay_capture_persist_dir")) {
    check_persist_dir(string_of(*v));
    r.overlay_capture_persist_dir = string_of(*v);
  }
  if (const Value* v = find(rt, "turbo_loads")) {
    r.turbo_loads = bool_of(*v);
    r.has_turbo_loads = true;
  }
  if (const Value* v = find(rt, "offer_turbo_loads")) {
    r.offer_turbo_loads = bool_of(*v);
    r.has_offer_turbo_loads = true;
  }
  read_bool(rt, "turbo_audio_sink", r.turbo_audio_sink);
  read_bool(rt, "idle_skip", r.idle_skip);
  if (const Value* v = find(rt, "overlay_autocompile_cmd")) {
    r.overlay_autocompile_cmd = string_of(*v);
    // An empty command counts as not set, so writing "" has the same effect on the flag as having
    // no command. The _tcc variant follows the same rule.
    r.has_overlay_autocompile_cmd = !r.overlay_autocompile_cmd.empty();
  }
  if (const Value* v = find(rt, "overlay_autocompile_cmd_tcc")) {
    r.overlay_autocompile_cmd_tcc = string_of(*v);
    r.has_overlay_autocompile_cmd_tcc = !r.overlay_autocompile_cmd_tcc.empty();
  }
  if (const Value* v = find(rt, "overlay_backend")) r.overlay_backend = string_of(*v);
  if (const Value* v = find(rt, "overlay_region_floor")) read_region_floor(r, *v);
  if (const Value* v = find(rt, "overlay_native_block")) {
    append_hex_list(*v, "runtime.overlay_native_block", r.overlay_native_block);
  }
}

void read_timing(RuntimeConfig& r, const Value& timing) {
  // The presence of the table sets this flag, even if the table is empty.
  r.has_lumetta_timing = true;
  if (const Value* v = find(timing, "mode")) r.lumetta_timing_mode = lower_string_of(*v);
  // Each row pairs a key with a reference to its field, so the loop writes straight into `r`, and
  // both keys share one range check and one message.
  struct Tolerance {
    const char* key;
    int32_t& field;
  };
  for (const Tolerance& t :
       {Tolerance{"extra_early", r.lumetta_timing_extra_early}, Tolerance{"extra_late", r.lumetta_timing_extra_late}}) {
    const Value* v = find(timing, t.key);
    if (!v) continue;
    int64_t value = 0;
    if (!integer_in(*v, 0, 60, value)) {
      fail(fmt::format("[lumetta_timing] {} out of range (0..60): {}", t.key, integer_text(*v)));
    }
    t.field = static_cast<int32_t>(value);
  }
}

}  // namespace

// [runtime] comes after the localization table because both can set `language`: with default =
// "de" there and language = "fr" in [runtime], the result is "fr". Swapping the two calls would
// reverse that.
void read_runtime(Load& load) {
  RuntimeConfig& r = load.config.runtime;
  if (const Value* loc = find(load.root, "localization")) read_localization(r, *loc);
  if (const Value* rt = find(load.root, "runtime")) read_runtime_table(load, *rt);
  if (const Value* timing = find(load.root, "lumetta_timing")) read_timing(r, *timing);
}

}  // namespace CorvaneV4::game_toml
