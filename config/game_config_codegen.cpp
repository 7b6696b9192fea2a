// game.toml stages that describe the generated code: the [zudeduiler]
// settings and its [[zudeduiler.patch]] instruction patches, the [video] key
// offer_vulkan (kept at the record's top level), the data_shards function list,
// the translator's function lists and [load_accel.vsync_query], the game
// routine whose vertical-blank poll the runtime may answer on the host.
//
// Two patches at the same physical address (address AND 0x1FFFFFFF) are one
// site whatever segment they name, so the second one is refused.
#include "config/config_helpers.h"
#include "config/game_config_stages.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace CorvaneV4::game_toml {
namespace {

using namespace toml_read;

// Reads the single-value [zudeduiler] keys. Paths resolve against the project root and the stem
// may come from the executable's name, so c.project_root and load.exe_text must be filled before
// this runs. Only seeds is required; bios_thunks and bios_config stay empty paths when their keys
// are absent, while out_dir gets a default.
void read_zudeduiler_settings(Load& load, const Value& zud) {
  GameConfig& c = load.config;
  const Value* seeds = find(zud, "seeds");
  if (!seeds) throw std::runtime_error(fmt::format("{}: [zudeduiler] missing 'seeds' field", load.file));
  c.seeds = host_resolve(c.project_root, string_of(*seeds));
  if (const Value* v = find(zud, "bios_thunks")) c.bios_thunks = host_resolve(c.project_root, string_of(*v));
  if (const Value* v = find(zud, "bios_config")) c.bios_config = host_resolve(c.project_root, string_of(*v));
  const Value* out_dir = find(zud, "out_dir");
  // Without the key the directory is "generated" below the project root, so out_dir ends up
  // absolute either way.
  c.out_dir = host_resolve(c.project_root, out_dir ? string_of(*out_dir) : std::string("generated"));
  if (const Value* v = find(zud, "strict")) c.strict = bool_of(*v);
  if (const Value* v = find(zud, "discovery")) c.discovery = string_of(*v);
  // Tested after the optional read, so the record's default passes through the same check. The
  // comparison is exact: "Reachable" with a capital is refused.
  if (c.discovery != "whole-image" && c.discovery != "reachable") {
    throw std::runtime_error(fmt::format("{}: [zudeduiler].discovery must be 'whole-image' or 'reachable'", load.file));
  }
  if (const Value* v = find(zud, "out_stem")) {
    c.out_stem = string_of(*v);
  } else {
    // An exe of "disc/GAME.EXE" gives the stem "GAME": filename() drops the directory, then the
    // extension goes. An explicit out_stem is taken as written, extension included.
    c.out_stem = strip_image_extension(std::filesystem::path(load.exe_text).filename().string());
  }
}

// Appends an entry only after it has passed the checks, so the record's list holds unique ids and
// unique sites. The two sets live for one call and still cover the whole file, because
// read_codegen passes the complete patch array once.
void read_patches(Load& load, const Value& list) {
  std::set<std::string> ids;
  std::set<uint32_t> sites;
  for (const Value& entry : list.as_array()) {
    ZudeduilerPatch patch;
    patch.id = string_of(at(entry, "id"));
    patch.address = hex_of(at(entry, "address"), "zudeduiler.patch.address");
    patch.expected = hex_of(at(entry, "expected"), "zudeduiler.patch.expected");
    patch.replacement = hex_of(at(entry, "replacement"), "zudeduiler.patch.replacement");
    if (const Value* note = find(entry, "note")) patch.note = string_of(*note);
    // Comes before the checks below because their messages identify the patch by its id.
    if (patch.id.empty()) throw std::runtime_error("zudeduiler.patch.id must not be empty");
    // MIPS instructions are four bytes wide and word-aligned: 0x80010004 passes, 0x80010006 leaves
    // a remainder of 2 and throws.
    if (patch.address % 4 != 0) {
      throw std::runtime_error(fmt::format("{}: zudeduiler patch '{}' address 0x{:08X} is not instruction-aligned",
                                           load.file, patch.id, patch.address));
    }
    if (!ids.insert(patch.id).second) {
      throw std::runtime_error(fmt::format("{}: duplicate [[zudeduiler.patch]] id '{}'", load.file, patch.id));
    }
    // Masking drops the segment bits: 0x80012340 and 0xA0012340 both become 0x00012340 and collide
    // in the set. The patch itself keeps the address as written.
    const uint32_t physical = patch.address & 0x1FFFFFFF;
    if (!sites.insert(physical).second) {
      throw std::runtime_error(
          fmt::format("{}: duplicate [[zudeduiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                      load.file, physical));
    }
    load.config.patches.push_back(std::move(patch));
  }
}

// hot_funcs must be read before the last step, which may copy it. A load_charge_batch_funcs list
// is stored even while load_charge_batch is false. An empty list counts as none, so with the flag
// on it is replaced by the hot functions too.
void read_function_lists(Load& load, const Value& zud) {
  GameConfig& c = load.config;
  if (const Value* v = find(zud, "mod_function_entry_funcs")) {
    append_hex_list(*v, "zudeduiler.mod_function_entry_funcs", c.mod_function_entry_funcs);
  }
  if (const Value* v = find(zud, "hot_funcs")) append_hex_list(*v, "zudeduiler.hot_funcs", c.hot_funcs);
  if (const Value* v = find(zud, "load_charge_batch")) c.load_charge_batch = bool_of(*v);
  if (const Value* v = find(zud, "load_charge_batch_funcs")) {
    append_hex_list(*v, "zudeduiler.load_charge_batch_funcs", c.load_charge_batch_funcs);
  }
  // Batching without its own list applies to the hot functions.
  if (c.load_charge_batch && c.load_charge_batch_funcs.empty()) c.load_charge_batch_funcs = c.hot_funcs;
}

// The five addresses form one unit: all are given or none. With none of them the function returns
// before the event_horizon keys, so those have no effect on their own.
void read_vsync_query(Load& load) {
  GameConfig& c = load.config;
  const Value* accel = find(load.root, "load_accel");
  const Value* query = accel ? find(*accel, "vsync_query") : nullptr;
  if (!query) return;
  struct Word {
    const char* key;
    uint32_t& field;
  };
  // Each entry pairs a key with a reference into the record, so one table serves both the counting
  // pass and the storing pass. Another address would need an entry here and a new count in the
  // test below.
  const Word words[] = {
      {"func", c.vsync_query_func},
      {"counter_addr", c.vsync_query_counter_addr},
      {"gpustat_ptr_addr", c.vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", c.vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", c.vsync_query_timer1_cache_addr},
  };
  int present = 0;
  // Counts keys, not values: an address written as 0 is still present. func and counter_addr alone
  // make 2, which is neither 0 nor 5 and throws before any of the fields is written.
  for (const Word& w : words) present += find(*query, w.key) != nullptr;
  if (present == 0) return;
  if (present != 5) {
    throw std::runtime_error(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
        "must be set together",
        load.file));
  }
  for (const Word& w : words) w.field = hex_of(at(*query, w.key), fmt::format("load_accel.vsync_query.{}", w.key));
  if (const Value* v = find(*query, "event_horizon_sites")) {
    append_hex_list(*v, "load_accel.vsync_query.event_horizon_sites", c.event_horizon_sites);
  }
  if (const Value* v = find(*query, "event_horizon_extra_sites")) {
    append_hex_list(*v, "load_accel.vsync_query.event_horizon_extra_sites", c.event_horizon_extra_sites);
  }
  if (const Value* v = find(*query, "event_horizon_any")) c.event_horizon_any = bool_of(*v);
}

}  // namespace

// Runs after read_identity, which supplies the executable name for the fallback stem. Only the
// [zudeduiler] table is mandatory; without [video], [data_shards] or [load_accel] the matching
// fields keep the record's defaults.
void read_codegen(Load& load) {
  GameConfig& c = load.config;
  const Value* zud = find(load.root, "zudeduiler");
  if (!zud) throw std::runtime_error(fmt::format("{}: missing [zudeduiler] block", load.file));
  read_zudeduiler_settings(load, *zud);
  if (const Value* patches = find(*zud, "patch")) read_patches(load, *patches);

  if (const Value* video = find(load.root, "video")) {
    if (const Value* v = find(*video, "offer_vulkan")) c.offer_vulkan = bool_of(*v);
  }
  if (const Value* shards = find(load.root, "data_shards")) {
    if (const Value* v = find(*shards, "funcs")) append_hex_list(*v, "data_shards.funcs", c.data_shard_funcs);
  }
  read_function_lists(load, *zud);
  read_vsync_query(load);
}

}  // namespace CorvaneV4::game_toml
