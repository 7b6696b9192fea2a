// One frame of the built-in file browser over a folder of 5,000 files and
// 200 folders, on one core: the listing with its status queries, the
// filter, the sort and the rows, inside an ImGui frame of the real
// front-end (SDL's offscreen driver). Also the listing alone. Goal: a
// browser frame in at most 8 ms, since the browser reads the folder again
// every frame.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/views/frontend/file_picker_dispatch.h"
#include "frontend_window.h"

namespace fs = std::filesystem;

namespace {

const char* const kPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};

// 5,000 files (a quarter of them matching no pattern) and 200 folders.
std::string make_folder() {
  char pattern[] = "/tmp/corvane-picker-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const char* ext[] = {".bin", ".cue", ".sbi", ".txt"};
  char name[64];
  for (int i = 0; i < 5000; ++i) {
    snprintf(name, sizeof name, "/Game %04d%s", (i * 7919) % 5000, ext[i % 4]);
    std::ofstream(dir + name) << "x";
  }
  for (int i = 0; i < 200; ++i) {
    snprintf(name, sizeof name, "/Folder %03d", i);
    fs::create_directory(dir + name);
  }
  return dir;
}

void BM_BrowserFrame(benchmark::State& state) {
  BenchFrontend f;
  if (!f.ok) {
    state.SkipWithError("no window");
    return;
  }
  LauncherModel* m = f.m;
  const std::string dir = make_folder();
  launcher_ui_builtin_picker_open(m, 0, nullptr, kPatterns, 4, "PlayStation disc / SBI", true);
  snprintf(g_builtin_picker.folder, sizeof g_builtin_picker.folder, "%s", dir.c_str());
  size_t rows = 0;
  for (auto _ : state) {
    launcher_frontend_new_frame(&f.p, m, 1.0f / 60.0f);
    ImGui::SetNextWindowSize(ImVec2(760, 700));
    ImGui::Begin("bench");
    launcher_ui_builtin_file_browser(m, f.theme, false);
    ImGui::End();
    ImGui::EndFrame();
  }
  std::vector<BuiltinPickerEntry> entries;
  launcher_ui_builtin_picker_list(dir.c_str(), &entries);
  rows = entries.size();
  state.counters["rows"] = double(rows);
  fs::remove_all(dir);
  g_builtin_picker = BuiltinPickerState{};
}
BENCHMARK(BM_BrowserFrame)->Unit(benchmark::kMillisecond);

void BM_ListingOnly(benchmark::State& state) {
  const std::string dir = make_folder();
  g_builtin_picker.patterns.assign(kPatterns, kPatterns + 4);
  std::vector<BuiltinPickerEntry> entries;
  for (auto _ : state) {
    launcher_ui_builtin_picker_list(dir.c_str(), &entries);
    benchmark::DoNotOptimize(entries.data());
  }
  state.counters["rows"] = double(entries.size());
  fs::remove_all(dir);
  g_builtin_picker = BuiltinPickerState{};
}
BENCHMARK(BM_ListingOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
