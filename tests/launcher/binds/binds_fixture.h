// A scratch folder for the binding-store tests, also their working
// directory (the generic keybinds file and the stores' default names live
// there), with every store of the launcher forgotten before each test, and
// whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/core/binds/gb_binds.h"
#include "launcher/core/binds/generic_keybinds.h"
#include "launcher/core/binds/genesis_binds.h"
#include "launcher/core/binds/n64_binds.h"
#include "launcher/core/binds/nes_binds.h"
#include "launcher/core/binds/pad_binds.h"
#include "launcher/core/binds/psx_binds.h"
#include "support/temp_path.h"

namespace binds_test {

inline void forget_stores() {
  vui_psx_binds_unload();
  vui_pad_binds_forget_all();
  valethui_keybinds_forget();
  vui_nes_binds_unload();
  vui_genesis_binds_unload();
  vui_gb_binds_unload();
  vui_n64_binds_unload();
}

class BindsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::temp_path("corvane-binds-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    forget_stores();
  }
  void TearDown() override {
    forget_stores();
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

 private:
  std::string dir_;
  std::filesystem::path old_cwd_;
};

}  // namespace binds_test
