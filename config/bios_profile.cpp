// The BIOS profile reader. Relative paths in a profile are resolved against
// the project root found above the profile; an image file that is missing is
// looked for by its model token beside the configured path.
#include "config/bios_profile.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/toml_file.h"
#include "runtime/disc/bios/bios_rom_scan.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

// The value has to be a quoted TOML string: a bare integer, or a missing key, throws the TOML
// library's error from find. The label is only for the message parse_hex_field throws when the
// text holds no usable number.
uint32_t hex(const TomlValue& t, const char* key, const char* label) {
  return parse_hex_field(label, toml::find<std::string>(t, key));
}

// The fallback covers an absent key only. A key that is present but malformed still throws, so a
// typing error never turns silently into the default.
uint32_t hex_or(const TomlValue& t, const char* key, const char* label, uint32_t fallback) {
  return t.contains(key) ? hex(t, key, label) : fallback;
}

// Reads a TOML integer, which has 64 bits, and keeps its low 32 bits without a range check:
// 4294967295 comes back as -1. The casts go through unsigned types so the narrowing drops the high
// bits first.
int32_t low32(const TomlValue& t, const char* key) {
  return int32_t(uint32_t(uint64_t(toml::find<int64_t>(t, key))));
}

// Entries of an array of tables, when the table holds one under `key`.
template <class F>
void each(const TomlValue& t, const char* key, F&& read) {
  // An absent key counts as an empty list, so each table array in a profile is optional. A key
  // that holds something other than an array throws from as_array.
  if (!t.contains(key)) return;
  for (const TomlValue& entry : t.at(key).as_array()) read(entry);
}

}  // namespace

// Fields are read in order and the first problem throws, so the caller gets either a complete
// profile or none. The path and project root come first because error messages quote the one and
// every relative path is joined to the other.
BiosProfile load_bios_config(const fs::path& given) {
  BiosProfile p;
  p.profile_path = given.has_root_directory() ? given : fs::absolute(given);
  const std::string where = p.profile_path.string();
  std::error_code ec;
  // With the error_code overload a path that can't be examined does not throw a filesystem error;
  // it ends in the same "not found" message.
  if (!fs::exists(p.profile_path, ec)) throw std::runtime_error(fmt::format("config file not found: {}", where));
  p.project_root = find_project_root(p.profile_path);
  const TomlValue root = parse_toml_file(p.profile_path);

  // Tested before any required block, so a profile with [runtime] is refused with this explanation
  // even when other parts are missing too.
  if (root.contains("runtime"))
    throw std::runtime_error(fmt::format(
        "{}: a BIOS profile has no [runtime] block \xe2\x80\x94 it describes an image, not a preference. Runtime "
        "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[zudeduiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
        "kernel-call HLE tier.)",
        where));

  // [program] wins when both blocks are present, and [game] is then ignored. The image key below
  // follows the same pattern, with "rom" ahead of "exe".
  const char* program_key = root.contains("program") ? "program" : root.contains("game") ? "game" : nullptr;
  if (!program_key) throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", where));
  const TomlValue& program = root.at(program_key);
  p.name = toml::find<std::string>(program, "name");
  if (program.contains("id")) p.id = toml::find<std::string>(program, "id");

  const char* image_key = program.contains("rom") ? "rom" : program.contains("exe") ? "exe" : nullptr;
  if (!image_key) throw std::runtime_error(fmt::format("{}: [program] missing 'rom' or 'exe' field", where));
  const std::string image_text = toml::find<std::string>(program, image_key);
  // The configured text is made absolute before the scan for a substitute image. image_text itself
  // stays as written, because the default output stem is derived from it further down.
  p.image_path = resolve_bios_rom(host_resolve(p.project_root, image_text));

  p.load_address = hex(program, "load_address", "program.load_address");
  // Without entry_pc the image starts at its load address, so load_address must already be set
  // here.
  p.entry_pc = hex_or(program, "entry_pc", "program.entry_pc", p.load_address);
  p.text_size = hex(program, "text_size", "program.text_size");

  // The whole block is optional: without it sha256 stays empty and redistributable stays false.
  if (root.contains("image")) {
    const TomlValue& image = root.at("image");
    if (image.contains("sha256")) p.sha256 = toml::find<std::string>(image, "sha256");
    if (image.contains("redistributable")) p.redistributable = toml::find<bool>(image, "redistributable");
  }

  if (!root.contains("zudeduiler")) throw std::runtime_error(fmt::format("{}: missing [zudeduiler] block", where));
  const TomlValue& z = root.at("zudeduiler");
  if (!z.contains("seeds")) throw std::runtime_error(fmt::format("{}: [zudeduiler] missing 'seeds' field", where));
  p.seeds_path = host_resolve(p.project_root, toml::find<std::string>(z, "seeds"));
  p.out_dir = host_resolve(p.project_root, z.contains("out_dir") ? toml::find<std::string>(z, "out_dir") : "generated");
  if (z.contains("strict")) p.strict = toml::find<bool>(z, "strict");
  // The default stem comes from the file name in the profile, not from the image the scan found,
  // so output names do not change with the file on disk. For example "bios/Unit.BIN" gives "Unit".
  p.out_stem = z.contains("out_stem") ? toml::find<std::string>(z, "out_stem")
                                      : strip_image_extension(fs::path(image_text).filename().string());

  // Addresses are hex strings, while index_reg and table_count are plain TOML integers; swapping
  // the two forms throws a type error. Only table_ram_addr may be left out, and it is then 0.
  each(z, "bios_vectors", [&](const TomlValue& e) {
    BiosVectorTable v;
    v.ram_addr = hex(e, "ram_addr", "bios_vectors.ram_addr");
    v.index_reg = low32(e, "index_reg");
    v.table_rom_addr = hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
    v.table_count = low32(e, "table_count");
    v.table_ram_addr = hex_or(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
    p.bios_vectors.push_back(v);
  });
  each(z, "bios_aliases", [&](const TomlValue& e) {
    p.bios_aliases.push_back({hex(e, "ram_addr", "bios_aliases.ram_addr"),
                              hex(e, "target_key", "bios_aliases.target_key")});
  });

  if (z.contains("address_model")) {
    const TomlValue& model = z.at("address_model");
    // The mask is checked but not stored: a profile may state it, yet only this one value is
    // accepted. It clears the top three address bits, so 0x80010000 and 0xA0010000 both become
    // 0x00010000.
    if (model.contains("normalize_mask") &&
        hex(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFF)
      throw std::runtime_error(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", where));
    each(model, "copy", [&](const TomlValue& e) {
      BiosCopyRegion r;
      r.name = toml::find<std::string>(e, "name");
      r.rom_lo = hex(e, "rom_lo", "address_model.copy.rom_lo");
      r.rom_hi = hex(e, "rom_hi", "address_model.copy.rom_hi");
      r.ram_lo = hex(e, "ram_lo", "address_model.copy.ram_lo");
      r.runtime_base = hex(e, "runtime_base", "address_model.copy.runtime_base");
      const std::string key = toml::find<std::string>(e, "dispatch_key");
      // The match is exact and case-sensitive, and the key is required: "RAM" is refused here, and
      // an absent dispatch_key throws from find above.
      if (key != "ram" && key != "rom")
        throw std::runtime_error(fmt::format(
            "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", where, r.name, key));
      r.dispatch_from_ram = key == "ram";
      if (e.contains("kernel_bless")) r.kernel_bless = toml::find<bool>(e, "kernel_bless");
      p.copy_regions.push_back(std::move(r));
    });
  }

  each(z, "install_slots", [&](const TomlValue& e) {
    BiosInstallSlot s;
    s.ram_addr = hex(e, "ram_addr", "install_slots.ram_addr");
    s.len = hex_or(e, "len", "install_slots.len", 0x10);
    // Without a resume key the slot keeps the struct's default, kResumeJalr, the same result as
    // writing "jalr".
    if (e.contains("resume")) {
      const std::string word = toml::find<std::string>(e, "resume");
      if (word == "jalr")
        s.resume = kResumeJalr;
      else if (word == "fallthrough")
        s.resume = kResumeFallthrough;
      else if (word == "none")
        s.resume = kResumeNone;
      else
        throw std::runtime_error(fmt::format(
            "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'", where,
            s.ram_addr, word));
    }
    p.install_slots.push_back(s);
  });

  if (z.contains("runtime_exports")) {
    // The two addresses are independent of each other, and an absent one becomes 0, which leaves
    // its feature off.
    const TomlValue& ex = z.at("runtime_exports");
    p.shell_entry_phys = hex_or(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    p.deliver_event_ret = hex_or(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
  return p;
}

}  // namespace CorvaneV4
