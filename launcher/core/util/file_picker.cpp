// The pickers' requests: default titles, the pattern list and the two filter
// forms, which program runs first, and the pattern test of the answer.
//
// Order: a KDE, Plasma or LXQt desktop runs kdialog first, and zenity only
// when kdialog could not run; otherwise zenity, then kdialog. yad runs only
// when neither could, and SDL's dialog when no program could. A cancel from
// whichever ran is final.
#include "launcher/core/util/file_picker.h"

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/core/util/picker_internal.h"

namespace {

// Asks the user for files or folders through an outside dialog program, or SDL when none could
// run. Each picker empties the caller's buffer, describes its wish in a Request and hands it to
// run_dialog, where -1 means "could not run, try the next" and any other result stands. Paths
// picked for opening are tested again against the patterns, and a mismatch is reported through
// g_warn and treated as a cancel. Folder and save answers are returned untested.
constexpr size_t kPatternListMax = 255;
constexpr size_t kFilterMax = 767;
// Limits count bytes. For zenity and yad the limit covers the whole argument with its "--title="
// switch, while kdialog's limit covers the bare title.
constexpr size_t kZenityTitleMax = 639;
constexpr size_t kKdialogTitleMax = 511;

void default_warn(const char* title, const char* text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

// Never null, as launcher_picker_set_warn puts the default back for a null; the pickers call it
// without a check.
LauncherPickerWarn g_warn = default_warn;

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// Tries each PATH entry in turn: "/usr/bin:/bin" gives "/usr/bin/zenity", then "/bin/zenity". The
// first one this process may execute settles it.
bool program_present(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::string dirs = cut(path, 4095);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it; taking the end of the string puts start past the size,
    // which ends the loop.
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = cut(dirs.substr(start, end - start) + "/" + name, 511);
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool contains_nocase(const char* hay, const char* needle) {
  size_t n = strlen(needle);
  for (; *hay; hay++)
    if (!strncasecmp(hay, needle, n)) return true;
  return false;
}

// The session variable wins when set and not empty. Names are matched as substrings in any case,
// since the value may hold more than the bare desktop name.
bool desktop_prefers_kdialog() {
  const char* desktop = getenv("XDG_SESSION_DESKTOP");
  if (!desktop || !*desktop) desktop = getenv("XDG_CURRENT_DESKTOP");
  if (!desktop) return false;
  return contains_nocase(desktop, "KDE") || contains_nocase(desktop, "plasma") ||
         contains_nocase(desktop, "LXQt");
}

// Borrows the caller's pointers and copies nothing, so they must stay valid until the dialog
// returns. The title must not be null, because strings are built from it; title_or sees to that.
struct Request {
  PickerKind kind;
  const char* title;
  const char* const* patterns;
  int pattern_count;
  const char* description;
  bool has_patterns() const { return patterns && pattern_count > 0; }
};

std::string pattern_list(const Request& r) {
  std::string list;
  for (int i = 0; r.has_patterns() && i < r.pattern_count; i++) {
    const char* p = r.patterns[i];
    if (!p || !*p) continue;
    size_t extra = strlen(p) + (list.empty() ? 0 : 1);
    // Stops before a pattern that would not fit instead of cutting it, since half a pattern would
    // match other files.
    if (list.size() + extra > kPatternListMax) break;
    if (!list.empty()) list += ' ';
    list += p;
  }
  return list.empty() ? "*" : list;
}

bool has_description(const Request& r) { return r.description && *r.description; }

// The description goes before the bar: "--file-filter=Discs | *.cue".
std::string zenity_filter(const Request& r) {
  std::string list = pattern_list(r);
  std::string f = has_description(r) ? "--file-filter=" + std::string(r.description) + " | " + list
                                      : "--file-filter=" + list;
  return cut(f, kFilterMax);
}

// The other way round from zenity, patterns before the description: "*.cue | Discs".
std::string kdialog_filter(const Request& r) {
  std::string list = pattern_list(r);
  return cut(has_description(r) ? list + " | " + r.description : list, kFilterMax);
}

// zenity and yad take the same options; only the program and the
// file-selection switch differ.
std::vector<std::string> gtk_argv(const Request& r, const char* program, const char* select) {
  std::vector<std::string> v{program, select};
  std::string title = cut("--title=" + std::string(r.title), kZenityTitleMax);
  switch (r.kind) {
    // A folder request returns at once, so it gets no file filter.
    case PickerKind::folder: v.insert(v.end(), {"--directory", title}); return v;
    case PickerKind::open: v.insert(v.end(), {title, zenity_filter(r)}); break;
    case PickerKind::open_many:
      // Paths come back joined by a bar, one of the separators launcher_parse_file_list splits at.
      v.insert(v.end(), {"--multiple", "--separator=|", title, zenity_filter(r)});
      return v;
    case PickerKind::save:
      v.insert(v.end(), {"--save", "--confirm-overwrite", title, zenity_filter(r)});
      break;
  }
  // Only open and save get here, as the other two kinds have returned.
  if (!r.has_patterns()) v.push_back("--file-filter=All files | *");
  return v;
}

std::vector<std::string> kdialog_argv(const Request& r) {
  std::string title = cut(r.title, kKdialogTitleMax);
  switch (r.kind) {
    case PickerKind::folder: return {"kdialog", "--getexistingdirectory", ".", "--title", title};
    case PickerKind::open: return {"kdialog", "--getopenfilename", ".", kdialog_filter(r), "--title", title};
    case PickerKind::open_many:
      // --separate-output puts each path on its own line, and launcher_parse_file_list splits at
      // line ends too.
      return {"kdialog", "--getopenfilename", ".", kdialog_filter(r), "--multiple", "--separate-output",
              "--title", title};
    case PickerKind::save: return {"kdialog", "--getsavefilename", ".", kdialog_filter(r), "--title", title};
  }
  return {};
}

int run_dialog(const Request& r, char* buffer, size_t size) {
  bool many = r.kind == PickerKind::open_many;
  bool zenity = program_present("zenity");
  bool kdialog = program_present("kdialog");
  // Starts as "could not run", so when no program is present the steps below fall through to SDL.
  // Each fallback tests for -1 exactly; a cancel must not open a second dialog.
  int result = -1;
  if (desktop_prefers_kdialog() && kdialog) {
    result = picker_run_program(kdialog_argv(r), many, buffer, size);
    if (result == -1 && zenity) result = picker_run_program(gtk_argv(r, "zenity", "--file-selection"), many, buffer, size);
  } else {
    if (zenity) result = picker_run_program(gtk_argv(r, "zenity", "--file-selection"), many, buffer, size);
    if (result == -1 && kdialog) result = picker_run_program(kdialog_argv(r), many, buffer, size);
  }
  // yad is looked up only at this point, which saves a walk of PATH when an earlier program
  // answered.
  if (result == -1 && program_present("yad"))
    result = picker_run_program(gtk_argv(r, "yad", "--file"), many, buffer, size);
  if (result == -1)
    result = picker_run_sdl(r.kind, r.title, r.patterns, r.pattern_count, r.description, buffer, size);
  return result;
}

// Only "*", "*.*" and "*.ext" mean anything; "*.ext" is compared with the
// file's last extension, ignoring case.
bool path_matches(const Request& r, const char* path) {
  if (!path || !*path) return false;
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  // Searched in the name only, so a dot in a folder name is no extension: "/a.b/file" has none and
  // can match only "*" or "*.*".
  const char* ext = strrchr(name, '.');
  for (int i = 0; i < r.pattern_count; i++) {
    const char* p = r.patterns[i];
    if (!p || !*p) continue;
    if (!strcmp(p, "*") || !strcmp(p, "*.*")) return true;
    // p + 1 keeps the dot, so ".cue" is compared with ".CUE". Only the last extension counts:
    // "x.tar.gz" matches "*.gz" but not "*.tar.gz".
    if (ext && p[0] == '*' && p[1] == '.' && p[2] && !strcasecmp(p + 1, ext)) return true;
  }
  return false;
}

// An empty title is replaced just like a null one.
const char* title_or(const char* title, const char* fallback) {
  return title && *title ? title : fallback;
}

// One file, tested against the patterns: 1, 0 (cancel or refused) or -1.
int pick_one_tested(const char* title, const char* const* patterns, int count, const char* description,
                    char* buffer, size_t size) {
  Request r{PickerKind::open, title_or(title, "Select file"), patterns, count, description};
  int result = run_dialog(r, buffer, size);
  // A dialog's filter does not bind the user, who may still name another file, so the answer is
  // checked here. Without patterns every file is accepted.
  if (result == 1 && r.has_patterns() && !path_matches(r, buffer)) {
    g_warn(r.title,
           "That file type is not allowed for this picker.\n"
           "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).");
    buffer[0] = '\0';
    return 0;
  }
  return result;
}

}  // namespace

// Looks for the outside programs only. On 0 the pickers still work, through SDL's dialog.
int launcher_native_file_picker_available() {
  return program_present("zenity") || program_present("kdialog") || program_present("yad");
}

int launcher_pick_folder(const char* title, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  Request r{PickerKind::folder, title_or(title, "Select folder"), nullptr, 0, nullptr};
  // Folds "no dialog could run" into 0, so the caller cannot tell it from a cancel.
  return run_dialog(r, buffer, size) == 1 ? 1 : 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* description, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  return pick_one_tested(title, patterns, pattern_count, description, buffer, size) == 1 ? 1 : 0;
}

// Unlike launcher_pick_file, passes -1 on, so a caller can tell a dialog that could not run from a
// cancel. A missing buffer also gives -1.
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* description, char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  return pick_one_tested(title, patterns, pattern_count, description, buffer, size);
}

int launcher_pick_files(const char* title, const char* const* patterns, int pattern_count,
                        const char* description, char* buffer, size_t size) {
  // The answer is a list of null-terminated paths closed by an empty one, so even an empty list is
  // given two bytes.
  if (!buffer || size < 2) return -1;
  buffer[0] = buffer[1] = '\0';
  Request r{PickerKind::open_many, title_or(title, "Select files"), patterns, pattern_count, description};
  int count = run_dialog(r, buffer, size);
  if (count <= 0 || !r.has_patterns()) return count;
  // Steps from path to path past each terminator until the empty one. A single mismatch discards
  // the whole selection, so the caller never gets part of it.
  for (const char* p = buffer; *p; p += strlen(p) + 1) {
    if (!path_matches(r, p)) {
      g_warn(r.title, "At least one selected file type is not allowed for this picker.");
      buffer[0] = buffer[1] = '\0';
      return 0;
    }
  }
  return count;
}

// The chosen name is not compared with the patterns, so a caller that needs a certain extension
// must check it.
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* description, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  Request r{PickerKind::save, title_or(title, "Save file"), patterns, pattern_count, description};
  return run_dialog(r, buffer, size) == 1 ? 1 : 0;
}

int launcher_pick_rom(char* buffer, size_t size) {
  return launcher_pick_file("Select game file", nullptr, 0, nullptr, buffer, size);
}

// Turns text split by bars or line ends into the list form launcher_pick_files returns. Gives the
// number of entries, 0 for null or empty text, or -1 with an emptied buffer when the list does not
// fit.
int launcher_parse_file_list(const char* text, char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  std::string copy = text ? text : "";  // the text may be the buffer itself
  buffer[0] = '\0';
  size_t pos = 0;
  int entries = 0;
  size_t start = 0;
  while (start < copy.size()) {
    size_t end = copy.find_first_of("|\n\r", start);
    if (end == std::string::npos) end = copy.size();
    size_t len = end - start;
    // Skips empty pieces, such as the one between "\r" and "\n"; stored as an entry, it would end
    // the list early.
    if (len > 0) {
      // The 2 covers this entry's terminator and the one closing the list. "a|b" needs 5 bytes:
      // the second entry checks 2 + 1 + 2 = 5, so a size of 4 is refused.
      if (pos + len + 2 > size) {
        buffer[0] = '\0';
        return -1;
      }
      memcpy(buffer + pos, copy.data() + start, len);
      pos += len;
      buffer[pos++] = '\0';
      entries++;
    }
    start = end + 1;
  }
  // Always has room: the check above kept a byte free, and with no entries pos is 0.
  buffer[pos] = '\0';
  return entries;
}

// A null brings back the SDL message box.
void launcher_picker_set_warn(LauncherPickerWarn warn) { g_warn = warn ? warn : default_warn; }
