// The built-in mod packages for the in-game menu's Mods tests: copied into
// a folder with the CD speed feature switched on, then selected and
// committed over the mod identity disc, as a run does at start-up.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mods/runtime/builtin_features.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_state.h"

namespace menu_mods {

inline const std::string kCdSpeed = "psx.enhancement.cd-speed";

// Into dir/mods, from the packages folder; the disc identifies the game.
inline void set_up_cd_speed(const std::filesystem::path& dir, const char* packages, const char* disc) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "mods");
  fs::copy(packages, dir / "mods/bundled", fs::copy_options::recursive);
  std::ofstream(dir / "mods/state.toml") << "format_version = 2\n[[feature]]\npackage_id = \"" << kCdSpeed
                                         << "\"\nid = \"cd-speed\"\nenabled = true\n";
  std::string error;
  ASSERT_TRUE(CorvaneV4::mod_runtime_initialize(dir / "mods", "orvandale", 0x80010000, dir / "none.exe", &error))
      << error;
  testing::internal::CaptureStdout();
  const bool committed = CorvaneV4::mod_runtime_commit(disc, &error);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(committed) << error;
}

// The run-time feature of the package (empty when it has none).
inline CorvaneV4::ModRuntimeFeature feature(const std::string& package) {
  for (const CorvaneV4::ModRuntimeFeature& f : CorvaneV4::mod_runtime_features())
    if (f.package_id == package) return f;
  return {};
}

}  // namespace menu_mods
