// SDL's file dialog, the last way to ask when no dialog program can run. The
// answer comes through a callback that may arrive on another thread; the
// caller waits for it while pumping SDL's events, so the dialog and the
// launcher's window stay responsive. A null file list means the dialog could
// not be shown (-1), an empty one a cancel (0).
#include <SDL3/SDL.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "launcher/core/util/file_picker.h"
#include "launcher/core/util/picker_internal.h"

namespace {

struct DialogWait {
  std::atomic<int> done{0};
  int result = -1;
  std::string joined;  // chosen paths separated by "|"
};

void SDLCALL on_dialog_answer(void* userdata, const char* const* files, int /*filter*/) {
  auto* wait = static_cast<DialogWait*>(userdata);
  if (!files) {
    wait->result = -1;
  } else if (!files[0]) {
    wait->result = 0;
  } else {
    for (int i = 0; files[i]; i++) {
      if (i) wait->joined += '|';
      wait->joined += files[i];
    }
    wait->result = 1;
  }
  wait->done.store(1, std::memory_order_release);
}

// "*.cue" is SDL's "cue"; "*" and "*.*" any file.
std::string sdl_filter_pattern(const char* const* patterns, int count) {
  std::string out;
  for (int i = 0; i < count; i++) {
    const char* p = patterns[i];
    if (!p || !*p) continue;
    std::string one;
    if (!strcmp(p, "*") || !strcmp(p, "*.*")) one = "*";
    else if (!strncmp(p, "*.", 2) && p[2]) one = p + 2;
    else continue;
    if (!out.empty()) out += ';';
    out += one;
  }
  return out;
}

SDL_Window* parent_window() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
  if (SDL_Window* focus = SDL_GetKeyboardFocus()) return focus;
  int count = 0;
  SDL_Window** windows = SDL_GetWindows(&count);
  SDL_Window* first = (windows && count > 0) ? windows[0] : nullptr;
  SDL_free(windows);
  return first;
}

}  // namespace

int picker_run_sdl(PickerKind kind, const char* title, const char* const* patterns, int pattern_count,
                   const char* description, char* buffer, size_t size) {
  buffer[0] = '\0';
  std::string pattern = patterns ? sdl_filter_pattern(patterns, pattern_count) : std::string();
  std::string name = description && *description ? description : "Files";
  SDL_DialogFileFilter filter{name.c_str(), pattern.c_str()};
  int filter_count = pattern.empty() ? 0 : 1;

  SDL_PropertiesID props = SDL_CreateProperties();
  if (!props) return -1;
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, parent_window());
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
  if (filter_count) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, &filter);
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, filter_count);
  }
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, kind == PickerKind::open_many);
  SDL_FileDialogType type = kind == PickerKind::folder ? SDL_FILEDIALOG_OPENFOLDER
                            : kind == PickerKind::save ? SDL_FILEDIALOG_SAVEFILE
                                                       : SDL_FILEDIALOG_OPENFILE;
  DialogWait wait;
  SDL_ShowFileDialogWithProperties(type, on_dialog_answer, &wait, props);
  while (!wait.done.load(std::memory_order_acquire)) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  SDL_DestroyProperties(props);

  if (wait.result <= 0) return wait.result;
  if (kind == PickerKind::open_many) {
    int entries = launcher_parse_file_list(wait.joined.c_str(), buffer, size);
    return entries;
  }
  std::string first = wait.joined.substr(0, wait.joined.find('|'));
  if (first.size() + 1 > size) return 0;
  memcpy(buffer, first.c_str(), first.size() + 1);
  return 1;
}
