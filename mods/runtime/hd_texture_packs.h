// The texture pack registry: which HD texture packs of the mods folder are
// applied to the HD texture runtime.
#pragma once

#include <filesystem>
#include <string>

namespace CorvaneV4 {

// Replaces the registry with the packs listed in `directory`.
void hd_texture_packs_load(const std::filesystem::path& directory);
// The folder the registry was last loaded from.
const std::filesystem::path& hd_texture_packs_directory();
// Applies the enabled, usable packs to the runtime.
bool hd_texture_packs_activate(std::string* error);
// Switches HD texture replacement off.
void hd_texture_packs_deactivate();

}  // namespace CorvaneV4
