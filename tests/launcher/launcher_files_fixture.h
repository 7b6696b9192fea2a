// A scratch folder for the launcher tests that write files: the current
// folder and the executable's folder (where the selection files go) are
// moved into it for the test and back afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/launcher_files.h"
#include "support/temp_path.h"

namespace launcher_test {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
 public:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-launcher-files-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::create_directories(dir / "cwd");
    fs::create_directories(dir / "exe");
    old_cwd = fs::current_path();
    fs::current_path(dir / "cwd");
    launcher_set_exe_dir((dir / "exe").c_str());
  }
  void TearDown() override {
    launcher_set_exe_dir(nullptr);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  // Writes a file under the scratch folder and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fs::path dir, old_cwd;
};

}  // namespace launcher_test
