// The bezel artwork of the windowed run on the OpenGL road. A mod's choice
// of a small PNG (a green top row over a magenta bottom row) is loaded when
// the window comes up, with its size and path printed, and after the run a
// picture narrower than the window shows the bezel in the border, its top
// row at the window's top; an empty file prints why it was not loaded, the
// run goes on and the border stays black. Files that cannot be read or
// decoded give the same line without a run.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guest_harness.h"
#include "host/frame/present.h"
#include "host/guest_run/run_folder.h"
#include "host/guest_run/window_run.h"
#include "host/run/bezel_artwork.h"
#include "host/run/guest_run.h"
#include "host/runtime/mod_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "render/gl/presentation/gl_post.h"
#include "support/special_files.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kGreen{0, 255, 0}, kMagenta{255, 0, 255}, kBlack{0, 0, 0};

bool near(const unsigned char* p, Rgb c) {
  return std::abs(p[0] - c.r) < 8 && std::abs(p[1] - c.g) < 8 && std::abs(p[2] - c.b) < 8;
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A 1 x 2 PNG: a green row over a magenta row.
void write_bezel(const fs::path& path) {
  const unsigned char px[] = {0, 255, 0, 255, 255, 0, 255, 255};
  ASSERT_NE(stbi_write_png(path.string().c_str(), 1, 2, 4, px, 4), 0);
}

// The 4:3 picture under the renderer's display aspect 16:9 in the 800 x 600
// window: 600 x 450 on the window's bottom edge, a border of 150 rows above
// it (the menu bar over its top rows) and of 100 columns beside it. Whether
// the border shows `top` near the window's top and `bottom` beside the
// picture near the window's bottom, and the picture's red square in the
// middle; false, with what differs on standard error, otherwise.
bool border_shows(const fs::path& dir, Rgb top, Rgb bottom) {
  const std::string shot = (dir / "shot.png").string();
  gl_renderer_set_display_aspect(16, 9);
  const bool presented = present_shot_request(shot.c_str()) == 1 && host_present_frame() == 1 && present_shot_ok() == 1;
  gl_renderer_set_display_aspect(4, 3);
  int w = 0, h = 0, n = 0;
  unsigned char* img = presented ? stbi_load(shot.c_str(), &w, &h, &n, 3) : nullptr;
  if (!img || w != 800 || h != 600) {
    std::fprintf(stderr, "no 800 x 600 screenshot (%d x %d)\n", w, h);
    stbi_image_free(img);
    return false;
  }
  struct Probe {
    int x, y;
    Rgb want;
  } probes[] = {{10, 40, top}, {w / 2, 40, top}, {w - 10, 40, top}, {10, h - 20, bottom}, {w - 10, h - 20, bottom},
                {w / 2, h / 2, Rgb{247, 0, 0}}};
  bool ok = true;
  for (const Probe& p : probes) {
    const unsigned char* q = img + (size_t(p.y) * w + p.x) * 3;
    if (near(q, p.want)) continue;
    std::fprintf(stderr, "(%d, %d) is %d %d %d\n", p.x, p.y, q[0], q[1], q[2]);
    ok = false;
  }
  stbi_image_free(img);
  return ok;
}

TEST(BezelRun, APngIsLoadedAndFillsTheBorder) {
  const RunFolder folder("corvane_bezel_run_");
  const fs::path art = folder.path() / "bezel.png";
  ASSERT_NO_FATAL_FAILURE(write_bezel(art));
  ASSERT_EQ(psx_mod_set_bezel_artwork(art.string().c_str()), 1);
  PsxCpuContext ctx;
  HostStartupState state;
  testing::internal::CaptureStdout();
  bring_up_window_run(ctx, state, folder.path());
  const std::string out = testing::internal::GetCapturedStdout();
  if (HasFatalFailure()) return;
  EXPECT_NE(out.find("corvane: bezel artwork 1x2 from " + art.string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  ASSERT_EQ(host_run_guest(&state, nullptr), -1);
  EXPECT_TRUE(border_shows(folder.path(), kGreen, kMagenta));
  gl_renderer_set_bezel(nullptr, 0, 0);
  host_runtime_settings().bezel_artwork_path.clear();
}

// In a process of its own: a second windowed run in one process is not
// what the program does.
TEST(BezelRun, AnEmptyFileIsNotLoadedAndTheRunGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const RunFolder folder("corvane_bezel_empty_");
        const fs::path art = folder.path() / "bezel.png";
        write_file(art, "");
        psx_mod_set_bezel_artwork(art.string().c_str());
        PsxCpuContext ctx;
        HostStartupState state;
        bring_up_window_run(ctx, state, folder.path());
        const bool ran = host_run_guest(&state, nullptr) == -1 &&
                         guest::console().find("PASS frames\n") != std::string::npos;
        const bool ok = !testing::Test::HasFailure() && ran && !gl_renderer_has_bezel() &&
                        border_shows(folder.path(), kBlack, kBlack);
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "corvane: bezel artwork not loaded: /[^\n]*/bezel.png is empty\n");
}

// Without a context: each file fails before the renderer is asked. A FIFO
// nobody writes to, a folder or a link to /dev/zero is refused at once for
// what it is; a read that waited on the FIFO would hang the test, so an
// alarm ends it instead.
TEST(BezelArtwork, FilesThatCannotBeHadAreNotLoaded) {
  alarm(60);
  const RunFolder folder("corvane_bezel_files_");
  const fs::path text = folder.path() / "notes.png", cut = folder.path() / "cut.png";
  write_file(text, "not an image\n");
  write_file(cut, std::string("\x89PNG\r\n\x1a\n", 8));
  struct Case {
    fs::path path;
    std::string why;
  };
  std::vector<Case> cases = {{folder.path() / "missing.png", " (No such file or directory)"},
                             {text, " is not a PNG image"},
                             {cut, " is not a PNG image"},
                             {folder.path(), " (Is a directory)"}};
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    const fs::path special = folder.path() / ("special-" + std::to_string(cases.size()) + ".png");
    ASSERT_TRUE(k.make(special)) << k.what;
    cases.push_back({special, fs::is_directory(special) ? " (Is a directory)" : " (not a regular file)"});
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path.string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_load_bezel_artwork(k.path.string()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("corvane: bezel artwork not loaded: ", 0), 0u) << err;
    EXPECT_NE(err.find(k.path.string() + k.why), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
  }
  alarm(0);
}

}  // namespace
