// A package folder made from the content fixture (its payload files beside
// the manifest) in a scratch folder, for the tests of the content sections.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/temp_dir.h"
#include "mods/packages/mod_package_manager.h"

namespace mod_test {

namespace fs = std::filesystem;

inline std::string manifest_fixture(const std::string& name) {
  return read_file(fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages/manifests" / name);
}

// Replaces every occurrence of `from`; the edit must apply.
inline std::string edit(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "edit does not apply: " << from;
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    at = text.find(from, at + to.size());
  }
  return text;
}

class PackageFolder {
 public:
  PackageFolder() {
    fs::copy(fs::path(CORVANE_SOURCE_DIR) / "tests/mods/packages/manifests/content", root(),
             fs::copy_options::recursive);
  }
  fs::path root() const { return dir_ / "pkg"; }
  fs::path manifest() const { return root() / "manifest.toml"; }
  const TempDir& scratch() const { return dir_; }

  bool read(const std::string& text, CorvaneV4::ModPackage& out, std::string& error) {
    dir_.write("pkg/manifest.toml", text);
    return CorvaneV4::ModPackageManager::read_manifest(manifest(), out, &error);
  }
  // The message of a refused manifest without its "path: " prefix.
  std::string message_of(const std::string& text) {
    CorvaneV4::ModPackage p;
    std::string error;
    EXPECT_FALSE(read(text, p, error)) << text;
    const std::string prefix = manifest().string() + ": ";
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    return error.substr(std::min(prefix.size(), error.size()));
  }

 private:
  TempDir dir_;
};

}  // namespace mod_test
