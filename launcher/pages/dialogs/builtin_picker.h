// The built-in file browser: picks one existing file inside the launcher's
// own window, for players without a desktop file-picker service or who ask
// for this one. All of its state lives in one record that keeps its values
// from frame to frame; the opener (launcher_ui_builtin_picker_open) resets
// and fills it, the browser reads the folder afresh every frame, and the
// view drivers draw it in its modal popup while it is open. Main thread
// only.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

struct LauncherModel;

// What an opening picks; any other value behaves as the game file.
enum BuiltinPickerPurpose : int32_t {
  BUILTIN_PICKER_GAME_FILE = 0,
  BUILTIN_PICKER_BIOS = 1,
  BUILTIN_PICKER_TOOLCHAIN_ZIP = 2,
  BUILTIN_PICKER_DISC_OF_SET = 3,
};

struct BuiltinPickerState {
  bool open = false;              // cleared only by an accepted file or Cancel
  bool embedded = false;          // drawn inside the caller's window, not the popup
  bool focus_file_field = false;  // one-shot: the File field takes the focus
  int32_t purpose = BUILTIN_PICKER_GAME_FILE;
  char title[96] = {};
  char folder[1024] = {};  // as typed or reached, never normalised
  char file[1024] = {};    // what "Use selected file" takes
  char message[256] = {};
  std::vector<std::string> patterns;  // empty: every file
  std::string filter_label;
};

// One row of the listing, rebuilt every frame.
struct BuiltinPickerEntry {
  std::filesystem::path path;  // the folder text joined with the name
  bool is_dir = false;         // a folder or a link to one
};

// The browser's one record; its open flag also holds the launcher's own
// navigation input.
extern BuiltinPickerState g_builtin_picker;
// The disc whose image a disc-of-a-set opening sets; -1 for none. An
// accepted file consumes it, Cancel leaves it.
extern int32_t g_picker_disc_slot;

// One frame of the browser in the current window; in_popup closes the
// caller's popup on accept or Cancel. A null model stores nothing.
PSX_API void launcher_ui_builtin_file_browser(LauncherModel* model, const LauncherTheme* theme, bool in_popup);
// The browser in its 720-pixel modal popup, called every frame while it is
// open and not embedded.
PSX_API void launcher_ui_builtin_picker_modal(LauncherModel* model, const LauncherTheme* theme);
// Hands a picked path to the model by purpose: the game image (an .sbi
// becomes the current image's subchannel file), the BIOS request, the
// toolchain archive, or the disc g_picker_disc_slot names, which it then
// consumes. The model's own checks report through the model.
PSX_API void launcher_ui_builtin_picker_hand_over(LauncherModel* model, int32_t purpose, const char* path);
// The name filter: suffix patterns "*rest", "*", "*.*" and exact names,
// compared in lower case; an empty list accepts everything.
PSX_API bool launcher_ui_builtin_picker_matches(const std::filesystem::path& path);
// Folders first, then lower-case names in byte order.
PSX_API bool launcher_ui_builtin_picker_entry_less(const BuiltinPickerEntry& a, const BuiltinPickerEntry& b);
// The listing of the folder text as one frame builds it: entries whose full
// path would not fit the folder and file fields are left out. False when
// the folder cannot be opened.
PSX_API bool launcher_ui_builtin_picker_list(const char* folder, std::vector<BuiltinPickerEntry>* out);
