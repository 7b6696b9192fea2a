// What the file, disc and save page tests share: the front-end harness on
// a model with this program's own BIOS, disc, SBI and memory-card checks, a
// scratch folder, clicks on items by label, and the pickers' wrong-type
// warning replaced (the real one is a message box that waits for a person).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend_harness.h"
#include "harness_clicks.h"
#include "host/startup/launcher/launcher_record.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher_test_env.h"
#include "runtime/disc/boot/launcher_checks.h"

namespace launcher_test {

inline std::string& picker_warnings() {
  static std::string text;
  return text;
}

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_picker_set_warn([](const char*, const char* text) { picker_warnings() += text; });
    picker_warnings().clear();
    g_builtin_picker = BuiltinPickerState{};
    g_picker_disc_slot = -1;
  }
  void TearDown() override {
    g_builtin_picker = BuiltinPickerState{};
    g_picker_disc_slot = -1;
    h.close();
    launcher_picker_set_warn(nullptr);
  }
  // The window with the program's checks and media noun in the host record.
  void open(int w = 900, int hgt = 700, const std::function<void(TestHost&)>& edit = nullptr) {
    ASSERT_TRUE(h.open(w, hgt, [&](TestHost& t) {
      t.host.bios_check = psx_launcher_bios_check;
      t.host.disc_check = psx_launcher_disc_check;
      t.host.sbi_import = psx_launcher_sbi_import;
      t.host.memcard_summary = psx_memcard_summary;
      t.host.media_noun = "Disc";
      t.settings.bios_path[0] = '\0';
      if (edit) edit(t);
    }));
    h.record_items(true);
  }
  std::string file(const std::string& name, const std::string& bytes = "x") {
    const std::string path = h.folder + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The File field holds the focus from the opening, and an active field
  // writes its own copy back: a direct edit stands in for typing after a
  // click elsewhere.
  void set_picker_file(const std::string& path);
  FrontendHarness h;
};

// What the last rendered frame drew: the bounds of the vertices drawn with
// a texture or in a colour (empty when none), read from ImGui's draw data.
struct DrawnBounds {
  bool found = false;
  ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};
DrawnBounds drawn_with_texture(uint32_t texture);
// Only vertices inside the region count.
DrawnBounds drawn_in_colour(const LauncherColor& colour, ImVec2 region_min = ImVec2(-1e9f, -1e9f),
                            ImVec2 region_max = ImVec2(1e9f, 1e9f));
DrawnBounds drawn_in_u32(ImU32 colour, ImVec2 region_min = ImVec2(-1e9f, -1e9f),
                         ImVec2 region_max = ImVec2(1e9f, 1e9f));

// The window of the pop-up on top of ImGui's popup stack after the last
// frame, or "".
std::string open_popup();

// The texts a page rendered in one frame, through ImGui's log, one per
// line.
std::string page_text(FrontendHarness& h, const std::function<void()>& page);

// A w x h TGA of one colour, loaded as a texture (free it with
// launcher_texture_free).
LauncherTexture make_texture(const std::string& folder, const char* name, int w, int h, uint32_t rgba = 0xff3080c0);

// Restores the named environment variables when it goes.
class EnvGuard {
 public:
  explicit EnvGuard(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = getenv(n);
      saved_.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
  }
  ~EnvGuard() {
    for (const auto& [n, v] : saved_) {
      if (v) test_setenv(n.c_str(), v->c_str());
      else test_unsetenv(n.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Puts a stand-in dialog program first on PATH for the life of the object:
// a shell script named program with the given body.
class FakePicker {
 public:
  FakePicker(const std::string& folder, const std::string& program, const std::string& body)
      : dir_(folder + "/bin"), old_(getenv("PATH") ? getenv("PATH") : "") {
    std::filesystem::create_directories(dir_);
    const std::string path = dir_ + "/" + program;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    test_setenv("PATH", (dir_ + ":" + old_).c_str());
  }
  ~FakePicker() { test_setenv("PATH", old_.c_str()); }

 private:
  std::string dir_, old_;
};

}  // namespace launcher_test
