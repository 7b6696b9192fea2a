// game.toml reader: the frame of the load (locating, reading and parsing the
// file, the order of stages) and its first stages: the identity table
// ([game], or [program] when there is no [game]), the disc keys and
// [netplay]. Addresses the identity table leaves out come from the main
// executable's PS-X EXE header when it can be read.
#include "config/config_helpers.h"
#include "config/game_config_stages.h"
#include "config/text_file.h"
#include "runtime/disc/ps1_exe_parser.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace game_toml {
namespace {

using namespace toml_read;

// [game] wins outright when both tables exist: a key missing from it is not looked up in
// [program]. read_identity and read_discs both come through here, so they read the same table.
const Value& identity_table(const Load& load) {
  if (const Value* game = find(load.root, "game")) return *game;
  if (const Value* program = find(load.root, "program")) return *program;
  throw std::runtime_error(fmt::format("{}: missing [game] (or [program]) block", load.file));
}

// The id names files of the game's own (its options file, for one), so it must
// be one plain file-name component.
void check_game_id(const Load& load, const std::string& id) {
  // The id key is optional; when it is absent the empty default arrives here and passes.
  if (id.empty()) return;
  bool bad = id == "." || id == "..";
  std::string shown;
  for (const char c : id) {
    // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20, so UTF-8
    // letters would be taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) bad = true;
    if (byte < 0x20 || byte == 0x7F) {
      // A line feed is shown as \x0A, which keeps the message on one line. The loop goes on after
      // a bad byte so that the whole id can be shown.
      shown += fmt::format("\\x{:02X}", byte);
    } else {
      shown.push_back(c);
    }
  }
  if (bad) {
    throw std::runtime_error(fmt::format(
        "{}: [game] id '{}' must be a single file-name component (no '/', '\\', '.', '..' or control characters)",
        load.file, shown));
  }
}

// Rounds up to a multiple of 4096: 0x1234 becomes 0x2000, while 0x1000 and 0 stay as they are.
uint32_t round_up_page(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + 0xFFF) & ~uint64_t{0xFFF}); }

}  // namespace

// Settles each address on its own: the key first, then the executable's header. When neither gives
// a value, load_address and text_size are errors, entry_pc takes the load address and stack_base
// keeps the record's default. It also leaves the executable's name in load.exe_text for the later
// code-generation stage.
void read_identity(Load& load) {
  GameConfig& c = load.config;
  const Value& game = identity_table(load);
  c.name = string_of(at(game, "name"));
  if (const Value* v = find(game, "id")) c.id = string_of(*v);
  check_game_id(load, c.id);
  if (const Value* v = find(game, "region")) c.region = string_of(*v);
  if (const Value* v = find(game, "players")) c.players = low32(*v, "[game] players");

  // "rom" is only looked up when "exe" is absent; with both, "exe" is used.
  const Value* exe = find(game, "exe");
  if (!exe) exe = find(game, "rom");
  if (!exe) throw std::runtime_error(fmt::format("{}: [game] missing 'exe' or 'rom' field", load.file));
  load.exe_text = string_of(*exe);
  c.exe_path = host_resolve(c.project_root, load.exe_text);

  const Value* load_address = find(game, "load_address");
  const Value* entry_pc = find(game, "entry_pc");
  const Value* text_size = find(game, "text_size");
  const Value* stack_base = find(game, "stack_base");
  // The executable is opened only when the table leaves an address out; a
  // missing or bad executable just means there is no header to fall back on.
  std::optional<Corvane::PS1ExeHeader> header;
  std::string exe_error;
  // One absent key is enough to open the executable, but keys that are present still win over the
  // header below.
  if (!load_address || !entry_pc || !text_size || !stack_base) {
    if (auto exe_file = Corvane::PS1ExeParser::parse_file(c.exe_path, exe_error)) header = exe_file->header;
  }
  // A key the header should have given: the error names the executable and
  // what is wrong with it.
  const auto no_header = [&](const char* key) {
    // The error_code overload of exists does not throw, so a filesystem error here cannot displace
    // the message being built.
    std::error_code ec;
    if (!std::filesystem::exists(c.exe_path, ec))
      return std::runtime_error(fmt::format("game.toml: missing '{}' in [game], and its exe {} does not exist", key,
                                            c.exe_path.string()));
    return std::runtime_error(fmt::format(
        "game.toml: missing '{}' in [game] and could not auto-detect from EXE header ({}: {})", key,
        c.exe_path.string(), exe_error));
  };

  if (load_address) {
    c.load_address = hex_of(*load_address, "game.load_address");
  } else if (header) {
    c.load_address = header->load_address;
  } else {
    throw no_header("load_address");
  }
  if (entry_pc) {
    c.entry_pc = hex_of(*entry_pc, "game.entry_pc");
  } else {
    // Reads c.load_address, so the load_address step has to come first.
    c.entry_pc = header ? header->entry_pc : c.load_address;
  }
  if (text_size) {
    c.text_size = hex_of(*text_size, "game.text_size");
  } else if (header) {
    // Only the header's size is rounded to pages; a text_size key is stored as written.
    c.text_size = round_up_page(header->text_size);
  } else {
    throw no_header("text_size");
  }
  if (stack_base) {
    c.stack_base = hex_of(*stack_base, "game.stack_base");
  } else if (header && header->initial_sp != 0) {
    // An initial_sp of 0 counts as not given and leaves the default 0x801FFFF0 in place.
    c.stack_base = header->initial_sp;
  }
}

// A "discs" array hides "disc" even when it is empty. Array order is kept, and it decides which
// disc is number 1.
void read_discs(Load& load) {
  GameConfig& c = load.config;
  const Value& game = identity_table(load);
  if (const Value* discs = find(game, "discs")) {
    for (const Value& disc : discs->as_array()) c.discs.push_back(host_resolve(c.project_root, string_of(disc)));
  } else if (const Value* disc = find(game, "disc")) {
    c.discs.push_back(host_resolve(c.project_root, string_of(*disc)));
  }
  if (const Value* v = find(game, "disc_serials")) c.disc_serials = string_list_of(*v);
  if (const Value* v = find(game, "disc_crc")) {
    c.disc_crc = hex_of(*v, "game.disc_crc");
    // The flag is needed because 0 is a possible CRC value and could not mark an absent key.
    c.has_disc_crc = true;
  }
  if (const Value* v = find(game, "disc_sha1")) c.disc_sha1 = lower_string_of(*v);
}

void read_netplay(Load& load) {
  GameConfig& c = load.config;
  const Value* netplay = find(load.root, "netplay");
  if (!netplay) return;
  if (const Value* v = find(*netplay, "require_cue")) c.require_cue = bool_of(*v);
  if (const Value* v = find(*netplay, "required_tracks")) c.required_tracks = low32(*v, "[netplay] required_tracks");
  if (const Value* v = find(*netplay, "required_leadout_lba")) {
    c.required_leadout_lba = low32(*v, "[netplay] required_leadout_lba");
    // Tells a required lead-out of 0 apart from no requirement, since the field's default is also
    // 0.
    c.has_required_leadout_lba = true;
  }
  if (const Value* v = find(*netplay, "required_disc_fp")) c.required_disc_fp = lower_string_of(*v);
  if (const Value* v = find(*netplay, "required_disc_fps")) {
    for (const Value& fp : v->as_array()) c.required_disc_fps.push_back(lower_string_of(fp));
  }
  if (const Value* v = find(*netplay, "local_viewport")) {
    c.local_viewport = lower_string_of(*v);
    // The text was lowered first, so "Vertical_Split" is accepted and stored in lower case. An
    // empty text passes and counts as no viewport.
    if (!c.local_viewport.empty() && c.local_viewport != "vertical_split") {
      throw std::runtime_error(
          fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", c.local_viewport));
    }
  }
  if (const Value* v = find(*netplay, "local_viewport_aspect")) {
    c.local_viewport_aspect = lower_string_of(*v);
    const std::string& aspect = c.local_viewport_aspect;
    if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "adaptive") {
      throw std::runtime_error(
          fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect));
    }
    // Relies on local_viewport having been read above. An aspect of "16:9" without a viewport
    // throws; an empty aspect needs none.
    if (!aspect.empty() && c.local_viewport.empty()) {
      throw std::runtime_error("[netplay] local_viewport_aspect requires local_viewport");
    }
  }
}

// Runs the stages over one local record, which is returned only if none of them throws, so a
// caller never sees a half-filled configuration.
GameConfig load_game_config_text(const std::string& text, const fs::path& config_path, const fs::path& project_root) {
  GameConfig config;
  config.config_path = config_path;
  config.project_root = project_root;
  const std::string file = config_path.string();
  // Optional so that the tree can be built inside the try block and still outlive it; the stages
  // below read from it.
  std::optional<Value> root;
  try {
    root.emplace(parse(text, file));
  } catch (const toml::syntax_error& e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", file, e.what()));
  }
  Load load{*root, config, file, {}};
  // Must stay ahead of read_codegen, which needs the executable name stored here.
  read_identity(load);
  read_discs(load);
  read_netplay(load);
  read_codegen(load);
  read_widescreen(load);
  read_runtime(load);
  read_video_audio_controller(load);
  return config;
}

}  // namespace game_toml

GameConfig load_game_config(const fs::path& path) {
  // Made absolute before the project root is sought: a bare "game.toml" has no parent directories
  // to climb.
  const fs::path config_path = path.has_root_directory() ? path : fs::absolute(path);
  std::error_code ec;
  const fs::file_status status = fs::status(config_path, ec);
  // The error_code overload reports a missing file through the status instead of throwing, which
  // gives it a message of its own, apart from the read failure below.
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
    throw std::runtime_error(fmt::format("game config not found: {}", config_path.string()));
  }
  const fs::path project_root = find_project_root(config_path);
  std::string text, error;
  // Any result but ok ends the load, so a file that disappears after the status check is not
  // parsed as empty text.
  if (read_text_file(config_path, text, &error) != TextFileRead::ok)
    throw std::runtime_error(fmt::format("game config could not be read: {}", error));
  return game_toml::load_game_config_text(text, config_path, project_root);
}

}  // namespace CorvaneV4
