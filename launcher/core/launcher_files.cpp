// The launcher's file helpers and selection files (see launcher_files.h).
// Selection files are written through write_text_file_atomic, so a write
// that fails keeps the remembered selection; a file that cannot be written
// is skipped without a message.
#include "launcher/core/launcher_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "config/input_file.h"
#include "config/text_file.h"
#include "launcher/core/launcher_image.h"

namespace {

// Counts the terminating zero, so a joined list may hold 4,159 characters; a longer one is not
// used at all.
constexpr size_t kDiscListSize = 4160;
constexpr size_t kPathLimit = 1099;  // the longest selection-file path written

// The folder set by launcher_set_exe_dir; "" means the real one.
char s_exe_dir[1024];

// Folds ASCII letters only and ignores the locale; bytes above 127 compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The built game's folder (its path up to the last '/' or '\'), when it
// has one shorter than 1,024 characters.
bool built_game_dir(const LauncherModel* m, char* out, size_t size) {
  // For "/games/a/run" the name starts at offset 9, so the length is 8 and the folder is
  // "/games/a". A bare "run" has no folder and gives false.
  const char* path = m->built_game_path;
  const char* name = launcher_file_name(path);
  if (name == path) return false;
  const size_t length = size_t(name - path) - 1;
  if (length >= 1024 || length + 2 > size) return false;
  // For "/run" the length is 0. Returning an empty folder would make the writer use the current
  // folder instead of the root.
  if (length == 0) return snprintf(out, size, "%c", path[0]) > 0;  // the root folder
  memcpy(out, path, length);
  out[length] = '\0';
  return true;
}

// Writes name with text into the current folder, the executable's folder
// and, with a model that names one, the built game's folder.
void write_everywhere(const LauncherModel* m, const char* name, const char* text) {
  // The results are ignored on purpose of the loop-free order: each folder is tried even when an
  // earlier one could not be written.
  launcher_write_text_file(nullptr, name, text);
  char dir[1024];
  if (launcher_exe_dir(dir, sizeof dir)) launcher_write_text_file(dir, name, text);
  if (m && built_game_dir(m, dir, sizeof dir)) launcher_write_text_file(dir, name, text);
}

bool some_disc_opens(const LauncherModel* m) {
  for (int i = 0; i < m->disc_count; ++i)
    if (launcher_file_opens(launcher_model_disc_path(m, i))) return true;
  return false;
}

}  // namespace

// A folder set by launcher_set_exe_dir wins over the real one. If it does not fit, out holds a cut
// copy and the result is 0, so callers must test the result before using the buffer.
int launcher_exe_dir(char* out, size_t size) {
  if (!out || size == 0) return 0;
  if (s_exe_dir[0]) {
    snprintf(out, size, "%s", s_exe_dir);
    return strlen(s_exe_dir) < size;
  }
  char exe[1024];
  // readlink does not terminate its output, so one byte of the buffer is kept back for the zero
  // written below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = '\0';
  char* slash = strrchr(exe, '/');
  if (!slash) return 0;
  *slash = '\0';
  if (size_t(slash - exe) + 1 > size) return 0;
  // For an executable directly in the root, cutting at the slash leaves an empty string, which
  // stands for "/".
  snprintf(out, size, "%s", exe[0] ? exe : "/");
  return 1;
}

void launcher_set_exe_dir(const char* dir) { launcher_copy_text(s_exe_dir, sizeof s_exe_dir, dir); }

// The result points into path and is not a copy, which lets built_game_dir subtract the two
// pointers. A path ending in a separator gives "".
const char* launcher_file_name(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

int launcher_file_opens(const char* path) {
  // A disc in a drive (a block device) opens; a FIFO or a folder does not.
  using CorvaneV4::InputFileStatus;
  return CorvaneV4::probe_input_file(path, CorvaneV4::InputFileKind::disc_image).status == InputFileStatus::ok;
}

int launcher_path_is_sbi(const char* path) {
  if (!path) return 0;
  const char* name = launcher_file_name(path);
  const size_t n = strlen(name);
  // The length test comes first because the indexes count back from the end. "GAME.SBI" matches,
  // and so does a bare ".sbi".
  return n >= 4 && name[n - 4] == '.' && lower(name[n - 3]) == 's' && lower(name[n - 2]) == 'b' &&
         lower(name[n - 1]) == 'i';
}

void launcher_stem_lower(const char* path, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = '\0';
  if (!path) return;
  const char* name = launcher_file_name(path);
  size_t n = strlen(name);
  const char* dot = strrchr(name, '.');
  // Only the last extension goes, so "Game.Disc1.CUE" becomes "game.disc1". A leading dot is not
  // an extension: ".hidden" stays whole.
  if (dot && dot != name) n = size_t(dot - name);
  if (n > 127) n = 127;
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; ++i) out[i] = lower(name[i]);
  out[n] = '\0';
}

int launcher_name_equals_nocase(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return 0;
  // At least one text has ended here, so they are equal only if both have: "abc" against "abcd"
  // compares the zero with 'd' and gives 0.
  return *a == *b;
}

void launcher_copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", text ? text : "");
}

int launcher_write_text_file(const char* folder, const char* name, const char* text) {
  if (!name || !*name) return 0;
  std::string path;
  if (folder && *folder) {
    path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  if (path.size() > kPathLimit) return 0;
  // Empty text means forget the file. The result is 1 only if a file was removed, so a file that
  // was already absent gives 0.
  if (!text || !*text) return unlink(path.c_str()) == 0;
  return CorvaneV4::write_text_file_atomic(path, std::string(text) + "\n") ? 1 : 0;
}

// On success the caller owns the buffer and releases it with free. No terminating zero is added,
// so size is the only end mark. On a failed open or read the outputs stay null and 0.
int launcher_read_whole_file(const char* path, uint8_t** data, size_t* size) {
  if (!path || !data || !size) return 0;
  *data = nullptr;
  *size = 0;
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path, &file);
  if (!f) return 0;
  const size_t length = size_t(file.size);
  // An empty file still gets one byte, because malloc(0) may return null and would look like a
  // failed allocation.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(length ? length : 1));
  const bool read = buffer && fread(buffer, 1, length, f) == length;
  fclose(f);
  if (!read) {
    free(buffer);
    return 0;
  }
  *data = buffer;
  *size = length;
  return 1;
}

int launcher_copy_file(const char* source, const char* destination) {
  if (!source || !destination) return 0;
  // The source is opened first, so a source that cannot be opened leaves an existing destination
  // untouched.
  FILE* in = CorvaneV4::open_input_stream(source);
  if (!in) return 0;
  FILE* out = fopen(destination, "wb");
  if (!out) {
    fclose(in);
    return 0;
  }
  char block[8192];
  bool ok = true;
  for (size_t n; ok && (n = fread(block, 1, sizeof block, in)) > 0;) ok = fwrite(block, 1, n, out) == n;
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  ok = ok && !ferror(in);
  fclose(in);
  // fclose stands first so that it runs even after a failure. Its result counts because buffered
  // data may only reach the file at this point.
  ok = fclose(out) == 0 && ok;
  return ok ? 1 : 0;
}

int launcher_join_disc_paths(const LauncherModel* m, char* out, size_t size) {
  if (!m || !out || size == 0) return 0;
  std::string text;
  for (int i = 0; i < m->disc_count; ++i) {
    if (i) text += '\n';
    text += launcher_model_disc_path(m, i);
  }
  // The list is written whole or not at all, since a cut one would end in a broken path. No discs
  // gives "" and 1.
  if (text.size() + 1 > size) return 0;
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

void launcher_save_disc_list(const LauncherModel* m) {
  if (!m || m->disc_count < 2) return;
  char text[kDiscListSize];
  // When none of the discs opens, the remembered list stays as it is.
  if (!launcher_join_disc_paths(m, text, sizeof text) || !some_disc_opens(m)) return;
  write_everywhere(m, "disc.cfg", text);
}

int launcher_save_selection(const LauncherModel* m) {
  if (!m) {
    // A null text deletes, so a null model clears all three files in the current and executable
    // folders.
    write_everywhere(nullptr, "rom.cfg", nullptr);
    write_everywhere(nullptr, "disc.cfg", nullptr);
    write_everywhere(nullptr, "bios.cfg", nullptr);
    return 0;
  }
  const char* rom = m->disc_path;
  // Without BIOS selection the empty text removes bios.cfg, and the host callback receives "" too.
  const char* bios = m->has_bios_select ? m->settings_block.bios_path : "";
  char list[kDiscListSize];
  // disc.cfg falls back to the single image path when there are fewer than two discs, the list
  // does not fit or no disc opens.
  const char* disc = rom;
  if (m->disc_count >= 2 && launcher_join_disc_paths(m, list, sizeof list) && some_disc_opens(m)) disc = list;
  write_everywhere(m, "rom.cfg", rom);
  write_everywhere(m, "disc.cfg", disc);
  write_everywhere(m, "bios.cfg", bios);
  // The files are written before the host is told, and the return value is the host's alone; it
  // does not report a failed file write. At most eight discs are passed, and the pointer array
  // lives only for the duration of the call.
  if (m->disc_count >= 2 && m->save_disc_set) {
    const char* paths[8];
    const int count = m->disc_count < 8 ? m->disc_count : 8;
    for (int i = 0; i < count; ++i) paths[i] = launcher_model_disc_path(m, i);
    return m->save_disc_set(m->save_selection_user, paths, count, bios);
  }
  if (m->save_selection) return m->save_selection(m->save_selection_user, rom, bios);
  return 0;
}
