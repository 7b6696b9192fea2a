// Reads the game option declarations of game_options.toml. Unlike
// settings.toml this file is strict: a bad declaration stops the load, and the
// caller sets the whole file aside with a message.
#include "config/game_options.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/toml_file.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

// Turns each [[option]] table into a GameOption, in file order. Having nothing to read gives an
// empty list, while a bad entry throws out of the loop, so the caller gets either the full set of
// declarations or none.
std::vector<GameOption> load_game_options(const fs::path& path) {
  std::vector<GameOption> options;
  if (path.empty()) return options;
  // With an error_code the status call reports a failure here instead of throwing, so an
  // unreadable path ends as an empty list.
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return options;

  const TomlValue root = parse_toml_file(path);
  if (!root.contains("option")) return options;
  for (const TomlValue& entry : root.at("option").as_array()) {
    GameOption o;
    // The name is read first because the error texts below quote it.
    o.name = toml::find<std::string>(entry, "name");
    o.addr = parse_hex_field(fmt::format("game_options [[option]] '{}' addr", o.name),
                             toml::find<std::string>(entry, "addr"));
    const int64_t size = toml::find<int64_t>(entry, "size");
    o.size = int32_t(uint32_t(uint64_t(size)));
    if (o.size != 1 && o.size != 2)
      throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
    if (entry.contains("init_store_pc"))
      o.init_store_pc = parse_hex_field(fmt::format("game_options '{}' init_store_pc", o.name),
                                        toml::find<std::string>(entry, "init_store_pc"));
    // max switches the range on; a min without max is not read. With max = 3 alone the range is 0
    // to 3, and max = -1 alone throws, since min falls back to 0.
    if (entry.contains("max")) {
      o.max = toml::find<int64_t>(entry, "max");
      o.min = entry.contains("min") ? toml::find<int64_t>(entry, "min") : 0;
      if (o.max < o.min)
        throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
      o.has_range = true;
    }
    options.push_back(std::move(o));
  }
  return options;
}

}  // namespace CorvaneV4
