// Derived discs: a package's VCDIFF delta applied to the stock disc image by
// the trusted external xdelta3 decoder, once, into a private cache under the
// mods root that the CD-ROM opens instead of the stock disc. The stock disc
// is never changed.
#pragma once

#include <filesystem>
#include <string>

#include "mods/packages/mod_resolution.h"

namespace CorvaneV4 {

struct ModRuntimeState;

// True with `derived` = the cache file <mods root>/cache/<fingerprint>.bin
// when the plan's first derived disc is ready, true with `derived` empty
// when the plan has none; false with the reason. `error` is required.
bool mod_prepare_derived_disc(ModRuntimeState& state, const ModResolution& plan, const std::filesystem::path& stock_disc,
                              std::filesystem::path& derived, std::string* error);

}  // namespace CorvaneV4
