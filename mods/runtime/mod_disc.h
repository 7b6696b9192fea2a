// The mod runtime's disc services: the commit that puts a plan in force for
// one disc and the per-sector byte patches the CD-ROM's reads go through.
// The state they work on, the lending of the verified reader and the virtual
// disc are mod_state.h and virtual_disc.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/runtime/mod_state.h"
#include "mods/runtime/virtual_disc.h"
#include "runtime/core/export.h"

namespace CorvaneV4 {

bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error);

}  // namespace CorvaneV4

// Applies the committed plan's byte patches of that sector in place; a raw
// buffer carries user data from byte 24.
PSX_API void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
