// File-picker dispatch: the built-in switch, the desktop picker with its
// fall-back to the built-in browser, and the browser's opening with its
// start folder. A start candidate that does not fit the browser's 1023-byte
// fields counts as missing, since a cut path could name another file.
#include "launcher/views/frontend/file_picker_dispatch.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "launcher/core/util/file_picker.h"
#include "launcher/pages/dialogs/builtin_picker.h"

namespace fs = std::filesystem;

char g_picked_path[512];

namespace {

// The field's last byte is left for the terminating null, so a 1023-byte path fits and a 1024-byte
// one does not.
constexpr size_t kFieldMax = sizeof(BuiltinPickerState::folder) - 1;

bool fits(const std::string& path) { return path.size() <= kFieldMax; }

bool regular_file(const std::string& path) {
  std::error_code ec;
  // With the error_code overload a missing or unreadable path does not throw; it just is no
  // regular file. Symbolic links are followed.
  return !path.empty() && fits(path) && fs::is_regular_file(fs::status(path, ec));
}

bool folder_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fits(path) && fs::is_directory(fs::status(path, ec));
}

std::string current_folder() {
  std::error_code ec;
  std::string here = fs::current_path(ec).native();
  // Empty stands for both failures, and launcher_ui_builtin_picker_open then leaves the folder
  // field empty.
  return ec || !fits(here) ? std::string() : here;
}

std::string env_text(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

bool game_purpose(int purpose) {
  // A purpose not listed here starts from the disc paths, so a new purpose without a disc must be
  // added.
  return purpose != BUILTIN_PICKER_BIOS && purpose != BUILTIN_PICKER_TOOLCHAIN_ZIP &&
         purpose != BUILTIN_PICKER_DISC_OF_SET;
}

std::string start_candidate(const LauncherModel* m, int purpose) {
  if (purpose == BUILTIN_PICKER_BIOS && m && regular_file(m->settings_block.bios_path))
    return m->settings_block.bios_path;
  if (purpose == BUILTIN_PICKER_TOOLCHAIN_ZIP && m && regular_file(m->toolchain_zip_path))
    return m->toolchain_zip_path;
  if (game_purpose(purpose)) {
    if (m && regular_file(m->disc_path)) return m->disc_path;
    const std::string hint = env_text("VALETH_DISC_HINT");
    if (regular_file(hint)) return hint;
  }
  if (getenv("VALETH_APPIMAGE_PATH")) {
    // A value of /opt/games/x.AppImage gives /opt/games; a bare file name gives an empty parent,
    // which folder_exists turns down.
    const std::string folder = fs::path(env_text("VALETH_APPIMAGE_PATH")).parent_path().native();
    if (folder_exists(folder)) return folder;
  }
  const std::string home = env_text("HOME");
  // Only the length is checked here: a HOME that is empty or names no folder is still returned,
  // and launcher_ui_builtin_picker_open replaces it with the current folder.
  if (getenv("HOME") && fits(home)) return home;
  return current_folder();
}

const char* default_title(int purpose) {
  switch (purpose) {
    case BUILTIN_PICKER_BIOS: return "Select BIOS file";
    case BUILTIN_PICKER_TOOLCHAIN_ZIP: return "Select toolchain zip";
    default: return "Select game file";
  }
}

}  // namespace

bool launcher_ui_builtin_picker_forced() {
  const char* v = getenv("VALETH_UI_BUILTIN_FILE_PICKER");
  // The comparison is case-sensitive, so "False" or "no" still forces the browser.
  return v && *v && strcmp(v, "0") != 0 && strcmp(v, "false") != 0 && strcmp(v, "FALSE") != 0;
}

void launcher_ui_builtin_picker_open(LauncherModel* m, int purpose, const char* title, const char* const* patterns,
                                     int pattern_count, const char* filter_description, bool embedded) {
  BuiltinPickerState& st = g_builtin_picker;
  // Clears what an earlier opening left; without it the loop below would append to the old
  // patterns.
  st = BuiltinPickerState{};
  st.open = true;
  st.embedded = embedded;
  st.purpose = purpose;
  snprintf(st.title, sizeof st.title, "%s", title && *title ? title : default_title(purpose));
  for (int i = 0; patterns && i < pattern_count; ++i)
    if (patterns[i]) st.patterns.emplace_back(patterns[i]);
  if (filter_description) st.filter_label = filter_description;

  std::string candidate = start_candidate(m, purpose);
  // For /games/a.cue the file field gets the whole path and the folder field gets /games; a folder
  // candidate leaves the file field empty.
  if (regular_file(candidate)) {
    snprintf(st.file, sizeof st.file, "%s", candidate.c_str());
    candidate = fs::path(candidate).parent_path().native();
  }
  if (!folder_exists(candidate)) candidate = current_folder();
  snprintf(st.folder, sizeof st.folder, "%s", candidate.c_str());
  st.focus_file_field = true;
}

void launcher_ui_file_picker_dispatch(LauncherModel* m, int purpose, const char* title, const char* const* patterns,
                                      int pattern_count, const char* filter_description, bool embedded) {
  if (launcher_ui_builtin_picker_forced() || !launcher_native_file_picker_available()) {
    launcher_ui_builtin_picker_open(m, purpose, title, patterns, pattern_count, filter_description, embedded);
    return;
  }
  const int result = launcher_try_pick_file(title, patterns, pattern_count, filter_description, g_picked_path,
                                            sizeof g_picked_path);
  // 0 ends the request with nothing handed over, 1 means a path is in g_picked_path, and other
  // values fall back to the browser.
  if (result == 0) return;
  if (result != 1) {
    launcher_ui_builtin_picker_open(m, purpose, title, patterns, pattern_count, filter_description, embedded);
    return;
  }
  // Without a model the purpose is still recorded and the path stays in g_picked_path.
  g_builtin_picker.purpose = purpose;
  if (m) launcher_ui_builtin_picker_hand_over(m, purpose, g_picked_path);
}
