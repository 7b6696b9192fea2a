// The texture pack registry: the user's ordered list of HD texture pack
// folders, each switched on or off, kept in texture_packs.toml in the mods
// folder. The list order is the precedence order (earlier packs win a key
// both hold). Activation hands the enabled, usable folders to the HD texture
// runtime. One registry per process; every operation runs on the main thread.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

struct HdTexturePackEntry {
  std::string id;    // "pack-" + 16 lower-case hex digits of the path's hash
  std::string name;  // display name
  std::string path;  // normalised folder path
  bool enabled = true;
  uint64_t texture_count = 0;  // images the last probe found; 0 after a failed probe
  std::string status;          // empty when usable, else why not
};

const std::vector<HdTexturePackEntry>& hd_texture_packs();
const HdTexturePackEntry* hd_texture_pack_find(const std::string& id);
// Replaces the list with the file in `directory`; a file that cannot be read
// as a pack list gives an empty list, quietly.
void hd_texture_packs_load(const std::filesystem::path& directory);
// The folder the registry was last loaded from.
const std::filesystem::path& hd_texture_packs_directory();
// Registers a folder (or re-registers it, switching it on in place) and saves.
bool hd_texture_packs_add(const std::string& folder, std::string* id_out, std::string* error);
bool hd_texture_packs_remove(const std::string& id, std::string* error);
bool hd_texture_packs_set_enabled(const std::string& id, bool enabled, std::string* error);
// Applies the enabled, usable packs to the runtime; nothing happens when the
// runtime already holds exactly those folders.
bool hd_texture_packs_activate(std::string* error);
// Switches HD texture replacement off.
void hd_texture_packs_deactivate();

// Internal steps, exposed for the tests.
bool hd_texture_packs_save(std::string* error);
void hd_texture_pack_refresh(HdTexturePackEntry& entry);
std::string hd_texture_pack_normalize_path(const std::string& folder);
std::string hd_texture_pack_display_name(const std::string& path);
std::string hd_texture_pack_strip_suffix(const std::string& name);
std::string hd_texture_pack_id(const std::string& path);

}  // namespace CorvaneV4
